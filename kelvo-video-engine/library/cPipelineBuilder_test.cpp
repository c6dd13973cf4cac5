// The pipeline builders: the settings they supply, the descriptions they lead to, and one
// real snapshot over the fake desktop backend.
#include "cPipelineBuilder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "InstrumentedBuild.h"
#include "OruGstStaticPlugins.h"
#include "oru/desktop/testing/backend_fake.h"
#include "cCaptureAudioAppSrc.h"
#include "cCaptureVideoWindowCaptureSCKSrc.h"
#include "cEncodingAudioAacCfg.h"
#include "cEncodingVideoH264Cfg.h"
#include "cEncodingVideoJpegCfg.h"
#include "cStreamingAppCfg.h"
#include "cStreamingCfgFactory.h"
#include "cStreamingFakeCfg.h"
#include "cWindowCaptureAndSnapshotPipelineBuilder.h"
#include "cWindowCaptureAndStreamingPipelineBuilder.h"
#include "oru/os/oru_os.h"
#include "testsupport/JpegCheck.h"

using namespace qarn::oru;
using namespace std::chrono_literals;
namespace fake = oru::desktop::fake;

namespace {

const char* const kSnapshot42 =
    "orusckvideosrc captured-window-id=\"42\" framerate=30/1 show-cursor=0 name=video-capture-element ! identity "
    "name=video-capture-identity ! videoconvert ! videoscale n-threads=4 add-borders=true ! queue max-size-buffers=1 ! "
    "queue ! videorate drop-only=0 name=video-rate-element ! video/x-raw, format=I420, pixel-aspect-ratio=1/1 ! "
    "jpegenc snapshot=true quality=50 name=video-encoding-element ! identity name=video-encoding-identity-out ! "
    "appsink max-buffers=1 emit-signals=true wait-on-eos=false sync=false name=streaming-out-element";

const char* const kStreaming42Prefix =
    "orusckvideosrc captured-window-id=\"42\" framerate=30/1 show-cursor=1 name=video-capture-element ! identity "
    "name=video-capture-identity ! videoconvert ! queue max-size-buffers=3 max-size-bytes=0 leaky=downstream "
    "name=video-capture-queue-out ! videoscale n-threads=4 add-borders=true ! queue max-size-buffers=1 ! queue ! "
    "videorate drop-only=0 name=video-rate-element ! video/x-raw,pixel-aspect-ratio=1/1,framerate=30/1 ! vtenc_h264 "
    "max-keyframe-interval=30 bitrate=5000 realtime=true allow-frame-reordering=false name=video-encoding-element ! "
    "h264parse config-interval=-1 ! identity name=video-encoding-identity-out ! queue max-size-buffers=3 "
    "max-size-bytes=0 leaky=no name=video-encoding-queue-out ! ";

class PipelineBuilders : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { oru_gst_init_static_plugins(); }
  void SetUp() override {
    mBackend = std::make_shared<fake::FakeBackend>();  // window 42 "Preview", this process, 640 x 360
    oru::desktop::testing::install(mBackend);
    oru::os::testing::captureSystemLog([](const std::string&) {});
  }
  void TearDown() override {
    oru::os::testing::captureSystemLog(nullptr);
    oru::desktop::testing::reset();
  }
  static std::shared_ptr<cCaptureVideoWindowCaptureSCKSrc> sckOf(
      const std::shared_ptr<cAutoAppCaptureAndAppStreamingPipeline>& pipeline) {
    return std::dynamic_pointer_cast<cCaptureVideoWindowCaptureSCKSrc>(pipeline->getVideoCaptureCfg());
  }
  std::shared_ptr<fake::FakeBackend> mBackend;
};

TEST_F(PipelineBuilders, SnapshotBuilderSuppliesSourceJpegAndAppSink) {
  // The builder's cursor argument never shows the cursor.
  for (int showCursor : {1, 0}) {
    SCOPED_TRACE(showCursor);
    auto pipeline = cWindowCaptureAndSnapshotPipelineBuilder(42, showCursor).make();
    ASSERT_NE(pipeline, nullptr);
    EXPECT_EQ(pipeline->getPipelineDescription(), kSnapshot42);
    auto source = sckOf(pipeline);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->getWindowValue(), "42");
    EXPECT_FALSE(source->getCaptureMouseCursor());
    EXPECT_NE(std::dynamic_pointer_cast<cEncodingVideoJpegCfg>(pipeline->getVideoEncodingCfg()), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<cStreamingAppCfg>(pipeline->getStreamingCfg()), nullptr);
    EXPECT_EQ(pipeline->getAudioCaptureCfg(), nullptr);
    EXPECT_EQ(pipeline->getAudioEncodingCfg(), nullptr);
    EXPECT_EQ(pipeline->getPipelineStatus(), 0);
    EXPECT_FALSE(pipeline->isControlLoopRunning());
  }
}

TEST_F(PipelineBuilders, SnapshotOfANegativeIdWritesItSigned) {
  auto pipeline = cWindowCaptureAndSnapshotPipelineBuilder(-1, 1).make();
  EXPECT_EQ(pipeline->getPipelineDescription().rfind("orusckvideosrc captured-window-id=\"-1\" framerate=30/1 show-cursor=0 ", 0),
            0u)
      << pipeline->getPipelineDescription();
}

TEST_F(PipelineBuilders, StreamingBuilderSuppliesTheWindowSourceAndH264) {
  auto streaming = cStreamingCfgFactory().create("discard://nowhere");
  auto pipeline = cWindowCaptureAndStreamingPipelineBuilder(42, 1).make(nullptr, nullptr, streaming);
  ASSERT_NE(pipeline, nullptr);
  const std::string description = pipeline->getPipelineDescription();
  EXPECT_EQ(description.rfind(kStreaming42Prefix, 0), 0u) << description;
  EXPECT_GT(description.size(), std::string(kStreaming42Prefix).size());
  EXPECT_EQ(pipeline->getStreamingCfg(), streaming);
  EXPECT_NE(std::dynamic_pointer_cast<cEncodingVideoH264Cfg>(pipeline->getVideoEncodingCfg()), nullptr);
  EXPECT_EQ(pipeline->getPipelineStatus(), 0);

  // The caller's audio and streaming objects are kept as they are.
  auto audio = std::make_shared<cCaptureAudioAppSrc>();
  auto audioEncoding = std::make_shared<cEncodingAudioAacCfg>();
  auto other = cStreamingCfgFactory().create("discard://nowhere");
  auto withAudio = cWindowCaptureAndStreamingPipelineBuilder(42, 0).make(audio, audioEncoding, other);
  EXPECT_EQ(withAudio->getAudioCaptureCfg(), audio);
  EXPECT_EQ(withAudio->getAudioEncodingCfg(), audioEncoding);
  EXPECT_EQ(withAudio->getStreamingCfg(), other);
  auto source = sckOf(withAudio);
  ASSERT_NE(source, nullptr);
  EXPECT_FALSE(source->getCaptureMouseCursor());
  EXPECT_NE(withAudio->getPipelineDescription().find("show-cursor=0 name=video-capture-element"), std::string::npos);
}

TEST_F(PipelineBuilders, CallersSettingsAreNeverReplaced) {
  auto source = std::make_shared<cCaptureVideoWindowCaptureSCKSrc>(int64_t{7});
  source->setCaptureMouseCursor(true);
  auto h264 = std::make_shared<cEncodingVideoH264Cfg>();
  auto pipeline = cWindowCaptureAndSnapshotPipelineBuilder(42, 0).make(source, h264, nullptr, nullptr, nullptr);
  EXPECT_EQ(pipeline->getVideoCaptureCfg(), source);
  EXPECT_EQ(pipeline->getVideoEncodingCfg(), h264);
  EXPECT_NE(std::dynamic_pointer_cast<cStreamingAppCfg>(pipeline->getStreamingCfg()), nullptr);
  const std::string description = pipeline->getPipelineDescription();
  EXPECT_NE(description.find("captured-window-id=\"7\" framerate=30/1 show-cursor=1 "), std::string::npos)
      << description;
  // The snapshot output drops the output queues of the source and the encoder.
  EXPECT_EQ(description.find("video-capture-queue-out"), std::string::npos) << description;
  EXPECT_EQ(description.find("video-encoding-queue-out"), std::string::npos) << description;
  EXPECT_NE(description.find("vtenc_h264"), std::string::npos) << description;

  // The streaming builder's five-argument make keeps a caller's source too.
  auto kept = cWindowCaptureAndStreamingPipelineBuilder(42, 0).make(source, nullptr, nullptr, nullptr,
                                                                   cStreamingCfgFactory().create("discard://"));
  EXPECT_EQ(kept->getVideoCaptureCfg(), source);
}

TEST_F(PipelineBuilders, FailedBuildsStillGiveAPipelineThatAnswersAtOnce) {
  auto h264 = std::make_shared<cEncodingVideoH264Cfg>();
  h264->setPreferredProcessingUnit(static_cast<eProcessingUnit>(5));  // no encoder: empty fragment
  auto unparsable = cWindowCaptureAndSnapshotPipelineBuilder(42, 1).make(nullptr, h264, nullptr, nullptr, nullptr);
  auto noOutput = cWindowCaptureAndStreamingPipelineBuilder(42, 1).make(nullptr, nullptr, nullptr);
  for (const auto& pipeline : {unparsable, noOutput}) {
    ASSERT_NE(pipeline, nullptr);
    EXPECT_EQ(pipeline->getTerminationStatus(), 2);
    const auto t0 = std::chrono::steady_clock::now();
    unsigned long size = 77;
    EXPECT_EQ(pipeline->getAppSinkSampleRaw(size, true), "");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 500ms);
    EXPECT_EQ(size, 77u);
    EXPECT_FALSE(pipeline->isControlLoopRunning());
  }
  EXPECT_NE(unparsable->getPipelineDescription(), "");
  EXPECT_EQ(noOutput->getPipelineDescription(), "");  // nothing was handed to the parser
}

TEST_F(PipelineBuilders, OneRealSnapshotOfTheFakeWindow) {
  auto pipeline = cWindowCaptureAndSnapshotPipelineBuilder(42, 1).make();
  unsigned long size = 0;
  // The call waits its own 2 s for the picture; the first start of a real pipeline in an
  // instrumented build on a busy machine can take longer, so it may ask again.
  std::string text;
  for (int attempt = 0; attempt < (orutest::kInstrumentedBuild ? 3 : 1) && text.empty(); ++attempt) {
    text = pipeline->getAppSinkSampleRaw(size, true);
  }
  ASSERT_FALSE(text.empty());
  auto jpeg = testsupport::decodeBase64Jpeg(text);
  ASSERT_TRUE(jpeg.isJpeg());
  EXPECT_EQ(size, jpeg.bytes.size());
  EXPECT_EQ(jpeg.width, 640);
  EXPECT_EQ(jpeg.height, 360);
  // The saturated fake colour loses up to about 25 per channel through 4:2:0 JPEG.
  EXPECT_TRUE(testsupport::nearColour(jpeg.centre(), fake::colourOf(42), 32));
  EXPECT_FALSE(pipeline->isControlLoopRunning());
}

}  // namespace
