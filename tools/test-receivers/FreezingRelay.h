#pragma once
// A loopback TCP relay in front of a real server that can fall silent mid-stream: until
// freeze() it passes bytes both ways; from then on it reads and writes nothing on any of
// its connections (new ones are accepted and held too), keeping them all open, as a server
// that stopped answering without closing does.
#include <atomic>
#include <string>

namespace oru::test {

class FreezingRelay {
 public:
  explicit FreezingRelay(int targetPort);
  ~FreezingRelay();
  FreezingRelay(const FreezingRelay&) = delete;
  FreezingRelay& operator=(const FreezingRelay&) = delete;

  // Binds a free loopback port and starts relaying; false with `error` set otherwise.
  bool start(std::string* error = nullptr);
  void freeze();
  // Closes every connection; nothing is left running.
  void stop();

  int port() const { return mPort; }
  // Bytes passed from the clients to the server so far.
  long long bytesUp() const { return mBytesUp.load(); }
  // Bytes the clients sent that the relay has not read, as the kernel holds them on both
  // ends: once frozen, it grows until the clients' writes block.
  long long clientBacklog() const;

 private:
  struct State;
  int mTarget;
  int mPort = -1;
  State* mState = nullptr;
  std::atomic<long long> mBytesUp{0};
};

}  // namespace oru::test
