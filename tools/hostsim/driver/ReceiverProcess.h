// The SRT receiver as a process of its own (sim_receiver): started listening before the
// plug-in streams, stopped with SIGTERM, its figures read back as JSON.
#pragma once

#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <string>

namespace hostsim {

class ReceiverProcess {
 public:
  ReceiverProcess() = default;
  ~ReceiverProcess();
  ReceiverProcess(const ReceiverProcess&) = delete;
  ReceiverProcess& operator=(const ReceiverProcess&) = delete;

  // Starts `program --srt-listen 127.0.0.1:port --seconds seconds` and waits (at most
  // 10 s) until it listens. False with the reason, the receiver's own message included,
  // when it could not be started or ended before it was ready; no child is left then.
  bool start(const std::string& program, int port, int seconds, std::string* error);
  // Ends the receiver (SIGTERM; SIGKILL when it has not ended 10 s later) and answers the
  // figures it printed, or null when it printed none.
  nlohmann::json stop();

  bool running() const { return mPid > 0; }
  int port() const { return mPort; }
  // Lines the receiver printed that were not JSON (its diagnostics).
  const std::string& diagnostics() const { return mDiagnostics; }

 private:
  // The next line of output within timeoutMs; false at the end of the output or time-out.
  bool readLine(std::string& line, int timeoutMs);
  void reap(int graceMs);

  pid_t mPid = -1;
  int mOutput = -1;
  int mPort = -1;
  std::string mPending;
  std::string mDiagnostics;
};

}  // namespace hostsim
