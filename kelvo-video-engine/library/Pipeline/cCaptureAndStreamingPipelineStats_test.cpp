// The statistics getters, the sample statistics and the statistics texts of a running
// pipeline fed through its app sources (small frames, to a discarding output).
#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "InstrumentedBuild.h"
#include "OruGstStaticPlugins.h"
#include "cAutoAppCaptureAndAppStreamingPipeline.h"
#include "cEncodingVideoJpegCfg.h"
#include "cStreamingAppCfg.h"
#include "testsupport/HostSettings.h"
#include "WaitFor.h"

namespace qarn::oru {
namespace {

using namespace std::chrono_literals;

class StatsPipeline : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { oru_gst_init_static_plugins(); }
  void SetUp() override {
    testsupport::HostSettings s = testsupport::hostPlayback("udp://x");
    s.videoSource->setResolution(320, 240);
    s.videoSource->setGenerateTimestamp(true);
    s.audioSource->setGenerateTimestamp(true);
    s.addTo(mPipeline);
    mPipeline.addSampleStatsHandle([this](cCaptureAndStreamingSampleStats) { ++mTicks; });
  }
  void TearDown() override {
    stopPushing();
    mPipeline.stop();
  }
  void buildAndRun() {
    ASSERT_TRUE(mPipeline.build());
    ASSERT_TRUE(mPipeline.start());
    GstVideoInfo info;
    gst_video_info_set_format(&info, GST_VIDEO_FORMAT_v210, 320, 240);
    const gsize frameSize = GST_VIDEO_INFO_SIZE(&info);
    mPushing = true;
    mPusher = std::thread([this, frameSize] {
      int i = 0;
      while (mPushing) {
        if (i % 3 == 0) {
          GstBuffer* frame = gst_buffer_new_allocate(nullptr, frameSize, nullptr);
          gst_buffer_memset(frame, 0, 0x40, frameSize);
          gst_app_src_push_buffer(GST_APP_SRC(mPipeline.getVideoAppSrc()), frame);
        }
        GstBuffer* block = gst_buffer_new_allocate(nullptr, 480 * 8, nullptr);
        gst_buffer_memset(block, 0, 0, 480 * 8);
        gst_app_src_push_buffer(GST_APP_SRC(mPipeline.getAudioAppSrc()), block);
        ++i;
        std::this_thread::sleep_for(10ms);
      }
    });
  }
  void stopPushing() {
    mPushing = false;
    if (mPusher.joinable()) mPusher.join();
  }
  // Waits until the control thread has run `count` more once-a-second ticks.
  bool waitForTicks(int count) {
    const int target = mTicks + count;
    return orutest::waitFor([&] { return mTicks >= target; }, std::chrono::seconds(2 * count + 5));
  }

  cAutoAppCaptureAndAppStreamingPipeline mPipeline;
  std::thread mPusher;
  std::atomic<bool> mPushing{false};
  std::atomic<int> mTicks{0};  // ticks of the control thread, counted by the sample statistics
};

TEST_F(StatsPipeline, ConsoleWritesOneJsonObjectPerSecondInKeyOrder) {
  ::testing::internal::CaptureStdout();
  buildAndRun();
  // The first text comes with the first tick that sees the stream running; a later one
  // counts captured frames and running time.
  EXPECT_TRUE(orutest::waitFor(
      [&] {
        const auto now = nlohmann::json::parse(mPipeline.getStats(), nullptr, false);
        return !now.is_discarded() && now["stats"]["video"].value("nbCapturedFrames", 0) > 0 &&
               now["stats"]["pipeline"].value("runningTime", 0.0) > 0.0;
      },
      10s));
  stopPushing();
  mPipeline.stop();
  std::string out = ::testing::internal::GetCapturedStdout();
  // Ticks before the stream runs print the (still empty) text as an empty line.
  out.erase(0, out.find_first_not_of('\n'));
  ASSERT_EQ(out.rfind("{\"stats\":{\"alerts\":{", 0), 0u) << out;
  EXPECT_EQ(out.back(), '\n');
  const std::string text = mPipeline.getStats();
  const auto json = nlohmann::json::parse(text);
  std::vector<std::string> keys;
  for (auto it = json["stats"].begin(); it != json["stats"].end(); ++it) keys.push_back(it.key());
  // A discarding output has no streaming metric: no "stream" member.
  EXPECT_EQ(keys, (std::vector<std::string>{"alerts", "audio", "pipeline", "time", "video"}));
  const auto& video = json["stats"]["video"];
  EXPECT_EQ(video["encoderQueueBufferMax"], 3);
  EXPECT_EQ(video["streamerQueueBufferMax"], 3);
  EXPECT_TRUE(video.contains("nbInputFrames"));
  EXPECT_GT(video["nbCapturedFrames"].get<uint64_t>(), 0u);
  EXPECT_EQ(json["stats"]["audio"]["streamerQueueBufferMax"], 10);
  EXPECT_TRUE(json["stats"]["audio"].contains("nbSamples"));
  EXPECT_EQ(json["stats"]["pipeline"]["status"], "Running");
  EXPECT_EQ(json["stats"]["alerts"].size(), 4u);
  EXPECT_GT(json["stats"]["pipeline"]["runningTime"].get<double>(), 0.0);
  EXPECT_EQ(text.find(' '), std::string::npos);  // compact
}

TEST_F(StatsPipeline, ConsoleOffMakesNoText) {
  mPipeline.showMetricInConsole(false);
  ::testing::internal::CaptureStdout();
  buildAndRun();
  ASSERT_TRUE(orutest::waitFor([&] { return mPipeline.getPipelineStatus() == 1; }, 5s));
  EXPECT_TRUE(waitForTicks(2));  // two ticks of a running stream, and no text
  stopPushing();
  mPipeline.stop();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(mPipeline.getStats(), "");
}

TEST_F(StatsPipeline, LegacyTextWithOnlyTheQueues) {
  mPipeline.showMetricInConsole(false);
  mPipeline.enableJsonMetricFormat(false);
  cStatsConfiguration config;
  config.enableAllStats(false);
  config.enableQueueStats(true);
  mPipeline.setStatsConfig(config);
  buildAndRun();
  ASSERT_TRUE(orutest::waitFor([&] { return mPipeline.getPipelineStatus() == 1; }, 5s));
  ASSERT_TRUE(waitForTicks(2));
  // The text is formatted from the figures of the control thread's last tick, once that
  // thread has ended.
  stopPushing();
  mPipeline.stop();
  mPipeline.updateStats();
  const std::regex expected(
      "\t=================================== Statistics ===================================\n"
      "\tVideo encoding:\t\tfps: \\[[0-9.e+-]+\\]\n"
      "\tQueues:\t\t\tvideo-capture-out \\[[0-3]/3\\] buffers, video-encoding-out \\[[0-3]/3\\] buffers\n"
      "\t\t\t\taudio-capture-out \\[[0-9]+/10\\] buffers, audio-encoding-out \\[[0-9]+/10\\] buffers\n");
  const std::string text = mPipeline.getStats();
  EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST_F(StatsPipeline, GettersReadTheFiguresOfTheLastTick) {
  mPipeline.showMetricInConsole(false);
  EXPECT_EQ(mPipeline.getStatsRunningTimePipeline(), "99:99:99.99");  // never started
  std::vector<cCaptureAndStreamingSampleStats> samples;
  std::mutex samplesMutex;
  mPipeline.addSampleStatsHandle([&](cCaptureAndStreamingSampleStats s) {
    std::lock_guard<std::mutex> lock(samplesMutex);
    samples.push_back(s);
  });
  buildAndRun();
  ASSERT_TRUE(orutest::waitFor([&] { return mPipeline.getPipelineStatus() == 1; }, 5s));
  // Until a tick measured frames captured and encoded (the getters read that tick's figures);
  // ticks after the pushing ends measure nothing, so that sample is kept.
  cCaptureAndStreamingSampleStats last;
  ASSERT_TRUE(orutest::waitFor(
      [&] {
        std::lock_guard<std::mutex> lock(samplesMutex);
        if (samples.size() < 2 || samples.back().getVideoCaptureFps() <= 0.0 ||
            samples.back().getVideoEncodingBitrateKbps() <= 0.0)
          return false;
        last = samples.back();
        return true;
      },
      10s));
  stopPushing();
  EXPECT_TRUE(std::regex_match(mPipeline.getStatsVideoCapture(), std::regex("[0-9]+ buffers , [0-9]+ bytes")))
      << mPipeline.getStatsVideoCapture();
  EXPECT_TRUE(std::regex_match(mPipeline.getStatsAudioCapture(), std::regex("[0-9]+ buffers, [0-9]+ bytes")))
      << mPipeline.getStatsAudioCapture();
  EXPECT_EQ(mPipeline.getVideoResolutionIn(), "(320 x 240)");
  EXPECT_EQ(mPipeline.getStatsVideoResolution(), "(320 x 240)->(320 x 240)");
  EXPECT_TRUE(std::regex_match(mPipeline.getStatsQueuesVideoEnc(), std::regex("[0-3]/3 buffers")));
  EXPECT_EQ(mPipeline.getStatsStreamingOut(), "");  // discarding output: no streaming metric
  EXPECT_EQ(mPipeline.getStatsStatusStatus(), "Running");
  EXPECT_NE(mPipeline.getStatsRunningTimePipeline(), "99:99:99.99");
  EXPECT_NE(mPipeline.getStatsRunningTimeVideoEncQueueOut(), "99:99:99.99");
  EXPECT_GT(std::stoull(mPipeline.getStatsRateVideoIn()), 0u);
  EXPECT_GT(std::stoull(mPipeline.getStatsRateAudioOut()), 0u);
  uint64_t frames = 0;
  EXPECT_TRUE(mPipeline.getVideoRateOutFrames(frames));
  EXPECT_GT(frames, 0u);
  EXPECT_EQ(mPipeline.getVideoCodec(), "h264");
  EXPECT_EQ(mPipeline.getStreamingProtocol(), "fake");
  int64_t kbps = 7;
  EXPECT_FALSE(mPipeline.getCurrentStreamingBitrate(kbps));  // metrics on, no streaming metric
  EXPECT_EQ(kbps, -1);
  EXPECT_GT(last.getVideoCaptureFps(), 0.0);
  EXPECT_GT(last.getVideoEncodingBitrateKbps(), 0.0);
  EXPECT_EQ(last.getStreamingBitrateKbps(), -1.0);
  EXPECT_LE(last.getSamplePeriodStart(), last.getSamplePeriodEnd());
  EXPECT_GT(last.getSamplePeriodEnd().count(), 0.0);
}

// Deleting a running pipeline without stop(): each level ends the control loop before
// its own parts go, so no tick reads freed metrics or settings.
TEST(PipelineLifetime, DeletedWhileRunningWithoutStop) {
  oru_gst_init_static_plugins();
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    auto pipeline = std::make_unique<cAutoAppCaptureAndAppStreamingPipeline>();
    pipeline->showMetricInConsole(false);
    testsupport::HostSettings s = testsupport::hostPlayback("udp://x");
    s.videoSource->setResolution(320, 240);
    s.addTo(*pipeline);
    ASSERT_TRUE(pipeline->build());
    ASSERT_TRUE(pipeline->start());
    ASSERT_TRUE(pipeline->isControlLoopRunning());
    // Most rounds go while the first tick is due, every fourth after one ran.
    std::this_thread::sleep_for(round % 4 == 3 ? 1100ms : 50ms);
    // Ends its loop without waiting out the stop deadline, also in an instrumented build.
    const auto t0 = std::chrono::steady_clock::now();
    pipeline.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, orutest::boundForBuild(2s, cPipeline::stopDeadline() - 500ms));
  }
  EXPECT_EQ(cPipeline::liveControlLoopCount(), 0);
}

TEST(StatsConfiguration, SwitchesAreIndependent) {
  cStatsConfiguration config;
  EXPECT_TRUE(config.isQueueStatsEnabled());
  config.enableRateStats(false);
  EXPECT_FALSE(config.isRateStatsEnabled());
  EXPECT_TRUE(config.isQueueStatsEnabled());
  EXPECT_TRUE(config.isEnableStreamingStatsEnabled());
  // Turns the streaming statistics off along with the others, as anyEnabled() shows; the next call
  // then proves that one switch is enough to bring it back.
  config.enableAllStats(false);
  EXPECT_FALSE(config.anyEnabled());
  config.aEnableStreamingStats(true);
  EXPECT_TRUE(config.anyEnabled());
}

// The pipeline is given settings but is neither built nor started. The answer is false with 0,
// unlike the false with -1 that a running pipeline without a streaming metric gives above.
TEST(SnapshotBitrate, MetricsOffAnswersZeroAndFalse) {
  oru_gst_init_static_plugins();
  cAutoAppCaptureAndAppStreamingPipeline pipeline;
  pipeline.addVideoCaptureCfg(testsupport::hostVideoSource());
  pipeline.addVideoEncodingCfg(std::make_shared<cEncodingVideoJpegCfg>());
  pipeline.addStreamingCfg(std::make_shared<cStreamingAppCfg>());
  int64_t kbps = 7;
  EXPECT_FALSE(pipeline.getCurrentStreamingBitrate(kbps));
  EXPECT_EQ(kbps, 0);
}

}  // namespace
}  // namespace qarn::oru
