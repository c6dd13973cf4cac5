#pragma once
// Loopback peers that never answer, for stops and teardowns against a server that went
// quiet: a TCP listener that accepts and then says nothing (an RTMP handshake or an RTSP
// OPTIONS request waits for ever), one whose accept queue is full so that connections are
// never established, and a UDP port that reads and drops every datagram (an SRT handshake
// never completes).
#include <string>

namespace oru::test {

class SilentPeer {
 public:
  enum class Kind { kTcpAcceptsSilently, kTcpNeverAccepts, kUdpDropsAll };

  explicit SilentPeer(Kind kind);
  ~SilentPeer();
  SilentPeer(const SilentPeer&) = delete;
  SilentPeer& operator=(const SilentPeer&) = delete;

  // Binds a free loopback port and starts being silent; false with `error` set otherwise.
  bool start(std::string* error = nullptr);
  // Closes every socket; nothing is left running.
  void stop();

  int port() const { return mPort; }
  // Connections accepted so far (kTcpAcceptsSilently), connections to the port waiting for
  // their handshake right now (kTcpNeverAccepts), or datagrams dropped (kUdpDropsAll).
  int contacts() const;

  static const char* name(Kind kind);

 private:
  struct State;
  Kind mKind;
  int mPort = -1;
  State* mState = nullptr;
};

}  // namespace oru::test
