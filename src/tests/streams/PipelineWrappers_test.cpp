// The pipeline wrappers over real engine pipelines: what they hand the engine, their
// running flag and time stamps, the stream information and the status they report.
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "OruGstStaticPlugins.h"
#include "WaitFor.h"
#include "cEncodingAudioAutoCfg.h"
#include "cEncodingVideoJpegCfg.h"
#include "cErrorPipelineOru.h"
#include "cPipelineOru.h"
#include "cStreamingAppCfg.h"
#include "cStreamingPipelineOru.h"
#include "cStreamingPlaybackAutoAudioSinkCfg.h"
#include "testsupport/HostSettings.h"

namespace {

using namespace std::chrono_literals;
using orutest::waitFor;

OruStreamInformationWithId info(const std::string& url, bool audio, int64_t windowId = 0,
                                const std::string& room = "room-7") {
  OruStreamInformationWithId i;
  i.roomId = room;
  i.url = url;
  i.audioEnabled = audio;
  i.windowId = windowId;
  return i;
}

// A host-playback stream as the card launches it, at 320 x 240.
std::unique_ptr<cStreamingPipelineOru> hostStream(const OruStreamInformationWithId& i) {
  auto s = qarn::oru::testsupport::hostPlayback(i.url);
  s.videoSource->setResolution(320, 240);
  return std::make_unique<cStreamingPipelineOru>(s.videoSource, s.videoEncoding, s.audioSource, s.audioEncoding, i);
}

// Pushes v210 frames of the given size into an app source at fps frames per second.
class FramePusher {
 public:
  FramePusher(GstElement* appsrc, int width, int height, int fps = 30) {
    GstVideoInfo video;
    gst_video_info_set_format(&video, GST_VIDEO_FORMAT_v210, width, height);
    const gsize bytes = GST_VIDEO_INFO_SIZE(&video);
    mThread = std::thread([this, appsrc, bytes, fps] {
      for (uint64_t n = 0; !mStop.load(); ++n) {
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
        gst_buffer_memset(buffer, 0, 0x40, bytes);
        GST_BUFFER_PTS(buffer) = n * GST_SECOND / fps;
        GstFlowReturn flow = GST_FLOW_OK;
        g_signal_emit_by_name(appsrc, "push-buffer", buffer, &flow);
        gst_buffer_unref(buffer);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000 / fps));
      }
    });
  }
  ~FramePusher() {
    mStop.store(true);
    mThread.join();
  }

 private:
  std::atomic<bool> mStop{false};
  std::thread mThread;
};

class PipelineWrappers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { oru_gst_init_static_plugins(); }
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(PipelineWrappers, BuildHandsTheEngineEverySettingGivenAndNoneOfTheDroppedOnes) {
  auto withAudio = hostStream(info("fake://x", true));
  EXPECT_TRUE(withAudio->isVideoEnabled());
  EXPECT_TRUE(withAudio->isAudioEnabled());
  EXPECT_EQ(withAudio->getPipelineDescription(), "");
  ASSERT_TRUE(withAudio->build());
  const std::string full = withAudio->getPipelineDescription();
  EXPECT_TRUE(has(full, "video-capture-element") && has(full, "audio-capture-element") &&
              has(full, "streaming-out-element"))
      << full;
  EXPECT_NE(withAudio->getVideoAppSrc(), nullptr);
  EXPECT_NE(withAudio->getAudioAppSrc(), nullptr);

  // A stream without audio drops both audio settings.
  auto withoutAudio = hostStream(info("fake://x", false));
  EXPECT_FALSE(withoutAudio->isAudioEnabled());
  ASSERT_TRUE(withoutAudio->build());
  EXPECT_FALSE(has(withoutAudio->getPipelineDescription(), "audio-capture-element"))
      << withoutAudio->getPipelineDescription();
  EXPECT_EQ(withoutAudio->getAudioAppSrc(), nullptr);

  // Empty video settings and streaming settings of their own: the local audio pipeline.
  auto audioSource = qarn::oru::testsupport::hostAudioSource();
  cPipelineOru localAudio(nullptr, nullptr, audioSource, std::make_shared<qarn::oru::cEncodingAudioAutoCfg>(),
                          std::make_shared<qarn::oru::cStreamingPlaybackAutoAudioSinkCfg>());
  EXPECT_FALSE(localAudio.isVideoEnabled());
  ASSERT_TRUE(localAudio.build());
  EXPECT_FALSE(has(localAudio.getPipelineDescription(), "video-capture-element"))
      << localAudio.getPipelineDescription();
  EXPECT_EQ(localAudio.getVideoAppSrc(), nullptr);
  EXPECT_NE(localAudio.getAudioAppSrc(), nullptr);
}

TEST_F(PipelineWrappers, StartAndStopResetTheTimeStampsAndAStoppedStreamForgetsItsDestination) {
  auto stream = hostStream(info("fake://room", true, 0, "room-7"));
  ASSERT_TRUE(stream->build());
  stream->setVideoTimestamp(5);
  stream->setAudioTimestamp(7);
  ASSERT_TRUE(stream->start());
  EXPECT_TRUE(stream->isRunning());
  EXPECT_EQ(stream->getVideoTimestamp(), 0u);
  EXPECT_EQ(stream->getAudioTimestamp(), 0u);
  EXPECT_EQ(stream->getStreamInformation().url, "fake://room");

  stream->setVideoTimestamp(40000000);
  stream->setAudioTimestamp(80000000);
  ASSERT_TRUE(stream->stop());
  EXPECT_FALSE(stream->isRunning());
  EXPECT_EQ(stream->getVideoTimestamp(), 0u);
  EXPECT_EQ(stream->getAudioTimestamp(), 0u);
  const OruStreamInformation after = stream->getStreamInformation();
  EXPECT_EQ(after.roomId, "0");
  EXPECT_EQ(after.url, "");
  EXPECT_TRUE(after.audioEnabled);
  EXPECT_EQ(after.windowId, 0);
}

// The status of each kind of stream: running (as the engine reports it), stopped, an
// error placeholder before and after its stop, and the idle host-playback stream.
TEST_F(PipelineWrappers, StatusReadsTheEngineWithItsOwnWordsForTheControlInterface) {
  auto fed = hostStream(info("fake://fed", false, 0, "room-fed"));
  auto slow = hostStream(info("fake://slow", false, 0, "room-slow"));
  auto starved = hostStream(info("fake://starved", false, 0, "room-starved"));
  for (auto* stream : {fed.get(), slow.get(), starved.get()}) {
    ASSERT_TRUE(stream->build());
    ASSERT_TRUE(stream->start());
  }
  {
    FramePusher pusher(fed->getVideoAppSrc(), 320, 240, 30);
    FramePusher slowPusher(slow->getVideoAppSrc(), 320, 240, 5);
    // Fed at its frame rate the engine reports "good", far below it "bad" (each measured
    // once a second, so each is waited for on its own).
    EXPECT_TRUE(waitFor([&] { return fed->getStringStatus() == "connected"; }, 20s)) << fed->getStringStatus();
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The "bad" status comes from the measured encoding rate, a timing figure: an
    // instrumented build on a busy machine does not measure it reliably.
    EXPECT_TRUE(waitFor([&] { return slow->getStringStatus() == "warning"; }, 20s)) << slow->getStringStatus();
    EXPECT_TRUE(waitFor([&] { return slow->getStatus().status == "warning"; }, 20s));
#endif
    const OruStatus running = fed->getStatus();
    EXPECT_EQ(running.roomId, "room-fed");
    EXPECT_EQ(running.url, "fake://fed");
    // A discarding destination has no bit-rate measurement: the engine's -1 stays.
    EXPECT_EQ(running.outputBitrateKbps, -1);
  }
  // Without any frame the engine's pipeline never plays and its streaming status stays
  // "not-started"; the running stream reads "connected".
  EXPECT_EQ(starved->getStringStatus(), "not-started");
  EXPECT_EQ(starved->getStatus().status, "connected");
  ASSERT_TRUE(fed->stop());
  const OruStatus stopped = fed->getStatus();
  EXPECT_EQ(stopped.status, "not-started");
  EXPECT_EQ(stopped.outputBitrateKbps, 0);
  EXPECT_EQ(stopped.url, "");
  EXPECT_EQ(fed->getStringStatus(), "not-started");

  cErrorPipelineOru placeholder(info("srt://127.0.0.1:1?streamid=x", true, 999999, "room-e"));
  EXPECT_TRUE(placeholder.isRunning());
  OruStatus error = placeholder.getStatus();
  EXPECT_EQ(error.status, "error");
  EXPECT_EQ(error.outputBitrateKbps, -1);
  EXPECT_EQ(error.windowId, 999999);
  EXPECT_EQ(error.roomId, "room-e");
  EXPECT_TRUE(error.audioEnabled);
  EXPECT_TRUE(placeholder.stop());
  EXPECT_FALSE(placeholder.isRunning());
  error = placeholder.getStatus();
  EXPECT_EQ(error.status, "not-started");
  EXPECT_EQ(error.outputBitrateKbps, 0);
  EXPECT_EQ(error.url, "srt://127.0.0.1:1?streamid=x") << "a placeholder keeps its destination";
  EXPECT_EQ(placeholder.getPipelineDescription(), "") << "nothing is built for a placeholder";

  cStreamingPipelineOru idle(info("", false, 0, "0"));
  EXPECT_FALSE(idle.isRunning());
  EXPECT_FALSE(idle.isVideoEnabled());
  EXPECT_FALSE(idle.isAudioEnabled());
  const OruStatus idleStatus = idle.getStatus();
  EXPECT_EQ(idleStatus.status, "not-started");
  EXPECT_EQ(idleStatus.outputBitrateKbps, 0);
  EXPECT_EQ(idleStatus.roomId, "0");
  EXPECT_EQ(idle.getVideoAppSrc(), nullptr);
}

TEST_F(PipelineWrappers, AStreamDeletedThroughTheBaseStopsItsEngine) {
  const int before = qarn::oru::cPipeline::liveControlLoopCount();
  std::unique_ptr<cPipelineOru> stream = hostStream(info("fake://x", true));
  ASSERT_TRUE(stream->build());
  ASSERT_TRUE(stream->start());
  EXPECT_TRUE(waitFor([&] { return qarn::oru::cPipeline::liveControlLoopCount() > before; }, 10s));
  stream.reset();
  EXPECT_EQ(qarn::oru::cPipeline::liveControlLoopCount(), before);
}

TEST_F(PipelineWrappers, ASnapshotPipelineAnswersOneJpegInBase64) {
  auto source = std::make_shared<qarn::oru::cCaptureVideoAppSrc>();
  source->setVideoFormat("v210");
  source->setResolution(320, 240);
  source->setFramerate(25000, 1000);
  cPipelineOru snapshot(source, std::make_shared<qarn::oru::cEncodingVideoJpegCfg>(), nullptr, nullptr,
                        std::make_shared<qarn::oru::cStreamingAppCfg>());
  ASSERT_TRUE(snapshot.build());
  ASSERT_TRUE(snapshot.start());
  std::string image;
  {
    FramePusher pusher(snapshot.getVideoAppSrc(), 320, 240);
    image = snapshot.getAppSinkSampleRaw();
  }
  ASSERT_FALSE(image.empty());
  gsize length = 0;
  guchar* jpeg = g_base64_decode(image.c_str(), &length);
  ASSERT_GE(length, 4u);
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8) << "not a JPEG";
  g_free(jpeg);
}

}  // namespace
