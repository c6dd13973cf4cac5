// Repeated stream starts and stops through the real module, for the leak checker of the
// sanitizer tree: every cycle's pipelines, threads and copies must be released.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Scenario.h"

TEST(HostsimLeaks, TwentyStreamCycles) {
  hostsim::ScenarioOptions options;
  options.modulePath = HOSTSIM_MODULE;
  options.receiverProgram = HOSTSIM_SIM_RECEIVER;
  options.companionProgram = HOSTSIM_FAKE_COMPANION;
  options.cycles = 20;
  options.cycleKind = "stream";
  hostsim::Scenario scenario(options);
  ASSERT_TRUE(scenario.prepareEnvironment()) << nlohmann::json(scenario.failures()).dump(2);
  const auto summary = scenario.run();
  EXPECT_TRUE(scenario.failures().empty()) << nlohmann::json(scenario.failures()).dump(2) << "\n" << summary.dump(2);
  const auto deltas = summary.value("deltas", nlohmann::json::object());
  EXPECT_EQ(deltas.value("fds", -1), 0) << summary.dump(2);
  EXPECT_EQ(deltas.value("liveObjects", -1), 0);
}
