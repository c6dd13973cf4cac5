/*
 * Builds real GStreamer pipelines from capture, encoding and streaming configurations and checks
 * the description text, the status values and the way errors are reported. The tests without real
 * output follow one path: settings are added to a pipeline object, build() turns them into a
 * description and parses it, and getters expose the result. Two further fixtures run live
 * pipelines, one against outputs that fail and one that pulls JPEG snapshots while a second thread
 * feeds frames. Alert calculation is tested apart from any pipeline, on plain figures.
 * Configurations have to be added before build(), and the order of adding them can change the
 * description.
 */
#include "cAutoAppCaptureAndAppStreamingPipeline.h"

#include <gst/app/gstappsrc.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "OruGstStaticPlugins.h"
#include "TestPorts.h"
#include "cCaptureAudioAppSrc.h"
#include "cCaptureVideoAppSrc.h"
#include "cEncodingAudioAutoCfg.h"
#include "cEncodingAudioOpusCfg.h"
#include "cEncodingVideoJpegCfg.h"
#include "cStreamingAppCfg.h"
#include "cStreamingFakeCfg.h"
#include "cStreamingRtspCfg.h"
#include "cStreamingSrtCfg.h"
#include "testsupport/HostSettings.h"
#include "testsupport/SinkCapture.h"
#include "InstrumentedBuild.h"
#include "WaitFor.h"

namespace qarn::oru {
namespace {

using namespace std::chrono_literals;
using testsupport::HostSettings;
using testsupport::hostPlayback;

// Exposes the bus message handler, as the control thread calls it.
class RoutedPipeline : public cAutoAppCaptureAndAppStreamingPipeline {
 public:
  using cCaptureAndStreamingPipelineBase::handle_gst_pipeline_message;
};

class CaptureAndStreamingPipelineTest : public ::testing::Test {
 protected:
  // Static plugins have to be registered before a description can name their elements. The two
  // fixtures derived from this class inherit the function and form suites of their own, so the
  // call is repeated when they run in the same process.
  static void SetUpTestSuite() { oru_gst_init_static_plugins(); }
};

// Rebuilds the expected description from the fragments of the same configuration objects, so a
// comparison with it checks their order and the text between them, not what each fragment says.
// The source and encoder of a requested branch and the streaming object must be non-null, as they
// are dereferenced unchecked.
std::string joined(const HostSettings& s, bool video, bool audio) {
  std::string d;
  if (video) d = s.videoSource->build() + " ! " + s.videoEncoding->build() + " ! " + s.streaming->buildVideo();
  // The blank separates the audio branch from the video branch and is also there when audio stands
  // alone. With both branches audio links to the buildAudio() end of the output; alone it takes
  // the buildVideo() end, since no video branch has created the output.
  if (audio)
    d += " " + s.audioSource->build() + " ! " + s.audioEncoding->build() + " ! " +
         (video ? s.streaming->buildAudio() : s.streaming->buildVideo());
  return d;
}

TEST_F(CaptureAndStreamingPipelineTest, VideoOnlyToSrtIsTheThreeVideoFragments) {
  HostSettings s = hostPlayback("srt://127.0.0.1:9000?streamid=abc");
  // Source and encoder are cleared together: the branch is meant to be absent, not half
  // configured.
  s.audioSource = nullptr;
  s.audioEncoding = nullptr;
  cAutoAppCaptureAndAppStreamingPipeline pipeline;
  s.addTo(pipeline);
  ASSERT_TRUE(pipeline.build());
  EXPECT_EQ(pipeline.getPipelineDescription(), joined(s, true, false));
  EXPECT_TRUE(pipeline.getVideoEnabled());
  EXPECT_FALSE(pipeline.getAudioEnabled());
  EXPECT_EQ(pipeline.getTerminationStatus(), 0);
  ASSERT_NE(pipeline.getVideoAppSrc(), nullptr);
  EXPECT_EQ(pipeline.getAudioAppSrc(), nullptr);
}

TEST_F(CaptureAndStreamingPipelineTest, OpusOverRtmpBecomesDefaultAac) {
  HostSettings s = hostPlayback("rtmp://127.0.0.1/live/key");
  auto opus = std::make_shared<cEncodingAudioOpusCfg>();
  // A queue size of 10 differs from the AAC default of 3, so a replacement encoder that took over
  // the Opus object's queue would show up in the description.
  opus->setQueueSize(10);
  s.audioEncoding = opus;
  // Has to exist before build(), because the trace about the codec change is written during that
  // call.
  testsupport::SinkCapture capture;
  cAutoAppCaptureAndAppStreamingPipeline pipeline;
  s.addTo(pipeline);
  ASSERT_TRUE(pipeline.build());
  EXPECT_TRUE(capture.hasTraceEndingWith("RTMP doesn't support opus audio codec, AAC audio codec will be used"));
  // The copy shares its configuration objects with s. Only the audioEncoding pointer is replaced
  // in it, so s still holds the Opus object.
  HostSettings expected = s;
  expected.audioEncoding = std::make_shared<cEncodingAudioAacCfg>();  // its own defaults, queue of 3
  // The AAC object starts from defaults, and the sample rate forced by the audio source is the one
  // value it gets from outside. Without this line the expected text would lack that rate whenever
  // the source sets one.
  expected.audioEncoding->setForceSampleRate(s.audioSource->getForceSampleRate());
  EXPECT_EQ(pipeline.getPipelineDescription(), joined(expected, true, true));
  // The two blanks after the element name are part of the generated text, so the search string
  // needs both.
  EXPECT_NE(pipeline.getPipelineDescription().find("fdkaacenc  bitrate=64000"), std::string::npos);
  EXPECT_EQ(opus->getAudioCodec(), "opus");  // the caller's object is left alone
}

TEST_F(CaptureAndStreamingPipelineTest, AudioOnlyBeginsWithABlankAndEndsInTheOutput) {
  HostSettings s = hostPlayback("srt://127.0.0.1:9000?streamid=abc");
  s.videoSource = nullptr;
  s.videoEncoding = nullptr;
  cAutoAppCaptureAndAppStreamingPipeline pipeline;
  s.addTo(pipeline);
  ASSERT_TRUE(pipeline.build());
  const std::string d = pipeline.getPipelineDescription();
  EXPECT_EQ(d, joined(s, false, true));
  // The leading blank comes from the separator placed before the audio branch, which is kept even
  // with no video text in front of it.
  EXPECT_EQ(d.front(), ' ');
  EXPECT_NE(pipeline.getAudioAppSrc(), nullptr);
}

// Holds a function and not finished settings, so each case creates its configuration objects
// inside the loop, next to the pipeline that uses them. The lambdas capture nothing, which is what
// lets them convert to a plain function pointer.
struct FailingCase {
  const char* what;
  HostSettings (*make)();
};

TEST_F(CaptureAndStreamingPipelineTest, DescriptionsThatDoNotParseFailWithStatus2) {
  const FailingCase cases[] = {
      {"no branch at all", [] { return HostSettings{nullptr, nullptr, nullptr, nullptr,
                                                   std::make_shared<cStreamingFakeCfg>()}; }},
      {"SRT without destination", [] {
         HostSettings s = hostPlayback("srt://127.0.0.1:9000?streamid=abc");
         s.streaming = std::make_shared<cStreamingSrtCfg>();
         return s;
       }},
      {"no audio encoder into the muxer", [] {
         HostSettings s = hostPlayback("srt://127.0.0.1:9000?streamid=abc");
         s.audioEncoding = std::make_shared<cEncodingAudioAutoCfg>();
         return s;
       }},
      {"a branch but no output", [] {
         HostSettings s = hostPlayback("srt://127.0.0.1:9000?streamid=abc");
         s.streaming = nullptr;
         return s;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cAutoAppCaptureAndAppStreamingPipeline pipeline;
    // The settings are a temporary that is gone after this statement, so build() can rely only on
    // what the pipeline itself has kept.
    c.make().addTo(pipeline);
    EXPECT_FALSE(pipeline.build());
    EXPECT_EQ(pipeline.getTerminationStatus(), 2);
    // The 7 is a marker. A sample request on a failed pipeline must return an empty text and leave
    // the size alone; starting from 0 would not tell an untouched value from one set to 0.
    unsigned long size = 7;
    EXPECT_EQ(pipeline.getAppSinkSampleRaw(size, true), "");
    EXPECT_EQ(size, 7u);
    // The sample request above must not have left a control thread behind for a pipeline that
    // could not be built.
    EXPECT_FALSE(pipeline.isControlLoopRunning());
  }
}

// Covers both orders of adding the same three configurations. When the snapshot output comes last
// the capture queue is missing from the description; when it comes first the queue stays.
// Reordering the add calls therefore changes the pipeline.
TEST_F(CaptureAndStreamingPipelineTest, SnapshotOutputDropsTheQueuesOnlyWhenAddedLast) {
  for (bool streamingLast : {true, false}) {
    SCOPED_TRACE(streamingLast ? "streaming added last" : "streaming added first");
    auto source = testsupport::hostVideoSource();
    auto jpeg = std::make_shared<cEncodingVideoJpegCfg>();
    cAutoAppCaptureAndAppStreamingPipeline pipeline;
    if (!streamingLast) pipeline.addStreamingCfg(std::make_shared<cStreamingAppCfg>());
    pipeline.addVideoCaptureCfg(source);
    pipeline.addVideoEncodingCfg(jpeg);
    if (streamingLast) pipeline.addStreamingCfg(std::make_shared<cStreamingAppCfg>());
    ASSERT_TRUE(pipeline.build());
    // One queue is searched for by its element name. For streamingLast = true the find must fail,
    // so queue is false and equals !streamingLast.
    const bool queue = pipeline.getPipelineDescription().find("video-capture-queue-out") != std::string::npos;
    EXPECT_EQ(queue, !streamingLast);
    EXPECT_EQ(pipeline.isMetricsEnabled(), false);
  }
}

TEST_F(CaptureAndStreamingPipelineTest, BuildReplacesAnInactiveElementAndRefusesWhileActive) {
  HostSettings s = hostPlayback("udp://x");
  cAutoAppCaptureAndAppStreamingPipeline pipeline;
  s.addTo(pipeline);
  ASSERT_TRUE(pipeline.build());
  GstElement* first = pipeline.getVideoAppSrc();
  ASSERT_NE(first, nullptr);
  // The app source sits directly in the pipeline, so its parent is the pipeline element, for which
  // there is no getter used here. The call returns a new reference that the test has to give back.
  GstObject* firstPipeline = gst_object_get_parent(GST_OBJECT(first));
  ASSERT_NE(firstPipeline, nullptr);
  bool released = false;
  // A weak reference does not keep the object alive; its callback sets the flag when the pipeline
  // element is disposed. That shows that the old element is really released, which comparing
  // pointers could not, as an address may be reused.
  g_object_weak_ref(G_OBJECT(firstPipeline), [](gpointer flag, GObject*) { *static_cast<bool*>(flag) = true; },
                    &released);
  // Must come before the second build(). With this reference still held the old element would
  // survive its replacement and released would stay false.
  gst_object_unref(firstPipeline);
  ASSERT_TRUE(pipeline.build());
  EXPECT_TRUE(released);
  EXPECT_NE(pipeline.getVideoAppSrc(), nullptr);

  // From here on the pipeline counts as active, which turns the next build() from a replacement
  // into a refusal.
  ASSERT_TRUE(pipeline.start());
  testsupport::SinkCapture capture;
  EXPECT_FALSE(pipeline.build());
  EXPECT_TRUE(capture.hasTraceEndingWith("Imposible to build a new pipeline. A active pipeline is already running"));
  pipeline.stop();
}

TEST_F(CaptureAndStreamingPipelineTest, AppSourceCapsCarryTheSourcesSettings) {
  struct Row {
    unsigned int channels;
    bool mask;
    guint64 expectMask;
  };
  // Two channels must give caps without a mask. Six channels must give mask 63, which is binary
  // 111111, one bit for each channel.
  for (const Row& row : {Row{2, false, 0}, Row{6, true, 63}}) {
    SCOPED_TRACE(row.channels);
    HostSettings s = hostPlayback("udp://x");
    s.audioSource = testsupport::hostAudioSource(row.channels);
    cAutoAppCaptureAndAppStreamingPipeline pipeline;
    s.addTo(pipeline);
    ASSERT_TRUE(pipeline.build());
    GstCaps* video = nullptr;
    // g_object_get hands out a reference of its own, released by the unref below. The structure
    // read from the caps is only borrowed and must not be used after that unref.
    g_object_get(pipeline.getVideoAppSrc(), "caps", &video, nullptr);
    ASSERT_NE(video, nullptr);
    const GstStructure* v = gst_caps_get_structure(video, 0);
    EXPECT_STREQ(gst_structure_get_name(v), "video/x-raw");
    EXPECT_STREQ(gst_structure_get_string(v, "format"), "v210");
    // The results of the integer getters are not checked. A missing field leaves the 0 in place,
    // and the comparison then fails.
    gint w = 0, h = 0, n = 0, d = 0;
    gst_structure_get_int(v, "width", &w);
    gst_structure_get_int(v, "height", &h);
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(h, 1080);
    ASSERT_TRUE(gst_structure_get_fraction(v, "framerate", &n, &d));
    EXPECT_EQ(n, 30);
    EXPECT_EQ(d, 1);
    // n and d still hold 30 and 1 from the frame rate. The assertion on the return value keeps a
    // missing field from being judged by those old numbers.
    ASSERT_TRUE(gst_structure_get_fraction(v, "pixel-aspect-ratio", &n, &d));
    EXPECT_EQ(n, 1);
    EXPECT_EQ(d, 1);
    EXPECT_STREQ(gst_structure_get_string(v, "colorimetry"), "2:3:5:1");
    gst_caps_unref(video);

    GstCaps* audio = nullptr;
    g_object_get(pipeline.getAudioAppSrc(), "caps", &audio, nullptr);
    ASSERT_NE(audio, nullptr);
    const GstStructure* a = gst_caps_get_structure(audio, 0);
    EXPECT_STREQ(gst_structure_get_string(a, "format"), "S32LE");
    EXPECT_STREQ(gst_structure_get_string(a, "layout"), "interleaved");
    gint rate = 0, channels = 0;
    gst_structure_get_int(a, "rate", &rate);
    gst_structure_get_int(a, "channels", &channels);
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(channels, static_cast<gint>(row.channels));
    EXPECT_EQ(gst_structure_has_field(a, "channel-mask"), row.mask);
    if (row.mask) {
      guint64 mask = 0;
      // The mask is written through a variable argument list, so the compiler cannot check the
      // type: GST_TYPE_BITMASK needs a 64-bit variable.
      ASSERT_TRUE(gst_structure_get(a, "channel-mask", GST_TYPE_BITMASK, &mask, nullptr));
      EXPECT_EQ(mask, row.expectMask);
    }
    gst_caps_unref(audio);
  }
}

// Creates an error message that looks as if it came from the given element. The domain and code
// are the same for all messages, so the rows of the test differ only in source name and texts. The
// debug text may be null.
GstMessage* errorFrom(GstElement* source, const char* message, const char* debug) {
  GError* error = g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_FAILED, message);
  GstMessage* m = gst_message_new_error(GST_OBJECT(source), error, debug);
  // The message keeps its own copy of the error, so this one is freed here.
  g_error_free(error);
  return m;
}

// Feeds made-up errors straight to the handler on the test's thread, with the pipeline built but
// never started. Each row gets a new pipeline, so flags and codes cannot carry over from one row
// to the next.
TEST_F(CaptureAndStreamingPipelineTest, ErrorsAreRoutedByTheNameOfTheirSource) {
  struct Row {
    const char* source;
    const char* message;
    const char* debug;
    int32_t termination;
    bool streamingError;
    bool captureError;
  };
  // In these rows 101 goes with a missing or unusable address, 102 with a failed or lost
  // connection and 103 with an end-of-file from the server. A text that matches nothing keeps code
  // 0 but still sets the streaming error. The same known text from a capture or encoding element
  // gives no code, and from the encoding element neither flag.
  const Row rows[] = {
      {"streaming-out-element", "Resource not found.", "gstrtspclientsink.c: No valid RTSP URL was provided", 101,
       true, false},
      {"streaming-out-element", "x", "Failed to connect. (Timeout while waiting for server response)", 102, true,
       false},
      {"streaming-out-element", "x", "Could not receive message. (Received end-of-file)", 103, true, false},
      {"streaming-out-element", "Failed to connect: Host is not set", nullptr, 101, true, false},
      {"streaming-out-element", "Failed to connect: Could not connect", nullptr, 102, true, false},
      {"streaming-out-element", "Failed to write to SRT socket: Connection does not exist", nullptr, 102, true, false},
      // The message is tested after the debug text: its code wins.
      {"streaming-out-element", "Failed to connect: Host is not set",
       "Failed to connect. (Timeout while waiting for server response)", 101, true, false},
      {"streaming-out-element", "Connection refused: Could not connect to 127.0.0.1", "nothing known", 0, true, false},
      {"video-capture-element", "Failed to connect: Host is not set", nullptr, 0, false, true},
      {"video-encoding-element", "Failed to connect: Host is not set", nullptr, 0, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.source) + " / " + row.message);
    RoutedPipeline pipeline;
    hostPlayback("udp://x").addTo(pipeline);
    ASSERT_TRUE(pipeline.build());
    // Only the element's name matters for the routing, so a plain identity element is enough and
    // it is never added to the pipeline.
    GstElement* source = gst_element_factory_make("identity", row.source);
    // A new element has a floating reference. Sinking it makes the test an owner, so the message
    // can take and drop its own reference without destroying the element before the unref at the
    // end of the loop.
    gst_object_ref_sink(source);
    pipeline.handle_gst_pipeline_message(errorFrom(source, row.message, row.debug));
    EXPECT_EQ(pipeline.getTerminationStatus(), row.termination);
    EXPECT_EQ(pipeline.getStreamingError(), row.streamingError);
    EXPECT_EQ(pipeline.getVideoCaptureError(), row.captureError);
    // The pipeline status becomes 2 for every row, including those whose termination code stays 0.
    EXPECT_EQ(pipeline.getPipelineStatus(), 2);
    EXPECT_FALSE(pipeline.isActive());
    EXPECT_EQ(pipeline.getStreamingStatusString(), "error");
    gst_object_unref(source);
  }
}

// A small live test picture, so that the real sinks get data at once.
class SmallLiveVideoSrc : public cCaptureVideoSrc {
 public:
  // A generating source takes the place of the app source, so no thread has to push frames in this
  // test.
  std::string buildCapturePlugin() override { return "videotestsrc is-live=true"; }
  // The text begins with its own link sign and so continues the source element directly. The caps
  // keep the picture small and fix the rate at 30/1, the same value given to the encoder.
  std::string buildVideoConversion() override { return " ! video/x-raw,width=320,height=240,framerate=30/1"; }
};

// The real output sinks failing to reach their server: their errors come from
// "streaming-out-element" and go to the streaming retry policy, which never restarts.
// (Not under TSan: the RTSP sink's own streaming thread takes its locks in both orders.)
class RealSinkRouting : public CaptureAndStreamingPipelineTest {};

TEST_F(RealSinkRouting, ErrorsOfTheOutputSinkGoToTheStreamingPolicy) {
  // The port is picked once and shared by the two closed-port rows, which rely on nothing
  // listening there.
  const std::string closed = std::to_string(::oru::test::freeTcpPort());
  struct Row {
    const char* what;
    std::shared_ptr<cStreamingCfg> streaming;
    int32_t termination;
  };
  // Sets the address directly on an RTSP configuration without going through the factory, so that
  // the malformed "rtsp:/bad" also ends up at this type. The return value is converted to the base
  // pointer that a row stores.
  auto rtsp = [](const std::string& url) {
    auto cfg = std::make_shared<cStreamingRtspCfg>();
    cfg->setDestinationUrl(url);
    return std::shared_ptr<cStreamingCfg>(cfg);
  };
  cStreamingCfgFactory factory;
  const Row rows[] = {
      // "Connection refused: Could not connect to 127.0.0.1: ..." matches no known text.
      {"rtmp2sink, closed port", factory.create("rtmp://127.0.0.1:" + closed + "/live/key"), 0},
      // Debug text "No valid RTSP URL was provided".
      {"rtspclientsink, bad location", rtsp("rtsp:/bad"), 101},
      // Its change to NULL can stay inside the sink's own locks; the stop returns anyway.
      {"rtspclientsink, closed port", rtsp("rtsp://127.0.0.1:" + closed + "/live"), 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto encoding = std::make_shared<cEncodingVideoH264Cfg>();
    encoding->setFramerate(30, 1);
    cAutoAppCaptureAndAppStreamingPipeline pipeline;
    pipeline.showMetricInConsole(false);
    pipeline.addVideoCaptureCfg(std::make_shared<SmallLiveVideoSrc>());
    pipeline.addVideoEncodingCfg(encoding);
    pipeline.addStreamingCfg(row.streaming);
    ASSERT_TRUE(pipeline.build()) << pipeline.getPipelineDescription();
    ASSERT_TRUE(pipeline.start());
    // start() can succeed although the server is out of reach; the error arrives later through the
    // bus. The test therefore polls for status 2 for up to 10 s and reads the other values
    // afterwards.
    EXPECT_TRUE(orutest::waitFor([&] { return pipeline.getPipelineStatus() == 2; }, 10s))
        << pipeline.getPipelineStatus();
    EXPECT_EQ(pipeline.getTerminationStatus(), row.termination);
    EXPECT_TRUE(pipeline.getStreamingError());
    EXPECT_FALSE(pipeline.getVideoCaptureError());
    EXPECT_FALSE(pipeline.isActive());
    EXPECT_EQ(pipeline.getStreamingStatusString(), "error");
    // Measures stop() alone, after the failure. Its own deadline plus 10 s of slack is the limit,
    // so a sink that hangs while shutting down fails the test.
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(pipeline.stop());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, cPipeline::stopDeadline() + 10s);
    EXPECT_FALSE(pipeline.isControlLoopRunning());
  }
}

// computeAlerts is called without a pipeline object and takes all its input from the figures, so
// the limits can be tested exactly and without timing.
TEST_F(CaptureAndStreamingPipelineTest, AlertsAndStreamingStatusFromTheFigures) {
  // A healthy starting point: both branches on, 30 of 30 frames encoded, and both queue positions
  // at 5 s in nanoseconds, which makes the drift 0.
  sStreamingAlertFigures base;
  base.metricsEnabled = true;
  base.videoEnabled = true;
  base.audioEnabled = true;
  base.haveVideoEncoding = true;
  base.targetFramerate = 30.0;
  base.encodedFramesPerSecond = 30.0;
  base.audioEncodingQueuePosition = 5000000000;
  base.videoEncodingQueuePosition = 5000000000;
  base.pipelineStatus = 1;
  struct Row {
    const char* what;
    void (*change)(sStreamingAlertFigures&);
    bool drift, underrun, encoderSlow, network, overflow;
    int32_t status;
  };
  // The rows sit on both sides of the limits. A difference of 200 ms raises nothing while 250 ms
  // does, and 27 of 30 fps, exactly 90 percent, passes while 26.9 does not. Status 1 means running
  // without alerts, 2 running with at least one, 3 pipeline error and 0 not started.
  const Row rows[] = {
      {"all well", [](sStreamingAlertFigures&) {}, false, false, false, false, false, 1},
      {"drift 250 ms", [](sStreamingAlertFigures& f) { f.audioEncodingQueuePosition += 250000000; }, true, false,
       false, false, false, 2},
      {"drift 200 ms", [](sStreamingAlertFigures& f) { f.videoEncodingQueuePosition += 200000000; }, false, false,
       false, false, false, 1},
      {"27 fps", [](sStreamingAlertFigures& f) { f.encodedFramesPerSecond = 27.0; }, false, false, false, false,
       false, 1},
      {"26.9 fps", [](sStreamingAlertFigures& f) { f.encodedFramesPerSecond = 26.9; }, false, true, false, false,
       false, 2},
      {"capture queue full", [](sStreamingAlertFigures& f) { f.videoCaptureQueueFull = true; }, false, false, true,
       false, true, 2},
      {"encoding queue full, audio not", [](sStreamingAlertFigures& f) { f.videoEncodingQueueFull = true; }, false,
       false, false, false, true, 2},
      {"both encoding queues full",
       [](sStreamingAlertFigures& f) {
         // Both encoding queues being full is what points to the network; the video queue alone
         // raises only the overflow alert, as the row before shows.
         f.videoEncodingQueueFull = true;
         f.audioEncodingQueueFull = true;
       },
       false, false, false, true, true, 2},
      {"metrics off: only the overflow",
       [](sStreamingAlertFigures& f) {
         // With metrics off, a rate of 0 fps must not count as an underrun and a full capture
         // queue must not blame the encoder. The overflow alert remains and is enough for status
         // 2.
         f.metricsEnabled = false;
         f.videoCaptureQueueFull = true;
         f.encodedFramesPerSecond = 0;
       },
       false, false, false, false, true, 2},
      {"pipeline in error", [](sStreamingAlertFigures& f) { f.pipelineStatus = 2; }, false, false, false, false,
       false, 3},
      {"pipeline not started", [](sStreamingAlertFigures& f) { f.pipelineStatus = 0; }, false, false, false, false,
       false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row changes a copy, so its change does not reach the rows after it.
    sStreamingAlertFigures f = base;
    row.change(f);
    const sStreamingAlerts a = cCaptureAndStreamingPipeline::computeAlerts(f);
    EXPECT_EQ(a.driftAlert, row.drift);
    EXPECT_EQ(a.framerateUnderrun, row.underrun);
    EXPECT_EQ(a.videoEncoderTooSlow, row.encoderSlow);
    EXPECT_EQ(a.networkTooSlow, row.network);
    EXPECT_EQ(a.bufferOverflowing, row.overflow);
    EXPECT_EQ(a.streamingStatus, row.status);
  }
}

// A snapshot pipeline: v210 frames pushed every 10 ms, one JPEG out.
class SnapshotPipeline : public CaptureAndStreamingPipelineTest {
 protected:
  // Leaves the pipeline built but not started. The snapshot output is added last on purpose, which
  // gives the variant without the capture queue.
  void SetUp() override {
    auto source = testsupport::hostVideoSource();
    source->setResolution(320, 240);
    mPipeline.addVideoCaptureCfg(source);
    mPipeline.addVideoEncodingCfg(std::make_shared<cEncodingVideoJpegCfg>());
    mPipeline.addStreamingCfg(std::make_shared<cStreamingAppCfg>());
    ASSERT_TRUE(mPipeline.build());
    ASSERT_NE(mPipeline.getVideoAppSrc(), nullptr);
    // The frame size is taken from GStreamer because v210 pads its lines: 320 pixels are rounded
    // up to 336, which takes 896 bytes, so a frame has 896 * 240 = 215040 bytes. Plain width
    // arithmetic would give buffers that are too small.
    GstVideoInfo info;
    gst_video_info_set_format(&info, GST_VIDEO_FORMAT_v210, 320, 240);
    mFrameSize = GST_VIDEO_INFO_SIZE(&info);
  }
  // The pusher goes first, since its thread keeps using the pipeline's app source until it is
  // joined.
  void TearDown() override {
    stopPusher();
    mPipeline.stop();
  }
  // Must not be called while a pusher is running: assigning to a thread object that is still
  // joinable ends the process. The flag is set before the thread is created, or the loop could see
  // false and leave at once.
  void startPusher() {
    mPushing = true;
    mPusher = std::thread([this] {
      GstClockTime pts = 0;
      while (mPushing) {
        GstBuffer* b = gst_buffer_new_allocate(nullptr, mFrameSize, nullptr);
        gst_buffer_memset(b, 0, 0x40, mFrameSize);
        GST_BUFFER_PTS(b) = pts;
        GST_BUFFER_DURATION(b) = GST_SECOND / 30;
        // Timestamps advance by 33333333 ns per frame while the loop sleeps only 10 ms, so the
        // stream time runs about three times faster than the clock.
        pts += GST_SECOND / 30;
        // The app source takes ownership of the buffer, so there is no unref. The result is
        // ignored, which lets the pusher start before the pipeline runs: buffers refused until
        // then are simply dropped.
        gst_app_src_push_buffer(GST_APP_SRC(mPipeline.getVideoAppSrc()), b);
        std::this_thread::sleep_for(10ms);
      }
    });
  }
  // May be called repeatedly or without a pusher, as the joinable check covers both; a test that
  // stops it early is followed by the call in TearDown. The join waits for the current round to
  // end.
  void stopPusher() {
    mPushing = false;
    if (mPusher.joinable()) mPusher.join();
  }

  cAutoAppCaptureAndAppStreamingPipeline mPipeline;
  std::thread mPusher;
  // Written by the test thread and read by the pusher thread, hence atomic.
  std::atomic<bool> mPushing{false};
  gsize mFrameSize = 0;
};

TEST_F(SnapshotPipeline, RawSampleIsTheBase64OfOneJpegAndThePipelineStops) {
  startPusher();
  unsigned long size = 0;
  // The pipeline has only been built here, so the call itself starts it, waits for a picture and,
  // with true as second argument, stops it again.
  const std::string text = mPipeline.getAppSinkSampleRaw(size, true);
  ASSERT_FALSE(text.empty());
  gsize length = 0;
  guchar* jpeg = g_base64_decode(text.c_str(), &length);
  // Guards the two reads below, which look for FF D8, the marker that opens every JPEG.
  ASSERT_GE(length, 2u);
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);
  // The reported size counts the JPEG bytes, not the characters of the longer Base64 text.
  EXPECT_EQ(size, length);
  g_free(jpeg);
  EXPECT_FALSE(mPipeline.isControlLoopRunning());
  EXPECT_EQ(mPipeline.getPipelineStatus(), 0);
}

// Repeats the race between start() and a sample request that comes before the pipeline is playing.
// Twenty rounds give different timings a chance to occur.
TEST_F(SnapshotPipeline, StartedButNotYetPlayingStartsNoSecondControlThread) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(mPipeline.build());
    // Taken before start(), so a loop left over from this round raises the later count above it.
    // The check allows a lower count, as only growth matters.
    const int before = cPipeline::liveControlLoopCount();
    startPusher();
    // There is deliberately no wait for the playing state: the next call has to cope with a start
    // that is still in progress.
    mPipeline.start();
    unsigned long size = 0;
    const std::string text = mPipeline.getAppSinkSampleRaw(size, true);
    // Has to happen before the next round, whose build() replaces the app source the pusher is
    // using.
    stopPusher();
    EXPECT_FALSE(text.empty());
    EXPECT_LE(cPipeline::liveControlLoopCount(), before);
  }
}

TEST_F(SnapshotPipeline, ShortTimeoutGivesUpAtOnceAndStops) {
  // The call starts and stops a real pipeline around its 50 ms wait; an instrumented
  // build on a busy machine needs more for that, still well below the 2 s default wait.
  constexpr auto kBound = orutest::boundForBuild(1s, 1800ms);
  const auto t0 = std::chrono::steady_clock::now();
  // No pusher runs in this test, so no frame can arrive and the 50 ms wait has to run out with a
  // null result.
  GstBuffer* buffer = mPipeline.getAppSinkSample(true, 50);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, kBound);
  EXPECT_FALSE(mPipeline.isControlLoopRunning());
}

TEST_F(SnapshotPipeline, RepeatedPreviewsAreBounded) {
  startPusher();
  mPipeline.start();
  // Waits for status 1 first, so that start-up time does not count towards the measured calls.
  ASSERT_TRUE(orutest::waitFor([&] { return mPipeline.getPipelineStatus() == 1; }, 5s));
  // Each call waits at most its 200 ms, far from the 2 s default wait.
  constexpr auto kBound = orutest::boundForBuild(1s, 1800ms);
  for (int i = 0; i < 50; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    // With false the pipeline keeps running between calls, so all 50 requests use the same run.
    GstBuffer* buffer = mPipeline.getAppSinkSample(false, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, kBound);
    // A null buffer is accepted here, since only the duration is under test. A returned buffer
    // belongs to the caller and has to be released in each round.
    if (buffer) gst_buffer_unref(buffer);
  }
}

}  // namespace
}  // namespace qarn::oru
