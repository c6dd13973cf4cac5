// A card made in a process where nobody started GStreamer: the card's own thread does,
// and the constructor waits for it, so that a start right after construction finds every
// element.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "CVelmoraTransmitterPlugin.h"
#include "ScopedHome.h"
#include "SimHost.h"
#include "cPipelineOru.h"
#include "hostsdk/testing/TestErrLog.h"

namespace {

TEST(CardStartup, StartRightAfterConstructionRunsLocalAudio) {
  ASSERT_FALSE(gst_is_initialized());
  orutest::ScopedHome home;
  const std::string pipe = home.path() + "/pipe";
  setenv("ORU_SIM_SERVICE_PIPE", pipe.c_str(), 1);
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
  EXPECT_FALSE(std::filesystem::exists(pipe));  // the pipe is never created
}

}  // namespace
