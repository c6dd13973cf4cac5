// The host simulator: loads the plug-in module as the host does and drives it through the
// host's whole sequence, printing a JSON summary. Exit status 0 only when every check
// passed, 1 when one failed, 2 for bad arguments.
//
//   hostsim [--plugin PATH] [--main-job | --scenario NAME] [--seconds N]
//           [--cycles N --cycle-kind stream|host|device] [--receiver PATH] [--companion PATH]
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <cstdlib>
#include <string>

#include "Scenario.h"

namespace {
int usage(const std::string& message) {
  std::fprintf(stderr,
               "hostsim: %s\nusage: hostsim [--plugin PATH] [--main-job | --scenario full|rate-change|size-change|slow-host|teardown] "
               "[--seconds N] "
               "[--cycles N --cycle-kind stream|host|device] [--receiver PATH] [--companion PATH]\n",
               message.c_str());
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  hostsim::ScenarioOptions options;
  options.modulePath = HOSTSIM_DEFAULT_MODULE;
  options.receiverProgram = HOSTSIM_DEFAULT_RECEIVER;
  options.companionProgram = HOSTSIM_DEFAULT_COMPANION;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--main-job") {
      options.name = "full";
      continue;
    }
    static const char* const kWithValue[] = {"--plugin", "--scenario", "--seconds", "--cycles",
                                             "--cycle-kind", "--receiver", "--companion"};
    if (std::find(std::begin(kWithValue), std::end(kWithValue), flag) == std::end(kWithValue)) {
      return usage("unknown flag " + flag);
    }
    if (i + 1 >= argc) return usage("missing value after " + flag);
    const std::string value = argv[++i];
    if (flag == "--plugin") {
      options.modulePath = value;
    } else if (flag == "--scenario") {
      if (value != "full" && value != "rate-change" && value != "size-change" && value != "slow-host" &&
          value != "teardown") {
        return usage("unknown scenario " + value);
      }
      options.name = value;
    } else if (flag == "--seconds") {
      char* end = nullptr;
      const long seconds = std::strtol(value.c_str(), &end, 10);
      if (end == value.c_str() || *end != '\0' || seconds < 1 || seconds > 3600) return usage("invalid seconds");
      options.seconds = static_cast<int>(seconds);
    } else if (flag == "--cycles") {
      char* end = nullptr;
      const long cycles = std::strtol(value.c_str(), &end, 10);
      if (end == value.c_str() || *end != '\0' || cycles < 1 || cycles > 1000000) return usage("invalid cycles");
      options.cycles = static_cast<int>(cycles);
    } else if (flag == "--cycle-kind") {
      if (value != "stream" && value != "host" && value != "device") return usage("unknown cycle kind " + value);
      options.cycleKind = value;
    } else if (flag == "--receiver") {
      options.receiverProgram = value;
    } else if (flag == "--companion") {
      options.companionProgram = value;
    }
  }
  hostsim::Scenario scenario(options);
  // Settings first, while the process has no other thread; then the module is loaded.
  if (!scenario.prepareEnvironment()) {
    for (const auto& failure : scenario.failures()) std::fprintf(stderr, "hostsim: %s\n", failure.c_str());
    return 1;
  }
  const auto summary = scenario.run();
  std::printf("%s\n", summary.dump(2).c_str());
  for (const auto& failure : scenario.failures()) std::fprintf(stderr, "hostsim: failed: %s\n", failure.c_str());
  return scenario.failures().empty() ? 0 : 1;
}
