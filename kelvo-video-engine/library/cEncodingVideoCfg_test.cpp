/*
 * Compares the pipeline text that the H.264, raw and JPEG video encoding settings build with exact
 * expected strings, and checks the decisions behind that text. The fragment table joins shared
 * pieces in pipeline order: scaling, rate conversion, caps, encoder, identity, output queue. Each
 * row makes a fresh configuration, changes a few settings and builds it twice. Further tables
 * cover the choice of encoder, the GOP size, the clamping of the maximum resolution and the
 * shrinking of large captures. The work is on strings and numbers, but the resolution tests also
 * change an environment variable of the whole process, which has to be cleared again for the tests
 * that follow.
 */
#include "cEncodingVideoCfg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cCaptureVideoAppSrc.h"
#include "cEncodingVideoH264Cfg.h"
#include "cEncodingVideoJpegCfg.h"
#include "cEncodingVideoRawCfg.h"
#include "testsupport/ParamName.h"
#include "testsupport/SinkCapture.h"

using namespace qarn::oru;
using qarn::oru::testsupport::paramNumber;
using qarn::oru::testsupport::SinkCapture;

namespace {

// This limiter stands in front only when scaling is allowed, a maximum is set and no full size was
// chosen. H264Sized and H264NoScaling drop it for a fixed size and a switched-off flag, Raw
// because its maximum is 0 x 0.
const char kScale[] = "oruvideoscale n-threads=4 max-width=3840 max-height=2160 ! ";
const char kHead[] = "videoscale n-threads=4 add-borders=true ! queue max-size-buffers=1";
const char kRate[] = " ! queue ! videorate drop-only=0 name=video-rate-element";
const char kCaps[] = " ! video/x-raw,pixel-aspect-ratio=1/1,framerate=30/1";
// The keyframe interval is the GOP size, here 30 for 30/1, and the bitrate stays in kbit/s. The
// openh264enc text below takes the same default in bit/s, as 5000000.
const char kVt[] =
    " ! vtenc_h264 max-keyframe-interval=30 bitrate=5000 realtime=true allow-frame-reordering=false "
    "name=video-encoding-element ! h264parse config-interval=-1";
const char kIdentity[] = " ! identity name=video-encoding-identity-out";
const char kQueue[] = " ! queue max-size-buffers=3 max-size-bytes=0 leaky=no name=video-encoding-queue-out";

// Two char arrays cannot be joined with +, so each expected text needs a std::string among its
// first two operands; the pieces after it are then appended from left to right.
std::string s(const char* text) { return text; }

// Makes the testing variable present for one scope, then restores the environment.
class ScopedIgnoreMaxResolution {
 public:
  // The last argument makes setenv replace a value that is already there, so the scope holds the
  // given text whatever the environment had before.
  explicit ScopedIgnoreMaxResolution(const char* value) { setenv(kName, value, 1); }
  ~ScopedIgnoreMaxResolution() { unsetenv(kName); }

 private:
  // Has to equal the name that ignoreMaxResolution reads; with any other spelling the clamp would
  // stay on inside the scope.
  static constexpr const char* kName = "ORU_TESTING_IGNORE_MAX_RESOLUTION";
};

// ---- Whole video encoding fragments ----

struct FragmentCase {
  // The configuration is stored as a function and not as an object, so it is made while its test
  // runs and no two tests share one.
  const char* name;
  std::function<std::unique_ptr<cEncodingVideoCfg>()> make;
  std::string expected;
};
// gtest finds this function by argument type and prints the row's name in a failure; without it,
// the row would appear as raw bytes.
void PrintTo(const FragmentCase& c, std::ostream* os) { *os << c.name; }
class VideoEncodingFragment : public ::testing::TestWithParam<FragmentCase> {};

TEST_P(VideoEncodingFragment, IsExact) {
  std::unique_ptr<cEncodingVideoCfg> encoding = GetParam().make();
  EXPECT_EQ(encoding->build(), GetParam().expected);
  // Building also records the encoder implementation and the plugin name in the object. The second
  // call shows that this stored state does not leak into the text or add to it.
  EXPECT_EQ(encoding->build(), GetParam().expected) << "a second build gives the same text";
}

std::function<std::unique_ptr<cEncodingVideoCfg>()> h264(
    const std::function<void(cEncodingVideoH264Cfg&)>& configure = {}) {
  // configure is captured by copy because the reference may be bound to a temporary that is gone
  // before the test calls the lambda. The check in the lambda is for the default argument: calling
  // an empty std::function throws.
  return [configure] {
    auto encoding = std::make_unique<cEncodingVideoH264Cfg>();
    if (configure) configure(*encoding);
    return std::unique_ptr<cEncodingVideoCfg>(std::move(encoding));
  };
}

const char kOpenH264Default[] =
    " ! openh264enc bitrate=5000000 gop-size=30 complexity=0 rate-control=bitrate slice-mode=n-slices "
    "multi-thread=4 num-slices=4 name=video-encoding-element ! h264parse config-interval=-1";

// Most rows change one setting, so the piece that differs from H264Defaults shows its effect.
// H264NoFramerate passes 25/0, which is stored as 0/0: the caps lose their framerate and the
// keyframe interval falls back to 30. H264NtscRate has 60000/1001, about 59.94, which gives an
// interval of 60. The two JPEG rows end at the identity, without an output queue, and their caps
// carry no framerate.
INSTANTIATE_TEST_SUITE_P(
    Table, VideoEncodingFragment,
    ::testing::Values(
        FragmentCase{"H264Defaults", h264(), s(kScale) + kHead + kRate + kCaps + kVt + kIdentity + kQueue},
        FragmentCase{"H264NoScaling", h264([](cEncodingVideoH264Cfg& e) { e.setCanLimitScale(false); }),
                     s(kHead) + kRate + kCaps + kVt + kIdentity + kQueue},
        FragmentCase{"H264Sized", h264([](cEncodingVideoH264Cfg& e) { e.setResolution(1280, 720); }),
                     s(kHead) + kRate + " ! video/x-raw,pixel-aspect-ratio=1/1,width=1280,height=720,framerate=30/1" +
                         kVt + kIdentity + kQueue},
        FragmentCase{"H264RateOff", h264([](cEncodingVideoH264Cfg& e) { e.setVideoRateEnabled(false); }),
                     s(kScale) + kHead + kCaps + kVt + kIdentity + kQueue},
        FragmentCase{"H264DropOnly", h264([](cEncodingVideoH264Cfg& e) { e.setFrameDropOnly(true); }),
                     s(kScale) + kHead + " ! queue ! videorate drop-only=1 name=video-rate-element" + kCaps + kVt +
                         kIdentity + kQueue},
        FragmentCase{"H264NoFramerate", h264([](cEncodingVideoH264Cfg& e) { e.setFramerate(25, 0); }),
                     s(kScale) + kHead + kRate + " ! video/x-raw,pixel-aspect-ratio=1/1" + kVt + kIdentity + kQueue},
        FragmentCase{"H264NtscRate", h264([](cEncodingVideoH264Cfg& e) { e.setFramerate(60000, 1001); }),
                     s(kScale) + kHead + kRate + " ! video/x-raw,pixel-aspect-ratio=1/1,framerate=60000/1001" +
                         " ! vtenc_h264 max-keyframe-interval=60 bitrate=5000 realtime=true "
                         "allow-frame-reordering=false name=video-encoding-element ! h264parse config-interval=-1" +
                         kIdentity + kQueue},
        FragmentCase{"H264NoQueue", h264([](cEncodingVideoH264Cfg& e) { e.setHaveQueue(false); }),
                     s(kScale) + kHead + kRate + kCaps + kVt + kIdentity},
        FragmentCase{"H264QueueSettings",
                     h264([](cEncodingVideoH264Cfg& e) {
                       // The size and the leaky setting reach only the output queue at the end;
                       // the one-buffer queue after videoscale is fixed text.
                       e.setQueueSize(1);
                       e.setQueueLeaky("downstream");
                     }),
                     s(kScale) + kHead + kRate + kCaps + kVt + kIdentity +
                         " ! queue max-size-buffers=1 max-size-bytes=0 leaky=downstream name=video-encoding-queue-out"},
        FragmentCase{"H264OpenH264",
                     h264([](cEncodingVideoH264Cfg& e) { e.setPreferredProcessingUnit(eProcessingUnitCpu); }),
                     s(kScale) + kHead + kRate + kCaps + kOpenH264Default + kIdentity + kQueue},
        FragmentCase{"H264OpenH264NoSlicesNoThreads",
                     h264([](cEncodingVideoH264Cfg& e) {
                       e.setPreferredEncoder(eH264EncoderOpenH264);
                       // Zero slices switches slice-mode to auto and leaves num-slices out, while
                       // zero threads still gives multi-thread=4. The bitrate of 2500 kbit/s is
                       // written as 2500000.
                       e.setNumSlices(0);
                       e.setNumThreadsVideoEncoding(0);
                       e.setBitrate(2500);
                     }),
                     s(kScale) + kHead + kRate + kCaps +
                         " ! openh264enc bitrate=2500000 gop-size=30 complexity=0 rate-control=bitrate "
                         "slice-mode=auto multi-thread=4 name=video-encoding-element ! h264parse config-interval=-1" +
                         kIdentity + kQueue},
        FragmentCase{"H264Gpu", h264([](cEncodingVideoH264Cfg& e) { e.setPreferredProcessingUnit(eProcessingUnitGpu); }),
                     s(kScale) + kHead + kRate + kCaps +
                         " ! vtenc_h264_hw max-keyframe-interval=30 bitrate=5000 realtime=true "
                         "allow-frame-reordering=false name=video-encoding-element ! h264parse config-interval=-1" +
                         kIdentity + kQueue},
        FragmentCase{"H264UnknownUnit",
                     h264([](cEncodingVideoH264Cfg& e) {
                       // The enum has int32_t as its fixed underlying type, so it can hold 5
                       // although no enumerator has that value. No encoder text results, and then
                       // the whole fragment is empty instead of lacking just the encoder.
                       e.setPreferredProcessingUnit(static_cast<eProcessingUnit>(5));
                     }),
                     ""},
        FragmentCase{"Raw", [] { return std::unique_ptr<cEncodingVideoCfg>(new cEncodingVideoRawCfg()); },
                     s(kHead) + kRate + kCaps + " ! identity name=video-encoding-element" + kIdentity + kQueue},
        FragmentCase{"RawLimited",
                     [] {
                       auto raw = std::make_unique<cEncodingVideoRawCfg>();
                       // The H.264 settings would cut the same call down to 3840 x 2160.
                       raw->setMaxResolution(7680, 4320);  // the base keeps any value
                       return std::unique_ptr<cEncodingVideoCfg>(std::move(raw));
                     },
                     "oruvideoscale n-threads=4 max-width=7680 max-height=4320 ! " + s(kHead) + kRate + kCaps +
                         " ! identity name=video-encoding-element" + kIdentity + kQueue},
        FragmentCase{"Jpeg", [] { return std::unique_ptr<cEncodingVideoCfg>(new cEncodingVideoJpegCfg()); },
                     s(kHead) + kRate +
                         " ! video/x-raw, format=I420, pixel-aspect-ratio=1/1 ! jpegenc snapshot=true quality=50 "
                         "name=video-encoding-element" +
                         kIdentity},
        FragmentCase{"JpegLimited",
                     [] {
                       auto jpeg = std::make_unique<cEncodingVideoJpegCfg>();
                       // One non-zero side is enough to bring in the limiter, and the zero side is
                       // written as it stands. The size 0 x 480 is not a full one, so it does not
                       // remove the limiter, and the JPEG caps do not mention it.
                       jpeg->setMaxResolution(640, 0);
                       jpeg->setResolution(0, 480);
                       return std::unique_ptr<cEncodingVideoCfg>(std::move(jpeg));
                     },
                     "oruvideoscale n-threads=4 max-width=640 max-height=0 ! " + s(kHead) + kRate +
                         " ! video/x-raw, format=I420, pixel-aspect-ratio=1/1 ! jpegenc snapshot=true quality=50 "
                         "name=video-encoding-element" +
                         kIdentity}));

TEST(VideoEncoding, EmptyEncoderSaysSo) {
  cEncodingVideoH264Cfg encoding;
  encoding.setPreferredProcessingUnit(static_cast<eProcessingUnit>(5));
  SinkCapture capture;
  EXPECT_EQ(encoding.build(), "");
  // The order matters: the encoder step reports its own failure first, then build reports that it
  // got no encoder text.
  EXPECT_EQ(capture.diagnostics(), (std::vector<std::string>{"Unexpected error during the creation of H.264 video encoder",
                                                             "Impossible to create the video encoder: plugin build failed"}));
}

// ---- Defaults and metric records ----

TEST(VideoEncoding, Defaults) {
  cEncodingVideoH264Cfg h264;
  EXPECT_EQ(h264.getVideoFramerateNum(), 30u);
  EXPECT_EQ(h264.getFramerateDenom(), 1u);
  EXPECT_EQ(h264.getVideoWidth(), 0u);
  EXPECT_EQ(h264.getVideoHeight(), 0u);
  // The base class starts with a maximum of 0 x 0; the H.264 settings raise it to 3840 x 2160,
  // which is why the limiter shows up in their default fragment but not in the raw one.
  EXPECT_EQ(h264.getVideoMaxWidth(), 3840u);
  EXPECT_EQ(h264.getVideoMaxHeight(), 2160u);
  EXPECT_EQ(h264.getBitrate(), 5000u);
  EXPECT_TRUE(h264.isVideoRateEnabled());
  EXPECT_FALSE(h264.getFrameDropOnly());
  EXPECT_EQ(h264.getPreferredProcessingUnit(), eProcessingUnitAuto);
  EXPECT_TRUE(h264.getCanLimitScale());
  EXPECT_EQ(h264.getVideoCodec(), "h264");
  EXPECT_TRUE(h264.isAvailable());
  EXPECT_DOUBLE_EQ(h264.getVideoFramerateDecimal(), 30.0);
  // The metric records refer to elements by name, so these names must stay equal to the name=
  // values in the fragment. A rename on one side only would leave the record pointing at no
  // element.
  EXPECT_EQ(h264.getQueueMetric()->getGstElementName(), "video-encoding-queue-out");
  EXPECT_EQ(static_cast<int>(h264.getQueueMetric()->getMetricType()), 0);
  EXPECT_EQ(h264.getIdentityMetric()->getGstElementName(), "video-encoding-identity-out");
  EXPECT_EQ(static_cast<int>(h264.getIdentityMetric()->getMetricType()), 8);
  EXPECT_EQ(h264.getVideoRateMetricConfig()->getGstElementName(), "video-rate-element");
  EXPECT_EQ(static_cast<int>(h264.getVideoRateMetricConfig()->getMetricType()), 4);

  cEncodingVideoRawCfg raw;
  EXPECT_EQ(raw.getVideoCodec(), "raw");
  EXPECT_EQ(raw.getVideoMaxWidth(), 0u);
  EXPECT_TRUE(raw.PixelFormatsSupported().empty());
  cEncodingVideoJpegCfg jpeg;
  EXPECT_EQ(jpeg.getVideoCodec(), "jpeg");
  EXPECT_EQ(jpeg.getVideoWidth(), 0u);
  // Only the height is preset for JPEG. With width 0 the size is incomplete, and neither value
  // appears in the JPEG fragment.
  EXPECT_EQ(jpeg.getVideoHeight(), 360u);
  EXPECT_EQ(jpeg.getGstVideoCaps(), "");
  EXPECT_EQ(jpeg.PixelFormatsSupported(), std::vector<std::string>{"420"});
}

// The encoder is chosen during build, so both getters are empty before it and afterwards describe
// the latest build, not the current settings. That is why each change is followed by another
// build. In the last step the unit is still the GPU, yet the explicit OpenH264 preference wins.
TEST(VideoEncoding, ImplementationKnownOnlyAfterBuild) {
  cEncodingVideoH264Cfg h264;
  EXPECT_EQ(h264.getVideoEncoderImplementation(), "");
  EXPECT_EQ(h264.getPluginName(), "");
  h264.build();
  EXPECT_EQ(h264.getVideoEncoderImplementation(), "videotoolbox");
  EXPECT_EQ(h264.getPluginName(), "vtenc_h264");
  h264.setPreferredProcessingUnit(eProcessingUnitGpu);
  h264.build();
  EXPECT_EQ(h264.getPluginName(), "vtenc_h264_hw");
  h264.setPreferredEncoder(eH264EncoderOpenH264);
  h264.build();
  EXPECT_EQ(h264.getVideoEncoderImplementation(), "openh264");
  EXPECT_EQ(h264.getPluginName(), "openh264enc");
  cEncodingVideoRawCfg raw;
  raw.build();
  EXPECT_EQ(raw.getVideoEncoderImplementation(), "");
}

TEST(VideoEncoding, FramerateAndDecimal) {
  cEncodingVideoRawCfg raw;
  // A zero on either side stores 0/0 and still returns true, so the result does not tell that the
  // rate was dropped. The decimal value is then 0.0 and not the outcome of a division by zero.
  EXPECT_TRUE(raw.setFramerate(0, 1));
  EXPECT_EQ(raw.getVideoFramerateNum(), 0u);
  EXPECT_EQ(raw.getFramerateDenom(), 0u);
  EXPECT_DOUBLE_EQ(raw.getVideoFramerateDecimal(), 0.0);
  EXPECT_TRUE(raw.setFramerate(30000, 1001));
  EXPECT_DOUBLE_EQ(raw.getVideoFramerateDecimal(), 30000.0 / 1001.0);
}

TEST(VideoEncoding, PixelFormat) {
  cEncodingVideoH264Cfg h264;
  EXPECT_EQ(h264.PixelFormatsSupported(), std::vector<std::string>{"420"});
  EXPECT_TRUE(h264.setPixelFormat("420"));
  EXPECT_FALSE(h264.setPixelFormat("422"));
  EXPECT_TRUE(h264.setPixelFormat(""));
  cEncodingVideoRawCfg raw;
  // The raw settings list no formats, so each non-empty text is refused; the empty text would
  // still be accepted.
  EXPECT_FALSE(raw.setPixelFormat("420"));
}

// ---- Encoder choice ----

struct EncoderCase {
  // Plain ints let the table hold values outside the enums, such as unit 5 or -1. For the result,
  // 1 is OpenH264 and 2 is VideoToolbox.
  int unit, preferred, result;
  bool gpuLine;
};
void PrintTo(const EncoderCase& c, std::ostream* os) {
  *os << "unit " << c.unit << ", preferred " << c.preferred << ", encoder " << c.result
      << (c.gpuLine ? ", with the GPU line" : "");
}
class H264EncoderChoice : public ::testing::TestWithParam<EncoderCase> {};
TEST_P(H264EncoderChoice, FollowsUnitAndPreference) {
  const EncoderCase& c = GetParam();
  cEncodingVideoH264Cfg h264;
  h264.setPreferredProcessingUnit(static_cast<eProcessingUnit>(c.unit));
  EXPECT_TRUE(h264.setPreferredEncoder(static_cast<eH264Encoder>(c.preferred)));
  SinkCapture capture;
  EXPECT_EQ(static_cast<int>(h264.getEncoder()), c.result);
  const auto lines = capture.diagnostics();
  // Only the GPU unit together with the OpenH264 preference contradicts itself: the preference
  // wins and one line reports the ignored unit. In the other rows the choice must stay silent.
  if (c.gpuLine) {
    EXPECT_EQ(lines, std::vector<std::string>{
                         "Preferred H.264 video encoder is [openh264]; Ignoring the preferred processing unit [GPU]."});
  } else {
    EXPECT_TRUE(lines.empty());
  }
}
// With a known unit, a preference of 1 or 2 decides; preference 0 leaves it to the unit, so the
// CPU gives 1 and the other two give 2. An unknown unit comes back as the result itself, even
// against a preference: unit 5 with preference 2 gives 5, which is no available encoder, and the
// build then fails.
INSTANTIATE_TEST_SUITE_P(
    Table, H264EncoderChoice,
    ::testing::Values(EncoderCase{0, 0, 2, false}, EncoderCase{0, 2, 2, false}, EncoderCase{0, 1, 1, false},
                      EncoderCase{1, 2, 2, false}, EncoderCase{1, 0, 1, false}, EncoderCase{1, 1, 1, false},
                      EncoderCase{2, 0, 2, false}, EncoderCase{2, 2, 2, false}, EncoderCase{2, 1, 1, true},
                      EncoderCase{5, 2, 5, false}, EncoderCase{-1, 0, -1, false}),
    [](const auto& info) {
      // gtest allows only letters, digits and underscores in these names, so the minus sign of -1
      // cannot go in directly.
      return "Unit" + paramNumber(info.param.unit) + "_Preferred" + paramNumber(info.param.preferred);
    });

TEST(H264Encoder, AvailableKinds) {
  for (int value : {0, 1, 2}) EXPECT_TRUE(cEncodingVideoH264Cfg::checkH264EncoderAvailable(static_cast<eH264Encoder>(value)));
  for (int value : {-1, 3, 100}) {
    EXPECT_FALSE(cEncodingVideoH264Cfg::checkH264EncoderAvailable(static_cast<eH264Encoder>(value)));
  }
}

struct GopCase {
  unsigned int num, den;
  int gop;
};
void PrintTo(const GopCase& c, std::ostream* os) { *os << "rate " << c.num << "/" << c.den << ", GOP " << c.gop; }
class H264GopSize : public ::testing::TestWithParam<GopCase> {};
TEST_P(H264GopSize, RoundsHalfUp) {
  cEncodingVideoH264Cfg h264;
  h264.setFramerate(GetParam().num, GetParam().den);
  EXPECT_EQ(h264.getGopSize(), GetParam().gop);
}
// The GOP is one second of frames, rounded: 2997/100 is 29.97 and gives 30, 1/2 is exactly half
// and gives 1, 1/3 gives 0. Both 25/0 and 0/1 are stored as 0/0 and fall back to 30. A rate of
// 4294967295/1 does not fit an int and stops at 2147483647 instead of turning negative.
INSTANTIATE_TEST_SUITE_P(Table, H264GopSize,
                         ::testing::Values(GopCase{30, 1, 30}, GopCase{60000, 1001, 60}, GopCase{2997, 100, 30},
                                           GopCase{1, 2, 1}, GopCase{1, 3, 0}, GopCase{25, 0, 30}, GopCase{0, 1, 30},
                                           GopCase{30000, 1000, 30}, GopCase{4294967295u, 1, 2147483647},
                                           GopCase{4294967295u, 4294967295u, 1}),
                         [](const auto& info) {
                           return "Rate" + std::to_string(info.param.num) + "_" + std::to_string(info.param.den);
                         });

// ---- Maximum resolution ----

struct MaxCase {
  unsigned int width, height, storedWidth, storedHeight;
};
void PrintTo(const MaxCase& c, std::ostream* os) {
  *os << "maximum " << c.width << "x" << c.height << ", stored " << c.storedWidth << "x" << c.storedHeight;
}
class H264MaxResolution : public ::testing::TestWithParam<MaxCase> {};
TEST_P(H264MaxResolution, ClampedToUltraHd) {
  // A variable inherited from the shell would switch the clamp off and fail the rows above Ultra
  // HD, so it is removed before the limits are set.
  unsetenv("ORU_TESTING_IGNORE_MAX_RESOLUTION");
  cEncodingVideoH264Cfg h264;
  EXPECT_TRUE(h264.setMaxResolution(GetParam().width, GetParam().height));
  EXPECT_EQ(h264.getVideoMaxWidth(), GetParam().storedWidth);
  EXPECT_EQ(h264.getVideoMaxHeight(), GetParam().storedHeight);
}
// The sides are clamped one by one, and 0 means the limit of that side: 640 x 0 is stored as 640 x
// 2160. Because of that, a clamped pair need not keep the aspect ratio it was given.
INSTANTIATE_TEST_SUITE_P(Table, H264MaxResolution,
                         ::testing::Values(MaxCase{0, 0, 3840, 2160}, MaxCase{1920, 1080, 1920, 1080},
                                           MaxCase{7680, 4320, 3840, 2160}, MaxCase{1, 1, 1, 1},
                                           MaxCase{3840, 2160, 3840, 2160}, MaxCase{3841, 2161, 3840, 2160},
                                           MaxCase{640, 0, 640, 2160}),
                         [](const auto& info) {
                           return "Max" + std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

// The same object is used inside and outside the scope, which shows that the variable is read by
// each setMaxResolution call and not once at construction. While it is set, even 0 x 0 is stored
// as given instead of becoming the limit.
TEST(H264MaxResolution, TestingVariableKeepsValuesAtEachCall) {
  cEncodingVideoH264Cfg h264;
  {
    ScopedIgnoreMaxResolution ignore("");  // present with an empty value counts
    EXPECT_TRUE(h264.ignoreMaxResolution());
    EXPECT_TRUE(h264.setMaxResolution(7680, 4320));
    EXPECT_EQ(h264.getVideoMaxWidth(), 7680u);
    EXPECT_EQ(h264.getVideoMaxHeight(), 4320u);
    EXPECT_TRUE(h264.setMaxResolution(0, 0));
    EXPECT_EQ(h264.getVideoMaxWidth(), 0u);
  }
  EXPECT_FALSE(h264.ignoreMaxResolution());
  EXPECT_TRUE(h264.setMaxResolution(7680, 4320));
  EXPECT_EQ(h264.getVideoMaxWidth(), 3840u);
  EXPECT_EQ(h264.getVideoMaxHeight(), 2160u);
}

// ---- Large app captures ----

struct ScaleCase {
  unsigned int width, height, encodedWidth, encodedHeight;
  bool scaled;
};
void PrintTo(const ScaleCase& c, std::ostream* os) {
  *os << "capture " << c.width << "x" << c.height << ", encoded " << c.encodedWidth << "x" << c.encodedHeight
      << (c.scaled ? ", scaled" : ", not scaled");
}
class H264CaptureScaling : public ::testing::TestWithParam<ScaleCase> {};
TEST_P(H264CaptureScaling, ShrinksByAreaRatio) {
  const ScaleCase& c = GetParam();
  auto capture = std::make_shared<cCaptureVideoAppSrc>();
  capture->setResolution(c.width, c.height);
  cEncodingVideoH264Cfg h264;
  // 1 x 1 is a marker: rows that need no scaling must leave it as it is, so an unwanted write to
  // the encoding size would show.
  h264.setResolution(1, 1);
  SinkCapture lines;
  h264.scaleCaptureSrcResolution(capture);
  EXPECT_EQ(h264.getVideoWidth(), c.encodedWidth);
  EXPECT_EQ(h264.getVideoHeight(), c.encodedHeight);
  EXPECT_EQ(capture->getVideoWidth(), c.width) << "the capture source is only read";
  const std::vector<std::string> expected =
      c.scaled ? std::vector<std::string>{"Current window resolution is too high, resizing"} : std::vector<std::string>{};
  EXPECT_EQ(lines.diagnostics(), expected);
}
// The limit is the area of 4096 x 2304, 9437184 pixels, and a capture of just that size is left
// alone. Above it, both sides are multiplied by limit / area and cut to whole numbers. For 5120 x
// 2880 the ratio is 9437184 / 14745600 = 0.64, so 3276.8 and 1843.2 become 3276 and 1843. As the
// ratio applies to each side, the result falls well below the limit: 7680 x 4320 ends at 2184 x
// 1228.
INSTANTIATE_TEST_SUITE_P(Table, H264CaptureScaling,
                         ::testing::Values(ScaleCase{4096, 2304, 1, 1, false}, ScaleCase{1920, 1080, 1, 1, false},
                                           ScaleCase{5120, 2880, 3276, 1843, true},
                                           ScaleCase{7680, 4320, 2184, 1228, true},
                                           ScaleCase{4097, 2304, 4096, 2303, true}),
                         [](const auto& info) {
                           return "Capture" + std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height);
                         });

}  // namespace
