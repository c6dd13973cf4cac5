/*
 * Checks the description text, the defaults and the refusals of the video capture sources, and the
 * colorimetry text that goes with them. One table builds app, camera and window sources through
 * factories and compares whole fragments; the tests after it look at single settings, run-time
 * kinds and messages. The window source's dynamic range support depends on an emulated system
 * version, which is shared state, so those tests run in a fixture that resets it. The colorimetry
 * tests go from enum numbers to text and, through GStreamer's own parser, back again.
 */
#include "cCaptureVideoSrc.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cCaptureVideoAppSrc.h"
#include "cCaptureVideoAutoAppSrc.h"
#include "cCaptureVideoDeviceSrc.h"
#include "cCaptureVideoWindowCaptureSCKSrc.h"
#include "oru/os/oru_os.h"
#include "sColorimetry.h"
#include "testsupport/ParamName.h"
#include "testsupport/SinkCapture.h"

using namespace qarn::oru;
using qarn::oru::testsupport::paramNumber;
using qarn::oru::testsupport::SinkCapture;

namespace {

// The expected fragments are put together in the order element, tail, flip, queue. This piece has
// no leading space because it comes first; the other three begin with one so that they can be
// appended as they are.
const char kAppElement[] =
    "appsrc format=GST_FORMAT_TIME stream-type=GST_APP_STREAM_TYPE_STREAM is-live=true leaky-type=0 max-buffers=0 "
    "max-bytes=200000";
const char kTail[] = " name=video-capture-element ! identity name=video-capture-identity ! videoconvert";
const char kQueue[] = " ! queue max-size-buffers=3 max-size-bytes=0 leaky=downstream name=video-capture-queue-out";
// The one-buffer queue belongs to the flip, not to the branch's output: it stays when
// setHaveQueue(false) removes the output queue, as the AppFlipNoQueue row expects.
const char kFlip[] = " ! queue max-size-buffers=1 ! videoflip video-direction=GST_VIDEO_ORIENTATION_VERT";

// An auto-app source with no frames of its own, to reach the class's shared behaviour.
class TestAutoAppSrc : public cCaptureVideoAutoAppSrc {
 public:
  // The method is pure virtual in cCaptureAutoAppSrc, so without this override the class could not
  // be created. Null is the interface's answer for "no frame".
  GstBuffer* retrieveData() override { return nullptr; }
};

// ---- Whole capture fragments ----

struct FragmentCase {
  const char* name;
  // A factory rather than a finished source: GoogleTest copies the parameters of
  // ::testing::Values, which a std::unique_ptr does not allow, and this way the source is made
  // inside the running test.
  std::function<std::unique_ptr<cCaptureVideoSrc>()> make;
  std::string expected;
};
// Prints the row's name because the table has no name generator: the tests are numbered by
// position, and this name is what identifies a failing row.
void PrintTo(const FragmentCase& c, std::ostream* os) { *os << c.name; }
class VideoCaptureFragment : public ::testing::TestWithParam<FragmentCase> {};

TEST_P(VideoCaptureFragment, IsExact) {
  std::unique_ptr<cCaptureVideoSrc> source = GetParam().make();
  EXPECT_EQ(source->build(), GetParam().expected);
  // build() is not const, so a version that appended to a member or used up a setting would pass
  // the first comparison and fail this one.
  EXPECT_EQ(source->build(), GetParam().expected) << "a second build gives the same text";
}

// The settings are applied while the object is still known as cCaptureVideoAppSrc, since setters
// such as setLeakyType do not exist on the returned base type.
std::unique_ptr<cCaptureVideoSrc> appSrc(const std::function<void(cCaptureVideoAppSrc&)>& configure = {}) {
  auto source = std::make_unique<cCaptureVideoAppSrc>();
  // Calling an empty std::function throws std::bad_function_call, and the default argument is an
  // empty one.
  if (configure) configure(*source);
  return source;
}

// Takes a finished source instead of making one, because a window can be given by number or by
// title and the rows need both constructors.
std::unique_ptr<cCaptureVideoSrc> sckSrc(std::unique_ptr<cCaptureVideoWindowCaptureSCKSrc> source,
                                         const std::function<void(cCaptureVideoWindowCaptureSCKSrc&)>& configure = {}) {
  if (configure) configure(*source);
  return source;
}

// The parameter has to stay 64 bits wide for the row with 4294967338, which is 2^32 + 42: narrowed
// to 32 bits it would turn into 42 and name another window.
std::unique_ptr<cCaptureVideoWindowCaptureSCKSrc> sckId(int64_t id) {
  return std::make_unique<cCaptureVideoWindowCaptureSCKSrc>(id);
}
// The title ends up between double quotes in the description, so quotes and backslashes inside it
// must be escaped: the three characters a\b are written as a\\b.
std::unique_ptr<cCaptureVideoWindowCaptureSCKSrc> sckName(const std::string& name) {
  return std::make_unique<cCaptureVideoWindowCaptureSCKSrc>(name);
}

INSTANTIATE_TEST_SUITE_P(
    Table, VideoCaptureFragment,
    ::testing::Values(
        FragmentCase{"AppDefaults", [] { return appSrc(); }, std::string(kAppElement) + kTail + kQueue},
        FragmentCase{"AppLeakyMaxes",
                     [] {
                       return appSrc([](cCaptureVideoAppSrc& s) {
                         s.setLeakyType(GST_APP_LEAKY_TYPE_DOWNSTREAM);
                         s.setMaxBuffers(5);
                         // Zero has to be written out as max-bytes=0 and not skipped as unset,
                         // because appsrc reads it as "no byte limit".
                         s.setMaxBytes(0);
                       });
                     },
                     "appsrc format=GST_FORMAT_TIME stream-type=GST_APP_STREAM_TYPE_STREAM is-live=true "
                     "leaky-type=2 max-buffers=5 max-bytes=0" +
                         std::string(kTail) + kQueue},
        FragmentCase{"AppFlip", [] { return appSrc([](cCaptureVideoAppSrc& s) { s.setVerticalFlip(true); }); },
                     std::string(kAppElement) + kTail + kFlip + kQueue},
        FragmentCase{"AppSnapshotNoQueue",
                     [] { return appSrc([](cCaptureVideoAppSrc& s) { s.setHaveQueue(false); }); },
                     std::string(kAppElement) + kTail},
        FragmentCase{"AppFlipNoQueue",
                     [] {
                       return appSrc([](cCaptureVideoAppSrc& s) {
                         s.setVerticalFlip(true);
                         s.setHaveQueue(false);
                       });
                     },
                     std::string(kAppElement) + kTail + kFlip},
        FragmentCase{"AppQueueSettings",
                     [] {
                       return appSrc([](cCaptureVideoAppSrc& s) {
                         s.setQueueSize(10);
                         // This sets the leaky property of the output queue, which takes a word.
                         // The app source's leaky-type in the same text is a separate setting,
                         // written as a number, and stays 0 here.
                         s.setQueueLeaky("upstream");
                       });
                     },
                     std::string(kAppElement) + kTail +
                         " ! queue max-size-buffers=10 max-size-bytes=0 leaky=upstream name=video-capture-queue-out"},
        FragmentCase{"AutoApp", [] { return std::unique_ptr<cCaptureVideoSrc>(new TestAutoAppSrc()); },
                     std::string(kAppElement) + kTail + kQueue},
        FragmentCase{"SckId42", [] { return sckSrc(sckId(42)); },
                     "orusckvideosrc captured-window-id=\"42\" framerate=30/1 show-cursor=0" + std::string(kTail) +
                         kQueue},
        FragmentCase{"SckIdMinusOne", [] { return sckSrc(sckId(-1)); },
                     "orusckvideosrc captured-window-id=\"-1\" framerate=30/1 show-cursor=0" + std::string(kTail) +
                         kQueue},
        FragmentCase{"SckIdBeyond32Bits", [] { return sckSrc(sckId(4294967338)); },
                     "orusckvideosrc captured-window-id=\"4294967338\" framerate=30/1 show-cursor=0" +
                         std::string(kTail) + kQueue},
        FragmentCase{"SckNameQuoted", [] { return sckSrc(sckName("My \"Doc\" 1")); },
                     "orusckvideosrc captured-window-name=\"My \\\"Doc\\\" 1\" framerate=30/1 show-cursor=0" +
                         std::string(kTail) + kQueue},
        FragmentCase{"SckNameBackslash", [] { return sckSrc(sckName("a\\b")); },
                     "orusckvideosrc captured-window-name=\"a\\\\b\" framerate=30/1 show-cursor=0" +
                         std::string(kTail) + kQueue},
        FragmentCase{"SckCursorRateFormat",
                     [] {
                       return sckSrc(sckId(7), [](cCaptureVideoWindowCaptureSCKSrc& s) {
                         s.setCaptureMouseCursor(true);
                         // The click setting leaves no trace in the expected text; show-cursor=1
                         // comes from the cursor setting alone.
                         s.setCaptureMouseClick(true);
                         // The fraction must come out as given, since 60000/1001 (about 59.94) has
                         // no exact whole-number form.
                         s.setFramerate(60000, 1001);
                         s.setPixelFormat("420");
                       });
                     },
                     "orusckvideosrc captured-window-id=\"7\" framerate=60000/1001 show-cursor=1 pixel-format=420" +
                         std::string(kTail) + kQueue},
        FragmentCase{"SckRateLow32Bits",
                     [] {
                       return sckSrc(sckId(7), [](cCaptureVideoWindowCaptureSCKSrc& s) {
                         // 4294967326 is 2^32 + 30, and the text keeps the low 32 bits: 30/1.
                         s.setFramerate(4294967326u, 1);
                       });
                     },
                     "orusckvideosrc captured-window-id=\"7\" framerate=30/1 show-cursor=0" + std::string(kTail) +
                         kQueue},
        FragmentCase{"SckRatePrintedSigned",
                     [] {
                       return sckSrc(sckId(7), [](cCaptureVideoWindowCaptureSCKSrc& s) {
                         // 4294967295 has all 32 low bits set, and the text shows them as a signed
                         // number: -1/1.
                         s.setFramerate(4294967295u, 1);
                       });
                     },
                     "orusckvideosrc captured-window-id=\"7\" framerate=-1/1 show-cursor=0" + std::string(kTail) +
                         kQueue},
        FragmentCase{"Camera", [] { return std::make_unique<cCaptureVideoDeviceSrc>("0"); },
                     "avfvideosrc do-stats=true device-index=0" + std::string(kTail) + kQueue},
        FragmentCase{"CameraNegative", [] { return std::make_unique<cCaptureVideoDeviceSrc>("-3"); },
                     "avfvideosrc do-stats=true device-index=-3" + std::string(kTail) + kQueue},
        // The index is written unquoted: anything but a decimal integer gives no fragment.
        FragmentCase{"CameraInjected", [] { return std::make_unique<cCaptureVideoDeviceSrc>("0 ! x"); }, ""},
        FragmentCase{"CameraEmpty", [] { return std::make_unique<cCaptureVideoDeviceSrc>(""); }, ""},
        FragmentCase{"CameraSign", [] { return std::make_unique<cCaptureVideoDeviceSrc>("-"); }, ""}));

// A "!" in the index would link a further element if it were copied into the description, so the
// whole index is rejected and not cut at the first odd character. The single expected line, after
// two calls, also shows that buildCapturePlugin() on its own reports nothing and leaves the
// message to build().
TEST(VideoCapture, EmptyElementSaysSo) {
  SinkCapture capture;
  cCaptureVideoDeviceSrc camera("0 ! filesink location=x");
  EXPECT_EQ(camera.buildCapturePlugin(), "");
  EXPECT_EQ(camera.build(), "");
  EXPECT_EQ(capture.diagnostics(),
            std::vector<std::string>{"Impossible to create the capture source: plugin build failed"});
}

// ---- Defaults, metrics and kinds ----

TEST(VideoCapture, AppSourceDefaults) {
  cCaptureVideoAppSrc source;
  EXPECT_EQ(source.getVideoFormat(), "RGB");
  EXPECT_EQ(source.getVideoFramerateNum(), 30u);
  EXPECT_EQ(source.getFramerateDenom(), 1u);
  EXPECT_EQ(source.getVideoWidth(), 1920u);
  EXPECT_EQ(source.getVideoHeight(), 1080u);
  EXPECT_FALSE(source.getGenerateTimestamp());
  EXPECT_EQ(source.getMaxBuffers(), 0u);
  EXPECT_EQ(source.getMaxBytes(), 200000u);
  EXPECT_EQ(source.getPixelAspectRatioNum(), 1u);
  EXPECT_EQ(source.getPixelAspectRatioDenom(), 1u);
  EXPECT_EQ(source.getColorimetry().getAsCap(), "0:0:0:0");
  EXPECT_EQ(source.getLeakyType(), GST_APP_LEAKY_TYPE_NONE);
  EXPECT_TRUE(source.getCanLimitScale());
  EXPECT_EQ(source.GetNeedDataCallback(), nullptr);
  EXPECT_EQ(source.GetEnoughDataCustomData(), nullptr);

  EXPECT_EQ(source.getQueueMetric()->getGstElementName(), "video-capture-queue-out");
  // Metric types are compared as numbers, so renumbering the enum fails here even if its names
  // stay the same.
  EXPECT_EQ(static_cast<int>(source.getQueueMetric()->getMetricType()), 0);
  EXPECT_EQ(source.getIdentityMetric()->getGstElementName(), "video-capture-identity");
  EXPECT_EQ(static_cast<int>(source.getIdentityMetric()->getMetricType()), 8);
  EXPECT_EQ(source.getVideoSrcMetricConfig()->getGstElementName(), "video-capture-element");
  EXPECT_EQ(static_cast<int>(source.getVideoSrcMetricConfig()->getMetricType()), 5);
  // Same element name as the video source metric above but another type, 7 instead of 5: one
  // appsrc element is described by two metric configs.
  EXPECT_EQ(source.getAppSrcMetricConfig()->getGstElementName(), "video-capture-element");
  EXPECT_EQ(static_cast<int>(source.getAppSrcMetricConfig()->getMetricType()), 7);
  EXPECT_TRUE(source.isSupported());
}

TEST(VideoCapture, AppSourceSettersStore) {
  cCaptureVideoAppSrc source;
  int marker = 0;
  // The lambda is stored and compared but not called. Both slots get the same function with
  // different user data, so a mix-up of the two slots shows in the data pointers.
  auto callback = reinterpret_cast<cCaptureAppCallback::tAppSrcCallback>(+[] {});
  EXPECT_TRUE(source.setNeedDataCallback(callback, &marker));
  EXPECT_TRUE(source.setEnoughDataCallback(callback, &source));
  EXPECT_EQ(source.GetNeedDataCallback(), callback);
  EXPECT_EQ(source.GetNeedDataCustomData(), &marker);
  EXPECT_EQ(source.GetEnoughDataCallback(), callback);
  EXPECT_EQ(source.GetEnoughDataCustomData(), &source);
  // Neither end of the range is refused or adjusted: a width of 0 and the largest 32-bit height
  // are stored as given.
  EXPECT_TRUE(source.setResolution(0, 4294967295u));
  EXPECT_EQ(source.getVideoWidth(), 0u);
  EXPECT_EQ(source.getVideoHeight(), 4294967295u);
  EXPECT_TRUE(source.setPixelAspectRatio(4, 3));
  EXPECT_EQ(source.getPixelAspectRatioNum(), 4u);
  EXPECT_EQ(source.getPixelAspectRatioDenom(), 3u);
  EXPECT_TRUE(source.setGenerateTimestamp(true));
  EXPECT_TRUE(source.getGenerateTimestamp());
  EXPECT_TRUE(source.setVideoFormat("v210"));
  EXPECT_EQ(source.getVideoFormat(), "v210");
  EXPECT_TRUE(source.setColorimetry(sColorimetry(eColorPrimaryBt709, eTransferFunctionBt709, eMatrixEquationBt709,
                                                 eColorRange16_235)));
  EXPECT_EQ(source.getColorimetry().getAsCap(), "2:3:5:1");
}

// The rate arrives as two 64-bit numbers and is stored in two unsigned int fields, so the table
// covers values that do not fit. A zero in either part is stored as 0/0. With a part above
// 2147483647 the whole quotient over 1 is expected: 4294967296/2 becomes 2147483648/1, and
// 60/2147483648 becomes 0/1. Other rates stay unreduced, so 30000/1000 is not turned into 30/1.
struct RateCase {
  uint64_t num, den;
  unsigned int storedNum, storedDen;
};
void PrintTo(const RateCase& c, std::ostream* os) {
  *os << "rate " << c.num << "/" << c.den << ", stored " << c.storedNum << "/" << c.storedDen;
}
class AppSourceFramerate : public ::testing::TestWithParam<RateCase> {};
TEST_P(AppSourceFramerate, StoresAsRuled) {
  cCaptureVideoAppSrc source;
  // If the override's parameters stopped matching the base method, this call would reach the base
  // version, which refuses and returns false.
  cCaptureVideoSrc& base = source;  // called through the virtual table, as the host does
  EXPECT_TRUE(base.setFramerate(GetParam().num, GetParam().den));
  EXPECT_EQ(source.getVideoFramerateNum(), GetParam().storedNum);
  EXPECT_EQ(source.getFramerateDenom(), GetParam().storedDen);
}
INSTANTIATE_TEST_SUITE_P(Table, AppSourceFramerate,
                         ::testing::Values(RateCase{0, 1, 0, 0}, RateCase{25, 0, 0, 0},
                                           RateCase{60000, 1001, 60000, 1001}, RateCase{30000, 1000, 30000, 1000},
                                           RateCase{4294967296u, 2, 2147483648u, 1},
                                           RateCase{2147483648u, 1, 2147483648u, 1}, RateCase{60, 2147483648u, 0, 1},
                                           RateCase{2147483647u, 2147483647u, 2147483647u, 2147483647u}),
                         [](const auto& info) {
                           return "Rate" + std::to_string(info.param.num) + "_" + std::to_string(info.param.den);
                         });

TEST(VideoCapture, BaseFramerateRefused) {
  SinkCapture capture;
  cCaptureVideoDeviceSrc camera("1");
  // 30/1 is an ordinary rate, so the refusal comes from the method and not from the value: the
  // camera source does not override setFramerate.
  EXPECT_FALSE(camera.setFramerate(30, 1));
  EXPECT_EQ(capture.diagnostics(),
            std::vector<std::string>{"Warning: please change framerate from inherited capture source and not base class"});
  EXPECT_EQ(camera.getVideoDeviceSrcMetricConfig()->getGstElementName(), "video-capture-element");
  EXPECT_EQ(static_cast<int>(camera.getVideoDeviceSrcMetricConfig()->getMetricType()), 5);
}

TEST(VideoCapture, KindsByRunTimeType) {
  // The sources are held by their common base, whose isAppCapture and isAutoAppCapture are not
  // virtual; the answer therefore has to come from the object's run-time type. An auto-app source
  // counts as both kinds because it also derives from cCaptureVideoAppSrc.
  struct Row {
    const char* name;
    std::unique_ptr<cCaptureSrc> source;
    bool app, autoApp;
  };
  Row rows[] = {
      {"app", std::make_unique<cCaptureVideoAppSrc>(), true, false},
      {"auto-app", std::make_unique<TestAutoAppSrc>(), true, true},
      {"camera", std::make_unique<cCaptureVideoDeviceSrc>("0"), false, false},
      {"sck", std::make_unique<cCaptureVideoWindowCaptureSCKSrc>(int64_t{42}), false, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.source->isAppCapture(), row.app) << row.name;
    EXPECT_EQ(row.source->isAutoAppCapture(), row.autoApp) << row.name;
  }
  TestAutoAppSrc autoApp;
  EXPECT_FALSE(autoApp.mustRestart());
}

TEST(VideoCapture, ScalingAllowedOnlyForAppSources) {
  EXPECT_TRUE(cCaptureVideoAppSrc().getCanLimitScale());
  EXPECT_TRUE(cCaptureVideoDeviceSrc("0").getCanLimitScale());
  // Both constructors are checked because each has to switch the flag off; the base class starts
  // with it on, and app and camera sources leave it so. It is a default and no lock: the setter
  // can switch it on again for a window source.
  cCaptureVideoWindowCaptureSCKSrc byId(int64_t{1});
  cCaptureVideoWindowCaptureSCKSrc byName(std::string("w"));
  EXPECT_FALSE(byId.getCanLimitScale());
  EXPECT_FALSE(byName.getCanLimitScale());
  byId.setCanLimitScale(true);
  EXPECT_TRUE(byId.getCanLimitScale());
}

// ---- Window source: pixel formats, HDR, mouse settings ----

class WindowSource : public ::testing::Test {
 protected:
  // The emulated version lives outside the source objects and would carry over into the next test.
  // Resetting before as well as after keeps a test independent of what ran earlier.
  void SetUp() override { oru::os::testing::restoreDefaults(); }
  void TearDown() override { oru::os::testing::restoreDefaults(); }
  // Expected start of the element text for window 42 with default settings; the tests append
  // optional properties to it, so their sources must use that same number.
  const std::string mHead = "orusckvideosrc captured-window-id=\"42\" framerate=30/1 show-cursor=0";
};

TEST_F(WindowSource, PixelFormatsOffered) {
  cCaptureVideoWindowCaptureSCKSrc source(int64_t{42});
  EXPECT_EQ(source.PixelFormatsSupported(),
            (std::vector<std::string>{"420", "422", "444", "420-10", "422-10", "444-10"}));
  EXPECT_TRUE(source.setPixelFormat("444-10"));
  EXPECT_EQ(source.buildCapturePlugin(), mHead + " pixel-format=444-10");
  // The comparison is exact: a trailing space, another notation or extra description text is
  // refused. After a refusal the earlier 444-10 must still be in the text, so the check has to
  // come before the assignment.
  for (const char* refused : {"bgra", "420 ", "4:2:0", "Y444_10LE", "420 ! fakesink"}) {
    EXPECT_FALSE(source.setPixelFormat(refused)) << refused;
    EXPECT_EQ(source.buildCapturePlugin(), mHead + " pixel-format=444-10") << refused;
  }
  EXPECT_TRUE(source.setPixelFormat(""));
  EXPECT_EQ(source.buildCapturePlugin(), mHead);
  EXPECT_FALSE(source.getCaptureMouseCursor());
  EXPECT_FALSE(source.getCaptureMouseClick());
  source.setCaptureMouseClick(true);
  EXPECT_TRUE(source.getCaptureMouseClick());
  EXPECT_EQ(source.buildCapturePlugin(), mHead) << "the click setting reaches no fragment";
}

TEST_F(WindowSource, AppSourceOffersNoPixelFormat) {
  cCaptureVideoAppSrc source;
  EXPECT_TRUE(source.PixelFormatsSupported().empty());
  // The list of formats is empty here, so a name accepted by the window source fails, while the
  // empty text still passes because it clears the setting and is not looked up.
  EXPECT_FALSE(source.setPixelFormat("420"));
  EXPECT_TRUE(source.setPixelFormat(""));
}

TEST_F(WindowSource, HighDynamicRangeFollowsTheSystemVersion) {
  ASSERT_TRUE(oru::os::testing::setEmulatedMacosVersion("14.4"));
  cCaptureVideoWindowCaptureSCKSrc source(int64_t{42});
  EXPECT_FALSE(source.HdrSupported());
  EXPECT_FALSE(source.setHighDynamicRange(true));
  // Switching off is accepted even where the range is unsupported, so a caller can pass false
  // without asking first.
  EXPECT_TRUE(source.setHighDynamicRange(false));
  EXPECT_EQ(source.buildCapturePlugin(), mHead);

  // The same object changes its answer after the version changes, so the source must not remember
  // the result from its construction or from an earlier call.
  ASSERT_TRUE(oru::os::testing::setEmulatedMacosVersion("15.0"));
  EXPECT_TRUE(source.HdrSupported());
  EXPECT_TRUE(source.setHighDynamicRange(true));
  EXPECT_TRUE(source.setPixelFormat("420-10"));
  // The colorspace comes before the pixel format although it was not the last thing set: the order
  // in the text is fixed and does not follow the calls.
  EXPECT_EQ(source.buildCapturePlugin(), mHead + " colorspace=p3-pq pixel-format=420-10");
  EXPECT_TRUE(source.setHighDynamicRange(false));
  EXPECT_EQ(source.buildCapturePlugin(), mHead + " pixel-format=420-10");
}

TEST_F(WindowSource, UnreadableVersionMeansNoHdr) {
  cCaptureVideoWindowCaptureSCKSrc source(int64_t{42});
  // Three ways in which no usable version is found: text without a number, a number too large for
  // a 32-bit int, and a failed read. Each has to end in a plain "not supported"; an exception from
  // the parsing must not reach the caller.
  oru::os::testing::setRawProductVersionOutput("abc");
  EXPECT_NO_THROW(EXPECT_FALSE(source.HdrSupported()));
  EXPECT_NO_THROW(EXPECT_FALSE(source.setHighDynamicRange(true)));
  oru::os::testing::setRawProductVersionOutput("99999999999\n");
  EXPECT_NO_THROW(EXPECT_FALSE(source.setHighDynamicRange(true)));
  oru::os::testing::failNextProductVersionRead();
  EXPECT_NO_THROW(EXPECT_FALSE(source.setHighDynamicRange(true)));
  // None of the refused attempts may leave a colorspace behind in the text.
  EXPECT_EQ(source.buildCapturePlugin(), mHead);
}

TEST_F(WindowSource, AppSourceRefusesHdr) {
  cCaptureVideoAppSrc source;
  EXPECT_FALSE(source.HdrSupported());
  EXPECT_FALSE(source.setHighDynamicRange(true));
  EXPECT_TRUE(source.setHighDynamicRange(false));
}

// ---- Colorimetry ----

struct ColorCase {
  // Plain ints instead of the enum types let the table hold numbers outside the enums, such as 13
  // or -1. The expected text runs in the opposite order, range:matrix:transfer:primary, so {1, 5,
  // 3, 2} is written as 2:3:5:1.
  int primary, transfer, matrix, range;
  std::string cap;
};
void PrintTo(const ColorCase& c, std::ostream* os) {
  *os << "primary " << c.primary << ", transfer " << c.transfer << ", matrix " << c.matrix << ", range " << c.range
      << ", text \"" << c.cap << "\"";
}
class Colorimetry : public ::testing::TestWithParam<ColorCase> {};
TEST_P(Colorimetry, GStreamerText) {
  const ColorCase& c = GetParam();
  const sColorimetry colors(static_cast<eColorPrimary>(c.primary), static_cast<eTransferFunction>(c.transfer),
                            static_cast<eMatrixEquation>(c.matrix), static_cast<eColorRange>(c.range));
  EXPECT_EQ(colors.getAsCap(), c.cap);
  // A copy has to give the same text on its own, codes and lookups included.
  const sColorimetry copy(colors);
  EXPECT_EQ(copy.getAsCap(), c.cap);
}
// Primary 9 is written as 0 although 8 and 12 keep their own numbers, because a value without a
// map entry falls back to unknown. The rows with 13, 17, 7, 3 and with -1 expect that fallback in
// all four places.
INSTANTIATE_TEST_SUITE_P(Table, Colorimetry,
                         ::testing::Values(ColorCase{1, 5, 3, 2, "2:3:5:1"}, ColorCase{9, 0, 0, 0, "0:0:0:0"},
                                           ColorCase{12, 16, 6, 2, "2:6:16:12"}, ColorCase{0, 0, 0, 0, "0:0:0:0"},
                                           ColorCase{8, 14, 6, 1, "1:6:14:8"},
                                           // Outside the maps: written as 0.
                                           ColorCase{13, 17, 7, 3, "0:0:0:0"}, ColorCase{-1, -1, -1, -1, "0:0:0:0"}),
                         [](const auto& info) {
                           const ColorCase& c = info.param;
                           // GoogleTest allows letters, digits and underscores in these names, so
                           // the minus sign of -1 cannot be used as it is; the numbers go through
                           // paramNumber for that reason.
                           return "Primary" + paramNumber(c.primary) + "_Transfer" + paramNumber(c.transfer) +
                                  "_Matrix" + paramNumber(c.matrix) + "_Range" + paramNumber(c.range);
                         });

TEST(ColorimetryCodes, MapToGStreamerNumbers) {
  const sColorimetry colors(eColorPrimaryBt2020, eTransferFunctionSmpte2084, eMatrixEquationBt2020, eColorRange0_255);
  EXPECT_EQ(colors.getPrimaryCode(), GST_VIDEO_COLOR_PRIMARIES_BT2020);
  EXPECT_EQ(colors.getTransferFunctionCode(), GST_VIDEO_TRANSFER_SMPTE2084);
  EXPECT_EQ(colors.getMatrixCode(), GST_VIDEO_COLOR_MATRIX_BT2020);
  EXPECT_EQ(colors.getRangeCode(), GST_VIDEO_COLOR_RANGE_0_255);
  // Mixes a primary that has no map entry with a transfer function that has one: the missing entry
  // must give unknown for its own part and leave the other code alone.
  const sColorimetry st428(eColorPrimarySmpteSt428, eTransferFunctionBt601, eMatrixEquationUnknown, eColorRangeUnknown);
  EXPECT_EQ(st428.getPrimaryCode(), GST_VIDEO_COLOR_PRIMARIES_UNKNOWN);
  EXPECT_EQ(st428.getTransferFunctionCode(), GST_VIDEO_TRANSFER_BT601);
  // The sizes pin the tables themselves, so an entry added or dropped by mistake shows up even if
  // no row above uses it.
  EXPECT_EQ(st428.primaryMap.size(), 12u);
  EXPECT_EQ(st428.transferFunctionMap.size(), 17u);
  EXPECT_EQ(st428.matrixMap.size(), 7u);
  EXPECT_EQ(st428.rangeMap.size(), 3u);
  EXPECT_EQ(st428.primaryMap.count(eColorPrimarySmpteSt428), 0u);

  // GStreamer reads the text back as the same four values.
  GstVideoColorimetry parsed;
  // An assertion that stops the test, because parsed is not initialized and its fields mean
  // nothing if the text is rejected. The text here is 1:6:14:7, so a swapped order would come back
  // as different values below.
  ASSERT_TRUE(gst_video_colorimetry_from_string(&parsed, colors.getAsCap().c_str()));
  EXPECT_EQ(parsed.primaries, GST_VIDEO_COLOR_PRIMARIES_BT2020);
  EXPECT_EQ(parsed.transfer, GST_VIDEO_TRANSFER_SMPTE2084);
  EXPECT_EQ(parsed.matrix, GST_VIDEO_COLOR_MATRIX_BT2020);
  EXPECT_EQ(parsed.range, GST_VIDEO_COLOR_RANGE_0_255);
}

}  // namespace
