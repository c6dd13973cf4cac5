// The format table: every code's name, rate and host format, both conversions, the list
// offered to the host and the answers past the table.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "GenericVideoFormats.h"
#include "SimErrLog.h"
#include "SimVideoFormat.h"

namespace {

namespace VF = HWSDK::Video_Format;
using hostsim::makeVideoFormat;
using hostsim::SimVideoFormat;
// Shorthand for the host's undefined value. In the tables below it marks an attribute that must
// read as undefined after a conversion, which is different from 0, the value expected for a
// missing size or rate.
constexpr int32_t U = VF::kUndefined;

// Connects a recording host log to the error helper for one test.
class GenericVideoFormats : public ::testing::Test {
 protected:
  // A fatal assertion, because the tests that count log entries mean nothing unless the helper
  // accepted this log.
  void SetUp() override { ASSERT_EQ(InitializeErrorHelper(log.get()), ACF_OK); }
  // GoogleTest calls this before it destroys the fixture's members, so the helper is released
  // while the log still exists.
  void TearDown() override { ReleaseErrorHelper(); }
  // GoogleTest builds a new fixture object for each test, so entries recorded by one test never
  // reach another.
  ACFPtr<hostsim::SimErrLog> log{new hostsim::SimErrLog};
};

// Expected values for one format code. Both sizes of the host format are checked against the same
// width and height.
struct Row {
  int32_t code;
  const char* name;
  int32_t width;
  int32_t height;
  // 256 is progressive, 512 top field first and 4096 bottom field first.
  int32_t fieldOrder;
  // Set to 256 in the rows with field order 512 or 4096, and undefined in the progressive ones.
  int32_t secondField;
  // The host's whole-number rate in frames, not fields: 1080i50 has 25. It is the rate with its
  // fraction dropped, so 59.94 gives 59, except for code 56, where 23.98 goes with 24.
  int32_t rateCode;
  // The rate reported for the code. Code 55 holds the default 29.97 here although its rateCode is
  // 25.
  double fps;
};

// Transcribed from the card's format table.
const Row kTable[] = {
      {1, "3840p23.98", 3840, 2160, 256, U, 23, 23.98},
      {2, "3840p24", 3840, 2160, 256, U, 24, 24},
      {3, "3840p25", 3840, 2160, 256, U, 25, 25},
      {4, "3840p29.97", 3840, 2160, 256, U, 29, 29.97},
      {5, "3840p30", 3840, 2160, 256, U, 30, 30},
      {6, "3840p50", 3840, 2160, 256, U, 50, 50},
      {7, "3840p59.94", 3840, 2160, 256, U, 59, 59.94},
      {8, "3840p60", 3840, 2160, 256, U, 60, 60},
      {9, "1440pwide23.98", 3440, 1440, 256, U, 23, 23.98},
      {10, "1440pwide24", 3440, 1440, 256, U, 24, 24},
      {11, "1440pwide25", 3440, 1440, 256, U, 25, 25},
      {12, "1440pwide29.97", 3440, 1440, 256, U, 29, 29.97},
      {13, "1440pwide30", 3440, 1440, 256, U, 30, 30},
      {14, "1440pwide50", 3440, 1440, 256, U, 50, 50},
      {15, "1440pwide59.94", 3440, 1440, 256, U, 59, 59.94},
      {16, "1440pwide60", 3440, 1440, 256, U, 60, 60},
      {17, "1440p23.98", 2560, 1440, 256, U, 23, 23.98},
      {18, "1440p24", 2560, 1440, 256, U, 24, 24},
      {19, "1440p25", 2560, 1440, 256, U, 25, 25},
      {20, "1440p29.97", 2560, 1440, 256, U, 29, 29.97},
      {21, "1440p30", 2560, 1440, 256, U, 30, 30},
      {22, "1440p50", 2560, 1440, 256, U, 50, 50},
      {23, "1440p59.94", 2560, 1440, 256, U, 59, 59.94},
      {24, "1440p60", 2560, 1440, 256, U, 60, 60},
      {25, "1080pwidep23.98", 2560, 1080, 256, U, 23, 23.98},
      {26, "1080pwide24", 2560, 1080, 256, U, 24, 24},
      {27, "1080pwide25", 2560, 1080, 256, U, 25, 25},
      {28, "1080pwide29.97", 2560, 1080, 256, U, 29, 29.97},
      {29, "1080pwide30", 2560, 1080, 256, U, 30, 30},
      {30, "1080pwide50", 2560, 1080, 256, U, 50, 50},
      {31, "1080pwide59.94", 2560, 1080, 256, U, 59, 59.94},
      {32, "1080pwide60", 2560, 1080, 256, U, 60, 60},
      {33, "1080i50", 1920, 1080, 512, 256, 25, 25},
      {34, "1080psf50", 1920, 1080, 256, U, 25, 25},
      {35, "1080i59.94", 1920, 1080, 512, 256, 29, 29.97},
      {36, "1080psf29.97", 1920, 1080, 256, U, 29, 29.97},
      {37, "1080i60", 1920, 1080, 512, 256, 30, 30},
      {38, "1080psf30", 1920, 1080, 256, U, 30, 30},
      {39, "720p59.94", 1280, 720, 256, U, 59, 59.94},
      {40, "720p60", 1280, 720, 256, U, 60, 60},
      {41, "1080psf23.98", 1920, 1080, 256, U, 23, 23.98},
      {42, "1080psf24", 1920, 1080, 256, U, 24, 24},
      {43, "1080p29.97", 1920, 1080, 256, U, 29, 29.97},
      {44, "1080p30", 1920, 1080, 256, U, 30, 30},
      {45, "1080p25", 1920, 1080, 256, U, 25, 25},
      {46, "1080p23.98", 1920, 1080, 256, U, 23, 23.98},
      {47, "1080p24", 1920, 1080, 256, U, 24, 24},
      {48, "720p50", 1280, 720, 256, U, 50, 50},
      {49, "1080p50", 1920, 1080, 256, U, 50, 50},
      {50, "1080p59.94", 1920, 1080, 256, U, 59, 59.94},
      {51, "1080p60", 1920, 1080, 256, U, 60, 60},
      {52, "720p23.98", 1280, 720, 256, U, 23, 23.98},
      {53, "720p25", 1280, 720, 256, U, 25, 25},
      {54, "525x59.94", 720, 486, 4096, 256, 29, 29.97},
      {55, "625x50", 720, 576, 4096, 256, 25, 29.97},
      {56, "525x23.98", 720, 486, 4096, 256, 24, 23.98},
      {57, "525x24", 720, 486, 4096, 256, 24, 24},
      {58, "625x25", 720, 576, 4096, 256, 25, 25},};

// Takes each row through the name, rate and host format functions. The messages carry the code, so
// a failure points to its row.
TEST_F(GenericVideoFormats, EveryCodeHasItsNameRateAndHostFormat) {
  // The codes run from 1 to 58 without gaps, so a new code needs a new row and a new count here.
  ASSERT_EQ(sizeof kTable / sizeof kTable[0], 58u);
  for (const Row& r : kTable) {
    const auto code = static_cast<GenericVideoFormat>(r.code);
    EXPECT_STREQ(GenericVideoFormatToString(code), r.name) << r.code;
    // Emptied for each code, so that the counts below cover this code's rate lookup alone.
    log->clear();
    double fps = 0;
    ASSERT_TRUE(FrameRateFromGenericVideoFormat(code, &fps));
    // Code 55 is the only one in the table without a rate of its own. It gets the default and
    // exactly one log entry, while the other codes must log nothing.
    if (r.code == 55) {
      EXPECT_DOUBLE_EQ(fps, 29.97);
      EXPECT_EQ(log->count("Used default frame rate\n"), 1u);
    } else {
      EXPECT_DOUBLE_EQ(fps, r.fps) << r.code;
      EXPECT_EQ(log->entries().size(), 0u) << r.code;
    }
    // A new object for each code, so that a value left by the previous row cannot pass for one
    // written now.
    ACFPtr<SimVideoFormat> f(new SimVideoFormat);
    ASSERT_TRUE(GenericVideoFormatToHWSDKVideoFormat(code, f.get())) << r.code;
    EXPECT_EQ(f->GetWidth(), r.width) << r.code;
    EXPECT_EQ(f->GetSecondWidth(), r.width) << r.code;
    EXPECT_EQ(f->GetHeight(), r.height) << r.code;
    EXPECT_EQ(f->GetSecondHeight(), r.height) << r.code;
    EXPECT_EQ(f->GetTemporalFieldOrder(), r.fieldOrder) << r.code;
    EXPECT_EQ(f->GetSecondFieldValue(), r.secondField) << r.code;
    EXPECT_EQ(f->GetWholeFrameRate(), r.rateCode) << r.code;
    EXPECT_EQ(f->GetPixelFormat(), U) << "only the size, scan and rate are written";
  }
}

// Covers the reserved 0, the first value past the table, a distant one and a negative one. The
// negative value matters because a lookup that checked only the upper bound would read in front of
// its table.
TEST_F(GenericVideoFormats, CodesOutsideTheTable) {
  for (int32_t c : {0, 59, 1000, -1}) {
    const auto code = static_cast<GenericVideoFormat>(c);
    EXPECT_STREQ(GenericVideoFormatToString(code), "Unknown");
    log->clear();
    double fps = 0;
    // An unknown code still counts as success here: the caller gets 29.97 and the log entry is the
    // only sign of the fallback.
    EXPECT_TRUE(FrameRateFromGenericVideoFormat(code, &fps));
    EXPECT_DOUBLE_EQ(fps, 29.97);
    EXPECT_EQ(log->count("Used default frame rate\n"), 1u) << c;
    ACFPtr<SimVideoFormat> f(new SimVideoFormat);
    // Unlike the rate lookup, this conversion reports the unknown code. The format then shows zero
    // sizes and rate and undefined field attributes.
    EXPECT_FALSE(GenericVideoFormatToHWSDKVideoFormat(code, f.get()));
    EXPECT_EQ(f->GetWidth(), 0);
    EXPECT_EQ(f->GetHeight(), 0);
    EXPECT_EQ(f->GetTemporalFieldOrder(), U);
    EXPECT_EQ(f->GetSecondFieldValue(), U);
    EXPECT_EQ(f->GetWholeFrameRate(), 0);
  }
  log->clear();
  // The code is valid, so the null output pointer alone causes the failure, and it must not leave
  // a log entry.
  EXPECT_FALSE(FrameRateFromGenericVideoFormat(kGenericVideoFormat_1080p25, nullptr));
  EXPECT_EQ(log->entries().size(), 0u);
}

// Checks which code wins when a host format could stand for several, and which combinations have
// none.
TEST_F(GenericVideoFormats, HostFormatToCode) {
  struct Case {
    int32_t width, height, fieldOrder, rate;
    int32_t code;
    bool answer;
  };
  // At 1920 progressive, rates 23 to 30 give the psf codes, so 25 yields 34 and not 45, while 50,
  // 59 and 60 give the p codes. At 2560 the height decides: 1440 at 30 is code 21, 1200 at 30 is
  // none. Widths 3996 and 4096 share the 3840 codes. At 720, rate 50 gives 55 and rate 25 gives
  // 58.
  const Case cases[] = {
      {1920, 1080, 256, 25, 34, true},    {1920, 1200, 256, 25, 34, true},  // only the width counts
      {1920, 1080, 256, 23, 41, true},    {1920, 1080, 256, 24, 42, true},  {1920, 1080, 256, 29, 36, true},
      {1920, 1080, 256, 30, 38, true},    {1920, 1080, 256, 50, 49, true},  {1920, 1080, 256, 59, 50, true},
      {1920, 1080, 256, 60, 51, true},    {1920, 1080, 512, 25, 33, true},  {1920, 1080, 512, 29, 35, true},
      {1920, 1080, 512, 30, 37, true},    {1920, 1080, 512, 24, 0, false},  {1920, 1080, 4096, 25, 0, false},
      {720, 576, 4096, 50, 55, true},     {720, 486, U, 24, 57, true},      {720, 486, 4096, 29, 54, true},
      {720, 576, 4096, 25, 58, true},     {720, 486, 4096, 30, 0, false},   {1280, 720, 256, 24, 0, false},
      {1280, 720, 256, 23, 52, true},     {1280, 720, 256, 25, 53, true},   {1280, 720, 256, 50, 48, true},
      {1280, 720, 256, 59, 39, true},     {1280, 720, 256, 60, 40, true},   {2560, 1440, 256, 30, 21, true},
      {2560, 1440, 256, 23, 17, true},    {2560, 1440, 256, 60, 24, true},  {2560, 1080, 256, 23, 25, true},
      {2560, 1080, 256, 60, 32, true},    {2560, 1200, 256, 30, 0, false},  {2560, 1440, 256, 31, 0, false},
      {3440, 1440, 256, 23, 9, true},     {3440, 1440, 256, 60, 16, true},  {3840, 2160, 256, 25, 3, true},
      {3996, 2160, 256, 24, 2, true},     {4096, 2160, 256, 60, 8, true},   {4096, 2160, 256, 59, 7, true},
      {1024, 768, 256, 25, 0, false},     {3840, 2160, 256, 26, 0, false},
  };
  for (const Case& c : cases) {
    auto f = makeVideoFormat(c.width, c.height, c.fieldOrder, c.rate);
    // 77 is no format code, so a 0 found afterwards was written by the conversion and not left
    // over.
    GenericVideoFormat code = static_cast<GenericVideoFormat>(77);
    EXPECT_EQ(HWSDKVideoFormatToGenericVideoFormat(f.get(), &code), c.answer) << c.width << "x" << c.height << "@" << c.rate;
    EXPECT_EQ(code, c.code) << c.width << "x" << c.height << "@" << c.rate;
  }
  auto f = makeVideoFormat(1920, 1080, 256, 25);
  GenericVideoFormat code = static_cast<GenericVideoFormat>(77);
  EXPECT_FALSE(HWSDKVideoFormatToGenericVideoFormat(nullptr, &code));
  // Still 77: a null format leaves the output alone, whereas a format without a code overwrites it
  // with 0.
  EXPECT_EQ(code, 77);
  EXPECT_FALSE(HWSDKVideoFormatToGenericVideoFormat(f.get(), nullptr));
}

// Converts each code to a host format and back, and pins down the codes that do not survive the
// trip.
TEST_F(GenericVideoFormats, CodeToHostAndBackIsTheIdentityButForTheSharedHostFormats) {
  // Codes with the same size, field order and rate code cannot be told apart on the way back. 43
  // and 36 both become 1920x1080 progressive at 29, and 36 is returned. 55 is written with rate
  // code 25 and comes back as 58; 56 is written with 24 and comes back as 57.
  const std::map<int32_t, int32_t> exceptions = {{43, 36}, {44, 38}, {45, 34}, {46, 41}, {47, 42}, {55, 58}, {56, 57}};
  for (int32_t c = 1; c <= 58; ++c) {
    ACFPtr<SimVideoFormat> f(new SimVideoFormat);
    GenericFormat pair;
    pair.videoFormat = static_cast<GenericVideoFormat>(c);
    // The return trip answers true only when the frame-buffer format is recognised too, so the
    // pair needs a real one.
    pair.frameBufferFormat = kGenericFrameBufferFormat_YCbCr10bits;
    ASSERT_TRUE(GenericFormatToHWSDKVideoFormat(pair, f.get())) << c;
    GenericFormat back;
    EXPECT_TRUE(HWSDKVideoFormatToGenericFormat(f.get(), &back)) << c;
    const auto it = exceptions.find(c);
    EXPECT_EQ(back.videoFormat, it == exceptions.end() ? c : it->second) << c;
    EXPECT_EQ(back.frameBufferFormat, kGenericFrameBufferFormat_YCbCr10bits) << c;
  }
}

// Checks the attributes written for a pair, including what the target holds after a failed
// conversion.
TEST_F(GenericVideoFormats, PairToHostFormat) {
  struct Case {
    int32_t code, buffer;
    bool answer;
    int32_t width, height, fieldOrder, rate, pixel, component, colour, chroma;
  };
  // The colour space follows the size for the YCbCr buffers: 4 (601) for the 720-wide formats and
  // 8 (709) for the 1280 and 3840 ones. ARGB and RGBA give 2 (RGB) and keep component 1024. A code
  // outside the table fails even with a valid buffer format, and the attributes checked are then
  // reset to 0 or undefined.
  const Case cases[] = {
      {3, 1, true, 3840, 2160, 256, 25, 2, 1, 8, 4},
      {3, 0, true, 3840, 2160, 256, 25, 2, 1024, 8, 4},
      {53, 0, true, 1280, 720, 256, 25, 2, 1024, 8, 4},
      {54, 0, true, 720, 486, 4096, 29, 2, 1024, 4, 4},
      {58, 1, true, 720, 576, 4096, 25, 2, 1, 4, 4},
      {2, 2, true, 3840, 2160, 256, 24, 4, 1024, 2, 4},
      {2, 3, true, 3840, 2160, 256, 24, 2048, 1024, 2, 4},
      {1, 4, false, 3840, 2160, 256, 23, U, U, U, U},  // size and rate written all the same
      {0, 0, false, 0, 0, U, 0, U, U, U, U},
      {59, 0, false, 0, 0, U, 0, U, U, U, U},
  };
  for (const Case& c : cases) {
    // Start from a format whose every attribute is set, to see what the conversion writes.
    ACFPtr<SimVideoFormat> f(new SimVideoFormat);
    // No case expects 12345, so an attribute that still holds it was skipped, and an undefined one
    // was deliberately written.
    for (int a = 0; a < SimVideoFormat::kAttributeCount; ++a) f->set(static_cast<SimVideoFormat::Attribute>(a), 12345);
    GenericFormat pair;
    pair.videoFormat = static_cast<GenericVideoFormat>(c.code);
    pair.frameBufferFormat = static_cast<GenericFrameBufferFormat>(c.buffer);
    EXPECT_EQ(GenericFormatToHWSDKVideoFormat(pair, f.get()), c.answer) << c.code << "/" << c.buffer;
    EXPECT_EQ(f->GetWidth(), c.width) << c.code << "/" << c.buffer;
    EXPECT_EQ(f->GetHeight(), c.height) << c.code << "/" << c.buffer;
    EXPECT_EQ(f->GetTemporalFieldOrder(), c.fieldOrder) << c.code << "/" << c.buffer;
    EXPECT_EQ(f->GetWholeFrameRate(), c.rate) << c.code << "/" << c.buffer;
    EXPECT_EQ(f->GetPixelFormat(), c.pixel) << c.code << "/" << c.buffer;
    EXPECT_EQ(f->GetComponentType(), c.component) << c.code << "/" << c.buffer;
    EXPECT_EQ(f->GetColorSpace(), c.colour) << c.code << "/" << c.buffer;
    EXPECT_EQ(f->GetChromaSubsampling(), c.chroma) << c.code << "/" << c.buffer;
    // Written as undefined in every case, including the failing ones.
    EXPECT_EQ(f->GetAttribute13(), U) << c.code << "/" << c.buffer;
    EXPECT_EQ(f->GetAttribute25(), 12345) << "not touched by the whole-size conversion";
  }
  GenericFormat pair;
  pair.videoFormat = kGenericVideoFormat_1080p25;
  pair.frameBufferFormat = kGenericFrameBufferFormat_YCbCr8bits;
  // The pair itself is convertible, so only the null target can cause the failure.
  EXPECT_FALSE(GenericFormatToHWSDKVideoFormat(pair, nullptr));
}

// Covers the overload with the half flag, which changes the second size and leaves the first at
// full size.
TEST_F(GenericVideoFormats, HalfSizePairToHostFormat) {
  GenericFormat pair;
  pair.videoFormat = kGenericVideoFormat_1080p25;
  pair.frameBufferFormat = kGenericFrameBufferFormat_YCbCr8bits;
  for (bool half : {false, true}) {
    ACFPtr<SimVideoFormat> f(new SimVideoFormat);
    EXPECT_TRUE(GenericFormatToHWSDKVideoFormat(pair, half, f.get()));
    EXPECT_EQ(f->GetWidth(), 1920);
    EXPECT_EQ(f->GetHeight(), 1080);
    // Both dimensions are halved, so 1920x1080 becomes 960x540, a quarter of the area.
    EXPECT_EQ(f->GetSecondWidth(), half ? 960 : 1920);
    EXPECT_EQ(f->GetSecondHeight(), half ? 540 : 1080);
    // Reads 0 whichever way half is set.
    EXPECT_EQ(f->GetAttribute25(), 0);
  }
}

// Checks that the two halves of the pair are worked out independently, and that the answer is true
// only when both are found.
TEST_F(GenericVideoFormats, HostFormatToPair) {
  struct Case {
    int32_t pixel, component;
    int32_t buffer;
    bool answer;
  };
  // CbYCrY is matched with 8-bit or v210 components; the separate 10-bit component type is not
  // taken for v210. ARGB with 8-bit components finds no buffer format, although a pair with an
  // ARGB buffer converts to a host format.
  const Case cases[] = {
      {VF::kPixelFormat_CbYCrY, VF::kComponent_8Bit, 1, true},
      {VF::kPixelFormat_CbYCrY, VF::kComponent_V210, 0, true},
      {VF::kPixelFormat_CbYCrY, VF::kComponent_10Bit, 4, false},
      {VF::kPixelFormat_ARGB, VF::kComponent_8Bit, 4, false},
      {VF::kPixelFormat_Undefined, VF::kComponent_V210, 4, false},
  };
  for (const Case& c : cases) {
    auto f = makeVideoFormat(1920, 1080, 256, 29, c.pixel, c.component);
    GenericFormat pair;
    pair.videoFormat = static_cast<GenericVideoFormat>(77);
    EXPECT_EQ(HWSDKVideoFormatToGenericFormat(f.get(), &pair), c.answer) << c.pixel << "/" << c.component;
    // 1920x1080 progressive at 29 gives the psf code 36, not 43, as in the conversion to a bare
    // code.
    EXPECT_EQ(pair.videoFormat, kGenericVideoFormat_1080psf29_97) << "the pair is written all the same";
    EXPECT_EQ(pair.frameBufferFormat, c.buffer) << c.pixel << "/" << c.component;
  }
  // A host format without a code: (0, buffer) and false.
  auto f = makeVideoFormat(1920, 1080, 4096, 25, VF::kPixelFormat_CbYCrY, VF::kComponent_8Bit);
  GenericFormat pair;
  // Bottom field first has no code at width 1920, so the result is false even though the buffer
  // format is recognised and stored.
  EXPECT_FALSE(HWSDKVideoFormatToGenericFormat(f.get(), &pair));
  EXPECT_EQ(pair.videoFormat, kGenericVideoFormat_Unknown);
  EXPECT_EQ(pair.frameBufferFormat, kGenericFrameBufferFormat_YCbCr8bits);
  pair.videoFormat = static_cast<GenericVideoFormat>(77);
  EXPECT_FALSE(HWSDKVideoFormatToGenericFormat(nullptr, &pair));
  // With a null format the pair keeps its previous content, so callers must not read it as a
  // result.
  EXPECT_EQ(pair.videoFormat, 77);
  EXPECT_FALSE(HWSDKVideoFormatToGenericFormat(f.get(), nullptr));
}

// The count, the rising order and the two end values together fix the list as codes 1 to 57
// without 55.
TEST_F(GenericVideoFormats, SupportedListOffersFiftySixPairs) {
  HWcommon::SimpleArray<GenericFormat> list;
  list.SetStepValue(2);
  ASSERT_TRUE(list.EnsureReserve(0));
  // The second round would find 112 entries if the build appended without emptying the list first.
  for (int round = 0; round < 2; ++round) {  // rebuilt on every open
    BuildSupportedGenericFormats(list);
    // The 58 codes less 55 and 58.
    ASSERT_EQ(list.GetCount(), 56u);
    int32_t previous = 0;
    for (uint64_t i = 0; i < list.GetCount(); ++i) {
      // Strictly rising from 0, which rules out duplicates and the unknown code as well as a wrong
      // order.
      EXPECT_GT(list[i].videoFormat, previous);
      EXPECT_NE(list[i].videoFormat, 55);
      EXPECT_NE(list[i].videoFormat, 58);
      EXPECT_EQ(list[i].frameBufferFormat, kGenericFrameBufferFormat_YCbCr10bits);
      previous = list[i].videoFormat;
    }
    EXPECT_EQ(list[0].videoFormat, 1);
    // Indexes 0 to 53 hold codes 1 to 54; leaving out 55 moves 56 to index 54 and 57 to index 55.
    EXPECT_EQ(list[55].videoFormat, 57);
  }
}

// Fixes the exact texts, double spaces included, and the fallback for values without one.
TEST_F(GenericVideoFormats, Names) {
  EXPECT_STREQ(GenericFrameBufferFormatToString(kGenericFrameBufferFormat_YCbCr10bits), "YCbCr10bits");
  EXPECT_STREQ(GenericFrameBufferFormatToString(kGenericFrameBufferFormat_YCbCr8bits), "YCbCr8bits");
  EXPECT_STREQ(GenericFrameBufferFormatToString(kGenericFrameBufferFormat_ARGB), "ARGB");
  EXPECT_STREQ(GenericFrameBufferFormatToString(kGenericFrameBufferFormat_RGBA), "RGBA");
  // Value 4 is a declared enumerator, yet it shares its text with values that are not declared,
  // such as 9.
  EXPECT_STREQ(GenericFrameBufferFormatToString(kGenericFrameBufferFormat_None), "Unknown");
  EXPECT_STREQ(GenericFrameBufferFormatToString(static_cast<GenericFrameBufferFormat>(9)), "Unknown");

  // In these lists the undefined value has its own text, while a number that matches no entry,
  // such as 3, reads "Unknown".
  const std::pair<int32_t, const char*> pixels[] = {{2, "CbYCrY"}, {4, "ARGB"}, {8, "BGRA"}, {64, "RGB"},
                                                    {1024, "Mono"}, {2048, "RGBA"}, {U, "Undefined"}, {3, "Unknown"}};
  // ToString returns a std::string, so EXPECT_EQ compares the characters here and not the
  // pointers.
  for (const auto& p : pixels) EXPECT_EQ(ToString(static_cast<VF::PixelFormat>(p.first)), p.second);
  const std::pair<int32_t, const char*> components[] = {
      {1, "8 bits/component"},
      {2, "10 bits/component"},
      {4, "16 bits/component"},
      {8, "Normalized signed 16 bit with 14 bits fractional part"},
      {16, "Hardware fixed point 16-bit 4096-60160"},
      {1024, "10-bit (v210) 64-940"},
      {2048, "8-bit full range  0-255"},
      {4096, "Unsigned 16-bit video levels 4112-60395 Big Endian"},
      {8192, "Unsigned 16-bit 0-65535 Big endian"},
      {0x4000, "10:10:10 2-bit video level Big Endian"},
      {0x8000, "10:10:10 2-bit full range Big Endian"},
      {0x10000, "10:10:10 2-bit full range Little Endian"},
      {U, "Undefined"},
      {3, "Unknown"}};
  for (const auto& p : components) EXPECT_EQ(ToString(static_cast<VF::ComponentType>(p.first)), p.second);
  const std::pair<int32_t, const char*> colours[] = {{1, "Mono"}, {2, "RGB"}, {4, "601"}, {8, "709"}, {U, "Undefined"}, {3, "Unknown"}};
  for (const auto& p : colours) EXPECT_EQ(ToString(static_cast<VF::ColorSpace>(p.first)), p.second);
  const std::pair<int32_t, const char*> chroma[] = {{1, "4:2:2:0"}, {2, "4:4:4:0"}, {4, "4:4:4:4"}, {U, "Undefined"}, {3, "Unknown"}};
  for (const auto& p : chroma) EXPECT_EQ(ToString(static_cast<VF::ChromaSubsampling>(p.first)), p.second);
  const std::pair<int32_t, const char*> orders[] = {{256, "Progressive video"}, {512, "Play top field first"},
                                                    {4096, "Play bottom field first"}, {U, "Undefined"}, {1, "Unknown"}};
  for (const auto& p : orders) EXPECT_EQ(ToString(static_cast<VF::TemporalFieldOrder>(p.first)), p.second);

  // The position is the enum value: 0 is "Video", 5 is "30", and 6 is the first value without a
  // rate.
  const char* ltc[] = {"Video", "23.976", "24", "25", "29.97", "30", "Unknown"};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(LTCOutputRatesToString(static_cast<HWSDK::LTCOutputRatesType>(i)), ltc[i]);
  for (int t = 0; t < 4; ++t) EXPECT_TRUE(HWSDK_StreamIsValid(static_cast<HWSDK::StreamType>(t)));
  // Stream types 0 to 3 are accepted, and 4 is the first one past them.
  EXPECT_FALSE(HWSDK_StreamIsValid(static_cast<HWSDK::StreamType>(4)));
}

}  // namespace
