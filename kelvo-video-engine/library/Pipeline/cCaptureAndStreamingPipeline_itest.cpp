// The host's stream settings built into a running engine pipeline, fed through its app
// sources with 1080p v210 frames and S32LE stereo audio, streaming for real to loopback
// receivers that decode what arrives.
#include <glib/gstdio.h>
#include <gst/app/gstappsrc.h>
#include <signal.h>
#include <sys/wait.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "MediaReceiver.h"
#include "OruGstStaticPlugins.h"
#include "RtmpFixture.h"
#include "RtspRecordServer.h"
#include "TestPorts.h"
#include "cAutoAppCaptureAndAppStreamingPipeline.h"
#include "cEncodingAudioAutoCfg.h"
#include "cEncodingVideoRawCfg.h"
#include "cMetricStreamingSrt.h"
#include "testsupport/HostSettings.h"
#include "WaitFor.h"

namespace qarn::oru {
namespace {

using namespace std::chrono_literals;
using ::oru::test::MediaReceiver;
using testsupport::HostSettings;
using orutest::waitFor;

// Pushes frames at 30 per second and 10 ms audio blocks, as the host does, until stopped.
class HostPusher {
 public:
  // Prepares one frame and one audio block that serve for the whole run. For 1920 x 1080 in v210 a
  // line takes 40 groups of 128 bytes, 5120 bytes, so the frame has 5529600 bytes.
  HostPusher(GstElement* video, GstElement* audio, int width, int height) : mVideo(video), mAudio(audio) {
    GstVideoInfo info;
    gst_video_info_set_format(&info, GST_VIDEO_FORMAT_v210, width, height);
    mFrame = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
    gst_buffer_memset(mFrame, 0, 0x55, GST_VIDEO_INFO_SIZE(&info));
    // 480 samples for 2 channels of 4 bytes are 3840 bytes, which is 10 ms at 48 kHz and matches
    // the pace in run().
    mBlock = gst_buffer_new_allocate(nullptr, 480 * 2 * 4, nullptr);
    gst_buffer_memset(mBlock, 0, 0x11, 480 * 2 * 4);
  }
  ~HostPusher() {
    // The thread copies from both buffers, so it must have ended before they are released.
    stop();
    gst_buffer_unref(mFrame);
    gst_buffer_unref(mBlock);
  }
  void start() {
    // Set before the thread exists; otherwise run() could find it false and return at once.
    mRunning = true;
    mThread = std::thread([this] { run(); });
  }
  // Can be called repeatedly, or without a start(): a thread that is not joinable is skipped.
  // Tests, TearDown() and the destructor all depend on this.
  void stop() {
    mRunning = false;
    if (mThread.joinable()) mThread.join();
  }
  int framesPushed() const { return mFrames.load(); }

 private:
  void run() {
    // The pace follows the time elapsed since the start and not the number of sleeps, so a late
    // wake-up is made good by pushing several buffers in one pass.
    const auto t0 = std::chrono::steady_clock::now();
    int64_t audioBlocks = 0;
    while (mRunning) {
      const auto now = std::chrono::steady_clock::now() - t0;
      // Multiplies before dividing to stay exact in integers: 33 ms gives 990 / 1000 = 0 and 34 ms
      // gives 1.
      const int64_t dueFrames = std::chrono::duration_cast<std::chrono::milliseconds>(now).count() * 30 / 1000;
      // With "<=" the first frame goes out at time 0, and after 100 ms, when 3 are due, 4 have
      // been pushed. A null element turns its stream off.
      while (mVideo && mFrames.load() <= dueFrames) {
        // A new buffer sharing the one frame's memory.
        gst_app_src_push_buffer(GST_APP_SRC(mVideo), gst_buffer_copy(mFrame));
        mFrames.fetch_add(1);
      }
      // Same rule for audio: at 25 ms 2 blocks are due and 3 have been pushed.
      const int64_t dueBlocks = std::chrono::duration_cast<std::chrono::milliseconds>(now).count() / 10;
      while (mAudio && audioBlocks <= dueBlocks) {
        gst_app_src_push_buffer(GST_APP_SRC(mAudio), gst_buffer_copy(mBlock));
        ++audioBlocks;
      }
      std::this_thread::sleep_for(5ms);
    }
  }

  // Both elements are borrowed without taking a reference, so the pipeline has to outlive the
  // pushing thread.
  GstElement* mVideo;
  GstElement* mAudio;
  GstBuffer* mFrame = nullptr;
  GstBuffer* mBlock = nullptr;
  std::thread mThread;
  std::atomic<bool> mRunning{false};
  // Atomic because framesPushed() may be called from a thread other than the one counting.
  std::atomic<int> mFrames{0};
};

// Runs one engine pipeline per test: build() makes it from the settings, startStreaming() then
// feeds it, and TearDown() ends both. A test may also leave the two pointers empty and use its own
// pipeline.
class EngineStreamTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { oru_gst_init_static_plugins(); }

  // Builds the host's pipeline for `url` with time stamps from the app sources.
  void build(HostSettings s) {
    // Either source may be missing, for a stream with just video or just audio.
    if (s.videoSource) s.videoSource->setGenerateTimestamp(true);
    if (s.audioSource) s.audioSource->setGenerateTimestamp(true);
    mSettings = s;
    mPipeline = std::make_unique<cAutoAppCaptureAndAppStreamingPipeline>();
    mPipeline->showMetricInConsole(false);
    s.addTo(*mPipeline);
    ASSERT_TRUE(mPipeline->build()) << mPipeline->getPipelineDescription();
  }
  void startStreaming() {
    // The app sources are fetched from the built pipeline, so build() must come first. Pushing
    // begins after start() has succeeded.
    mPusher = std::make_unique<HostPusher>(mPipeline->getVideoAppSrc(), mPipeline->getAudioAppSrc(), 1920, 1080);
    ASSERT_TRUE(mPipeline->start());
    mPusher->start();
  }
  void TearDown() override {
    // The pusher goes first, since its thread pushes into elements of the pipeline.
    if (mPusher) mPusher->stop();
    if (mPipeline) mPipeline->stop();
  }
  std::string status() { return mPipeline->getStreamingStatusString(); }

  HostSettings mSettings;
  std::unique_ptr<cAutoAppCaptureAndAppStreamingPipeline> mPipeline;
  // Declared after mPipeline so that it is destroyed before it.
  std::unique_ptr<HostPusher> mPusher;
};

// Compares just the start of the caps, because their fields follow the media type.
void expectH264AndAac(const MediaReceiver& receiver) {
  EXPECT_EQ(receiver.video().encodedCaps.rfind("video/x-h264", 0), 0u) << receiver.video().encodedCaps;
  EXPECT_EQ(receiver.audio().encodedCaps.rfind("audio/mpeg", 0), 0u) << receiver.audio().encodedCaps;
  EXPECT_EQ(receiver.error(), "");
}

TEST_F(EngineStreamTest, HostPlaybackToSrtListener) {
  const int port = ::oru::test::freeUdpPort();
  MediaReceiver receiver(MediaReceiver::srtListener(port));
  // The engine calls this listener, so it has to be up before the pipeline starts.
  ASSERT_TRUE(receiver.start());
  build(testsupport::hostPlayback("srt://127.0.0.1:" + std::to_string(port) + "?streamid=abc"));
  // The stream id is taken out of the query and becomes a property of its own, while the uri gets
  // "?maxbw=-1" in place of the original query.
  EXPECT_NE(mPipeline->getPipelineDescription().find("srtsink uri=\"srt://127.0.0.1:" + std::to_string(port) +
                                                     "?maxbw=-1\" streamid=\"abc\" name=streaming-out-element"),
            std::string::npos);
  startStreaming();
  // 60 frames are two seconds of video at 30 per second; the rest of the 8 s is room for
  // connecting and for the decoders to start.
  EXPECT_TRUE(receiver.waitForDecoded(60, 100, 8s))
      << "video " << receiver.video().decodedBuffers << " audio " << receiver.audio().decodedBuffers;
  expectH264AndAac(receiver);
  ASSERT_TRUE(waitFor([&] { return status() == "good"; }, 5s)) << status();
  int64_t kbps = 0;
  EXPECT_TRUE(mPipeline->getCurrentStreamingBitrate(kbps));
  EXPECT_GT(kbps, 0);
  auto srt = std::dynamic_pointer_cast<cMetricStreamingSrt>(mPipeline->streamingMetric());
  // The cast gives null when the metric is missing or of another type, so the test must stop here
  // before reading its fields.
  ASSERT_NE(srt, nullptr);
  EXPECT_GT(srt->mNegotiatedLatencyMs, 0);
  EXPECT_GT(srt->mBytesSent, 0u);
  EXPECT_GT(mPipeline->videoEncodingIdentityMetric().getNbTotalBuffers(), 0u);
  EXPECT_EQ(mPipeline->getTerminationStatus(), 0);
}

// srtsink keeps trying to reconnect without posting an error: the full encoding queues
// turn the streaming status bad while the pipeline keeps running.
TEST_F(EngineStreamTest, LostSrtReceiverTurnsTheStreamBad) {
  const int port = ::oru::test::freeUdpPort();
  MediaReceiver receiver(MediaReceiver::srtListener(port));
  ASSERT_TRUE(receiver.start());
  build(testsupport::hostPlayback("srt://127.0.0.1:" + std::to_string(port) + "?streamid=abc"));
  startStreaming();
  ASSERT_TRUE(receiver.waitForDecoded(30, 30, 8s));
  // The stream must have been good first, so that the later "bad" is a change that follows the
  // loss.
  ASSERT_TRUE(waitFor([&] { return status() == "good"; }, 5s)) << status();
  const auto lost = std::chrono::steady_clock::now();
  receiver.stop();
  // Kept and checked after the printout, so the alerts and the queue level are shown whether or
  // not the status turned.
  const bool bad = waitFor([&] { return status() == "bad"; }, 10s);
  const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - lost);
  const sStreamingAlerts alerts = mPipeline->lastAlerts();
  std::printf("receiver lost: status %s after %lld ms; alerts: network too slow %d, buffer overflowing %d, "
              "encoder too slow %d, underrun %d, drift %d; video encoding queue %s\n",
              status().c_str(), static_cast<long long>(after.count()), alerts.networkTooSlow,
              alerts.bufferOverflowing, alerts.videoEncoderTooSlow, alerts.framerateUnderrun, alerts.driftAlert,
              mPipeline->getStatsQueuesVideoEnc().c_str());
  EXPECT_TRUE(bad);
  // A bad stream is not an ended one: the pipeline status stays 1 and no termination code is set.
  EXPECT_EQ(mPipeline->getPipelineStatus(), 1);
  EXPECT_EQ(mPipeline->getTerminationStatus(), 0);
  EXPECT_FALSE(mPipeline->getStreamingError());
}

TEST_F(EngineStreamTest, HostPlaybackToRtmpServer) {
  const int port = ::oru::test::rtmpFixturePort();
  ASSERT_GT(port, 0);
  // A key of its own keeps this stream apart from others on the same server.
  const std::string key = ::oru::test::uniqueStreamKey("EngineRtmp");
  build(testsupport::hostPlayback("rtmp://127.0.0.1:" + std::to_string(port) + "/live/" + key));
  startStreaming();
  ASSERT_TRUE(waitFor([&] { return mPipeline->getPipelineStatus() == 1; }, 5s));
  // Here the receiver reads from the server, so it comes after the engine, once the stream has had
  // time to be published.
  std::this_thread::sleep_for(1s);
  MediaReceiver receiver(MediaReceiver::rtmpReader(port, "live", key));
  ASSERT_TRUE(receiver.start());
  EXPECT_TRUE(receiver.waitForDecoded(30, 30, 8s))
      << "video " << receiver.video().decodedBuffers << " audio " << receiver.audio().decodedBuffers;
  expectH264AndAac(receiver);
  ASSERT_TRUE(waitFor([&] { return status() == "good"; }, 5s)) << status();
  int64_t kbps = 0;
  EXPECT_TRUE(mPipeline->getCurrentStreamingBitrate(kbps));
  EXPECT_GT(kbps, 0);
}

TEST_F(EngineStreamTest, HostPlaybackToRtspRecordServer) {
  ::oru::test::RtspRecordServer server;
  ASSERT_TRUE(server.start());
  build(testsupport::hostPlayback(server.url()));
  startStreaming();
  EXPECT_TRUE(server.waitForDecoded(30, 30, 8s)) << server.videoDecoded() << " / " << server.audioDecoded();
  ASSERT_TRUE(waitFor([&] { return status() == "good"; }, 5s)) << status();
  int64_t kbps = 0;
  // A first answer may still be 0, so this waits for a positive rate and not just for a successful
  // call.
  ASSERT_TRUE(waitFor([&] { return mPipeline->getCurrentStreamingBitrate(kbps) && kbps > 0; }, 3s)) << kbps;
  // The server is local to this body and gone before TearDown() runs, so the pipeline is stopped
  // while its peer still exists. The repeated stop of the pusher in TearDown() does nothing.
  mPipeline->stop();
  mPusher->stop();
}

TEST_F(EngineStreamTest, LocalPlaybackRunsWithoutDisplay) {
  // Must precede build(), because the sink chosen for local playback depends on whether there is a
  // display.
  g_unsetenv("DISPLAY");
  HostSettings s = testsupport::hostPlayback("play://");
  auto raw = std::make_shared<cEncodingVideoRawCfg>();
  // 30000 / 1000 is 30 frames per second, the pace of the pusher.
  raw->setFramerate(30000, 1000);
  raw->setBitrate(5000);
  raw->setQueueSize(1);
  s.videoEncoding = raw;
  s.audioEncoding = std::make_shared<cEncodingAudioAutoCfg>();
  s.audioEncoding->setQueueSize(10);
  build(s);
  // The parent of the app source is the bin that holds the whole pipeline. The lookup by name
  // returns a new reference, which is released after the search.
  GstElement* sink = gst_bin_get_by_name(GST_BIN(GST_ELEMENT_PARENT(mPipeline->getVideoAppSrc())), "streaming-out-element");
  ASSERT_NE(sink, nullptr);
  GstElement* inner = nullptr;
  // The streaming element is itself a bin, and the sink it picked is one of its children. inner is
  // kept without a reference and is only compared with null.
  GstIterator* it = gst_bin_iterate_elements(GST_BIN(sink));
  GValue item = G_VALUE_INIT;
  while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
    GstElement* e = GST_ELEMENT(g_value_get_object(&item));
    if (g_strcmp0(GST_OBJECT_NAME(gst_element_get_factory(e)), "fakevideosink") == 0) inner = e;
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(it);
  EXPECT_NE(inner, nullptr);
  gst_object_unref(sink);
  startStreaming();
  ASSERT_TRUE(waitFor([&] { return mPipeline->getPipelineStatus() == 1; }, 5s));
  // Looks at the status again after two seconds, to tell a pipeline that keeps running from one
  // that started and then failed.
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(mPipeline->getPipelineStatus(), 1);
  EXPECT_EQ(mPipeline->streamingMetric(), nullptr);
  EXPECT_GT(mPipeline->videoCaptureIdentityMetric().getNbTotalBuffers(), 0u);
}

// With no listener from the start the pipeline ends by itself: status 2, termination code 102 and
// the streaming error set. A receiver lost later leaves 1, 0 and no error instead.
TEST_F(EngineStreamTest, SrtWithoutListenerEndsWithConnectionFailure) {
  const int port = ::oru::test::freeUdpPort();
  build(testsupport::hostPlayback("srt://127.0.0.1:" + std::to_string(port) + "?streamid=abc"));
  startStreaming();
  ASSERT_TRUE(waitFor([&] { return mPipeline->getPipelineStatus() == 2; }, 8s)) << mPipeline->getPipelineStatus();
  EXPECT_EQ(mPipeline->getTerminationStatus(), 102);
  EXPECT_TRUE(mPipeline->getStreamingError());
  EXPECT_EQ(status(), "error");
}

// Live test sources writing the host's formats, for a description gst-launch-1.0 can run.
class LiveVideoSrc : public cCaptureVideoSrc {
 public:
  std::string buildCapturePlugin() override { return "videotestsrc is-live=true pattern=ball"; }
  std::string buildVideoConversion() override {
    return " ! video/x-raw,format=v210,width=1280,height=720,framerate=30/1";
  }
};
class LiveAudioSrc : public cCaptureAudioSrc {
 public:
  std::string buildCapturePlugin() override { return "audiotestsrc is-live=true"; }
};

// The engine's SRT description, as it stands, run by gst-launch-1.0 with the project's
// plugin modules.
TEST_F(EngineStreamTest, GstLaunchRunsTheEnginesSrtDescription) {
  const int port = ::oru::test::freeUdpPort();
  MediaReceiver receiver(MediaReceiver::srtListener(port));
  ASSERT_TRUE(receiver.start());
  cStreamingCfgFactory factory;
  // Both sources stay null here, as the live ones are added to the pipeline directly; this holds
  // the encoders and the output.
  HostSettings s{nullptr, std::make_shared<cEncodingVideoH264Cfg>(), nullptr, std::make_shared<cEncodingAudioAacCfg>(),
                 factory.create("srt://127.0.0.1:" + std::to_string(port) + "?streamid=abc")};
  auto video = std::make_shared<LiveVideoSrc>();
  auto audio = std::make_shared<LiveAudioSrc>();
  cAutoAppCaptureAndAppStreamingPipeline pipeline;
  pipeline.showMetricInConsole(false);
  pipeline.addVideoCaptureCfg(video);
  pipeline.addVideoEncodingCfg(s.videoEncoding);
  pipeline.addAudioCaptureCfg(audio);
  pipeline.addAudioEncodingCfg(s.audioEncoding);
  pipeline.addStreamingCfg(s.streaming);
  // Built but not started: the test needs just the description, and the receiver is to be fed by
  // the child process.
  ASSERT_TRUE(pipeline.build());

  gchar** words = nullptr;
  // Splits the text as a shell would and removes the quotes, since the child is started without a
  // shell.
  ASSERT_TRUE(g_shell_parse_argv(pipeline.getPipelineDescription().c_str(), nullptr, &words, nullptr));
  // The array borrows the words and the literals; it has no free function, and the null added last
  // ends the list for the spawn call.
  GPtrArray* argv = g_ptr_array_new();
  g_ptr_array_add(argv, const_cast<gchar*>("gst-launch-1.0"));
  g_ptr_array_add(argv, const_cast<gchar*>("-q"));
  for (gchar** w = words; *w; ++w) g_ptr_array_add(argv, *w);
  g_ptr_array_add(argv, nullptr);
  gchar* dir = g_dir_make_tmp("oru-launch-XXXXXX", nullptr);
  const std::string registry = std::string(dir) + "/registry.bin";
  gchar** envp = g_get_environ();
  // Own registry and the plugin modules: this process registers the same plugins statically.
  envp = g_environ_setenv(envp, "GST_PLUGIN_PATH", ORU_GST_PLUGIN_DIR, TRUE);
  // g_environ_setenv() may move the list, so its result has to replace envp. The registry lies in
  // the temporary directory, away from the user's own.
  envp = g_environ_setenv(envp, "GST_REGISTRY", registry.c_str(), TRUE);
  GPid child = 0;
  GError* error = nullptr;
  ASSERT_TRUE(g_spawn_async(nullptr, reinterpret_cast<gchar**>(argv->pdata), envp, G_SPAWN_SEARCH_PATH, nullptr,
                            nullptr, &child, &error))
      << error->message;
  const bool decoded = receiver.waitForDecoded(30, 30, 10s);
  kill(child, SIGINT);
  int status = 0;
  for (int i = 0; i < 50 && waitpid(child, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(100ms);
  kill(child, SIGKILL);
  waitpid(child, &status, WNOHANG);
  g_spawn_close_pid(child);
  g_strfreev(envp);
  g_ptr_array_free(argv, TRUE);  // the words are freed below
  g_strfreev(words);
  // The registry file goes first, because g_rmdir() removes only an empty directory.
  g_remove(registry.c_str());
  g_rmdir(dir);
  g_free(dir);
  EXPECT_TRUE(decoded) << "video " << receiver.video().decodedBuffers << " audio " << receiver.audio().decodedBuffers;
  expectH264AndAac(receiver);
}

}  // namespace
}  // namespace qarn::oru
