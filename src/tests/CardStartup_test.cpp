// A card made in a process where nobody started GStreamer: the card's own thread does,
// and the constructor waits for it, so that a start right after construction finds every
// element.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "CVelmoraTransmitterPlugin.h"
#include "SimHost.h"
#include "TestErrLog.h"
#include "cPipelineOru.h"

namespace {

TEST(CardStartup, StartRightAfterConstructionRunsLocalAudio) {
  ASSERT_FALSE(gst_is_initialized());
  char home[] = "/tmp/card_startup_XXXXXX";
  ASSERT_NE(mkdtemp(home), nullptr);
  setenv("HOME", home, 1);
  setenv("ORU_SIM_CONTROL_BASE_PORT", "0", 1);
  setenv("ORU_SIM_SERVICE_PIPE", (std::string(home) + "/pipe").c_str(), 1);
  TestErrLog log;
  ACFPtr<hostsim::SimHost> host(new hostsim::SimHost);
  {
    CVelmoraTransmitterPlugin card(log, host.get());
    EXPECT_TRUE(gst_is_initialized());
    EXPECT_EQ(card.Start(0, false), 0);
    auto local = card.testLocalAudioPipeline();
    ASSERT_TRUE(local);
    EXPECT_TRUE(local->isRunning());
  }
  EXPECT_FALSE(std::filesystem::exists(std::string(home) + "/pipe"));
  std::filesystem::remove_all(home);
}

}  // namespace
