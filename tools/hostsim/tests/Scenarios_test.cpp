// The host's whole sequence against the real module, in this test's own process (each test
// runs alone in its process): every step's check and every party's verdict must pass.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Scenario.h"

namespace {

using nlohmann::json;

json RunScenario(const std::string& name, int seconds) {
  hostsim::ScenarioOptions options;
  options.modulePath = HOSTSIM_MODULE;
  options.receiverProgram = HOSTSIM_SIM_RECEIVER;
  options.companionProgram = HOSTSIM_FAKE_COMPANION;
  options.name = name;
  options.seconds = seconds;
  hostsim::Scenario scenario(options);
  EXPECT_TRUE(scenario.prepareEnvironment()) << json(scenario.failures()).dump(2);
  auto summary = scenario.run();
  EXPECT_TRUE(scenario.failures().empty()) << json(scenario.failures()).dump(2) << "\n" << summary.dump(2);
  return summary;
}

TEST(Scenarios, Full) {
  const auto summary = RunScenario("full", 5);
  EXPECT_EQ(summary.at("pipe"), json::array({"START", "STOP"}));
  EXPECT_GE(summary.at("receiver").value("videoFrames", 0), 100);
  EXPECT_EQ(summary.at("receiver").value("streamIds", json::array()), json::array({"main"}));
}

TEST(Scenarios, RateChange) {
  const auto summary = RunScenario("rate-change", 6);
  EXPECT_EQ(summary.at("pipe"), json::array({"START", "START", "STOP"}));
  EXPECT_LT(summary.value("largestTopOfFrameGapMs", 1e9), 200.0);
}

TEST(Scenarios, SizeChange) {
  const auto summary = RunScenario("size-change", 6);
  EXPECT_EQ(summary.at("receiver").value("width", 0), 960);
  EXPECT_EQ(summary.at("receiver").value("connections", 0), 2);
}

TEST(Scenarios, SlowHost) {
  const auto summary = RunScenario("slow-host", 1);
  EXPECT_GE(summary.value("underruns", 0), 1);
}

TEST(Scenarios, TeardownUnderLoad) {
  const auto summary = RunScenario("teardown", 4);
  EXPECT_EQ(summary.at("pipe").back(), "STOP");
  EXPECT_GT(summary.value("previewsAnswered", 0) + summary.value("previewsClosed", 0), 0);
}

}  // namespace
