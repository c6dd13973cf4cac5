// The host's whole sequence against the real module: load, register, start up, construct,
// select, take the device control, set up video and audio, sync-start, pump frames and
// audio at the host's rate, play the companion's part over HTTP (a stream of window 0
// with audio to a local SRT receiver), stop, release, shut down, and check what every
// party saw. Each step's failure is collected with the step's name.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace hostsim {

struct ScenarioOptions {
  std::string modulePath;
  std::string receiverProgram;   // sim_receiver
  std::string companionProgram;  // the fake companion, set as the quit and open commands
  std::string name = "full";     // full
  int seconds = 10;              // streaming time
};

class Scenario {
 public:
  explicit Scenario(ScenarioOptions options) : m_options(std::move(options)) {}

  // Prepares the process before the module is loaded, while it has no other threads:
  // a temporary HOME with the preference folder, the companion settings and its record.
  // False (with failures) when that cannot be done.
  bool prepareEnvironment();
  // Runs the sequence; the summary (figures, pipe lines, receiver figures, failures).
  nlohmann::json run();
  const std::vector<std::string>& failures() const { return m_failures; }

 private:
  void fail(const std::string& step, const std::string& what);
  bool check(bool condition, const std::string& step, const std::string& what);

  ScenarioOptions m_options;
  std::string m_home;
  std::string m_companionLog;
  std::vector<std::string> m_failures;
};

}  // namespace hostsim
