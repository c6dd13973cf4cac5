/*
 * Checks the audio encoder settings through the text they produce, with no pipeline being run. One
 * table compares whole fragments for the Opus, AAC and auto kinds, and a second runs the three
 * Opus text settings through accepted and refused values. The remaining tests cover defaults,
 * metric records, bitrate arithmetic, caps and diagnostics. Expected texts are compared character
 * by character, so a changed blank or property order fails here.
 */
#include "cEncodingAudioCfg.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cEncodingAudioAacCfg.h"
#include "cEncodingAudioAutoCfg.h"
#include "cEncodingAudioOpusCfg.h"
#include "testsupport/SinkCapture.h"

using namespace qarn::oru;
using qarn::oru::testsupport::SinkCapture;

namespace {

// The pieces shared by the expected fragments. A case that changes something inside one of them,
// such as the queue size or leaky mode, spells that part out itself.
const char kHead[] = "audioresample ! audioconvert ! ";
const char kRate[] = " ! audiorate name=audio-rate-element";
const char kTail[] =
    " name=audio-encoding-element ! identity name=audio-encoding-identity-out"
    " ! queue max-size-buffers=3 max-size-bytes=0 leaky=no name=audio-encoding-queue-out";
// The encoder text with no Opus setter called; the order of the properties is part of the
// expectation.
const char kOpusDefault[] =
    "opusenc bitrate=64000 bitrate-type=constrained-vbr audio-type=generic bandwidth=fullband frame-size=20";

// Two character arrays cannot be joined with +, so the first piece of each expected text is made a
// std::string.
std::string s(const char* text) { return text; }

// One row of the fragment table. It holds a factory rather than an object, so each test run builds
// its own fresh configuration.
struct FragmentCase {
  const char* name;
  std::function<std::unique_ptr<cEncodingAudioCfg>()> make;
  std::string expected;
};
// Lets a failing case be printed by its name, as the factory has no readable form.
void PrintTo(const FragmentCase& c, std::ostream* os) { *os << c.name; }
class AudioEncodingFragment : public ::testing::TestWithParam<FragmentCase> {};

TEST_P(AudioEncodingFragment, IsExact) {
  auto encoding = GetParam().make();
  EXPECT_EQ(encoding->build(), GetParam().expected);
}

// Gives a factory for T that applies the given settings before handing the object out as its base
// type. With no argument the std::function is empty, and the defaults stay untouched.
template <class T>
std::function<std::unique_ptr<cEncodingAudioCfg>()> make(const std::function<void(T&)>& configure = {}) {
  // The settings are captured by copy, since the factory is called long after this function has
  // returned.
  return [configure] {
    auto encoding = std::make_unique<T>();
    if (configure) configure(*encoding);
    return std::unique_ptr<cEncodingAudioCfg>(std::move(encoding));
  };
}

INSTANTIATE_TEST_SUITE_P(
    Table, AudioEncodingFragment,
    ::testing::Values(
        FragmentCase{"OpusDefaults", make<cEncodingAudioOpusCfg>(),
                     s(kHead) + "audio/x-raw, format=S16LE ! audioconvert" + kRate + " ! " + kOpusDefault + kTail},
        FragmentCase{"AacHostAudio", make<cEncodingAudioAacCfg>([](auto& e) { e.setForceSampleRate(true); }),
                     s(kHead) + "audio/x-raw, format=S16LE, rate=48000 ! audioconvert" + kRate +
                         " ! fdkaacenc  bitrate=64000" + kTail},
        FragmentCase{"AacChannelsRateOff",
                     make<cEncodingAudioAacCfg>([](auto& e) {
                       // Covers four settings at once: channels stand before the rate in the caps,
                       // audiorate disappears, and 128 kbit/s is written as 128000.
                       e.setNbChannels(2);
                       e.setForceSampleRate(true);
                       e.setAudioRateEnabled(false);
                       e.setBitrate(128);
                     }),
                     s(kHead) + "audio/x-raw, format=S16LE, channels=2, rate=48000 ! audioconvert" +
                         " ! fdkaacenc  bitrate=128000" + kTail},
        FragmentCase{"AutoLocalPlayback",
                     make<cEncodingAudioAutoCfg>([](auto& e) {
                       e.setForceSampleRate(true);
                       // Replaces the default of 3 buffers; the expected queue text shows
                       // max-size-buffers=10 with the byte limit still 0.
                       e.setQueueSize(10);
                     }),
                     s(kHead) + "audio/x-raw, format=S16LE, rate=48000 ! audioconvert" + kRate +
                         " ! audioresample ! audioconvert name=audio-encoding-element ! identity "
                         "name=audio-encoding-identity-out ! queue max-size-buffers=10 max-size-bytes=0 leaky=no "
                         "name=audio-encoding-queue-out"},
        FragmentCase{"OpusQueueLeaky",
                     make<cEncodingAudioOpusCfg>([](auto& e) {
                       // Only the leaky value changes in the queue text; size and name keep their
                       // defaults.
                       e.setQueueLeaky("downstream");
                       e.setNbChannels(-1);  // written as the unsigned value it holds
                     }),
                     s(kHead) + "audio/x-raw, format=S16LE, channels=4294967295 ! audioconvert" + kRate + " ! " +
                         kOpusDefault +
                         " name=audio-encoding-element ! identity name=audio-encoding-identity-out"
                         " ! queue max-size-buffers=3 max-size-bytes=0 leaky=downstream name=audio-encoding-queue-out"}));

// Reads every default before any setter is called, then the metric configs that must name the
// elements written by build.
TEST(AudioEncoding, DefaultsAndRecords) {
  cEncodingAudioOpusCfg opus;
  EXPECT_EQ(opus.getBitrate(), 64000u);
  EXPECT_EQ(opus.getNbChannels(), 0);
  EXPECT_TRUE(opus.isAudioRateEnabled());
  EXPECT_EQ(opus.getAudioCodec(), "opus");
  EXPECT_EQ(cEncodingAudioAacCfg().getAudioCodec(), "aac");
  EXPECT_EQ(cEncodingAudioAutoCfg().getAudioCodec(), "auto");
  EXPECT_EQ(opus.getGstAudioCaps(), "audio/x-raw, format=S16LE");
  EXPECT_EQ(opus.getQueueMetric()->getGstElementName(), "audio-encoding-queue-out");
  // The numbers pin the values of the metric enum: 0 for the queue, 8 for the identity and 6 for
  // audiorate. Reordering the enum breaks these lines.
  EXPECT_EQ(static_cast<int>(opus.getQueueMetric()->getMetricType()), 0);
  EXPECT_EQ(opus.getIdentityMetric()->getGstElementName(), "audio-encoding-identity-out");
  EXPECT_EQ(static_cast<int>(opus.getIdentityMetric()->getMetricType()), 8);
  EXPECT_EQ(opus.getAudioRateMetricConfig()->getGstElementName(), "audio-rate-element");
  EXPECT_EQ(static_cast<int>(opus.getAudioRateMetricConfig()->getMetricType()), 6);
  EXPECT_TRUE(opus.isAvailable());
}

TEST(AudioEncoding, BitrateInKilobits) {
  cEncodingAudioOpusCfg opus;
  // The setter is called through the base class, while the result is read from the Opus object and
  // its text.
  cEncodingAudioCfg& base = opus;
  EXPECT_TRUE(base.setBitrate(128));
  EXPECT_EQ(opus.getBitrate(), 128000u);
  // The blanks on both sides make the match cover the whole number, so 1280000 would not pass.
  EXPECT_NE(opus.buildEncodingPlugin().find(" bitrate=128000 "), std::string::npos);
  EXPECT_TRUE(base.setBitrate(0));
  EXPECT_EQ(opus.getBitrate(), 0u);
  EXPECT_TRUE(base.setBitrate(4294968));  // unsigned 32-bit arithmetic
  // The product wraps to 704 in 32 bits, and the expected value is computed with the same
  // wrapping.
  EXPECT_EQ(opus.getBitrate(), 4294968u * 1000u);
}

TEST(AudioEncoding, CapsText) {
  cEncodingAudioAacCfg aac;
  aac.setNbChannels(2);
  aac.setForceSampleRate(true);
  EXPECT_EQ(aac.getGstAudioCaps(), "audio/x-raw, format=S16LE, channels=2, rate=48000");
  // Going back to 0 and false must remove both entries again, leaving no trace of the earlier
  // values.
  aac.setNbChannels(0);
  aac.setForceSampleRate(false);
  EXPECT_EQ(aac.getGstAudioCaps(), "audio/x-raw, format=S16LE");
}

// ---- Opus settings: exact nicks only ----

using OpusSetter = bool (cEncodingAudioOpusCfg::*)(const std::string&);
// One Opus text setting: its property name in the element text, its setter, the values it must
// take and the one it starts with.
struct OpusCase {
  const char* property;
  OpusSetter setter;
  std::vector<std::string> accepted;
  std::string defaultValue;
};
void PrintTo(const OpusCase& c, std::ostream* os) { *os << c.property; }
class OpusWhitelist : public ::testing::TestWithParam<OpusCase> {};

// The default is read first, before any setter runs. Each accepted value must then appear in the
// text, and each refused one must leave the last accepted value in place.
TEST_P(OpusWhitelist, AcceptsNicksOnly) {
  const OpusCase& c = GetParam();
  const std::string property = std::string(" ") + c.property + "=";
  // Cuts one property's value out of the element text. The blank before the name anchors the match
  // to the start of a property, and the value ends at the next blank. For " bandwidth=" the
  // default text yields "fullband".
  auto valueIn = [&](cEncodingAudioOpusCfg& opus) {
    const std::string text = opus.buildEncodingPlugin();
    const size_t at = text.find(property) + property.size();
    return text.substr(at, text.find(' ', at) - at);
  };
  cEncodingAudioOpusCfg opus;
  EXPECT_EQ(valueIn(opus), c.defaultValue);
  for (const std::string& nick : c.accepted) {
    EXPECT_TRUE((opus.*c.setter)(nick)) << nick;
    EXPECT_EQ(valueIn(opus), nick);
  }
  const std::string last = c.accepted.back();
  // These cover wrong case, a trailing blank, an added quote, the empty string and "vbr ! x",
  // which would add a link to the pipeline. None is a valid value for any of the three settings,
  // so one list serves every row.
  for (const char* refused : {"VBR", "Generic", "FULLBAND", "vbr ! x", "a b", "", "cbr ", "generic\"", "auto!"}) {
    EXPECT_FALSE((opus.*c.setter)(refused)) << refused;
    EXPECT_EQ(valueIn(opus), last) << refused;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, OpusWhitelist,
    ::testing::Values(OpusCase{"audio-type", &cEncodingAudioOpusCfg::setAudioType,
                               {"voice", "restricted-lowdelay", "generic"}, "generic"},
                      OpusCase{"bandwidth", &cEncodingAudioOpusCfg::setBandwidth,
                               {"auto", "narrowband", "mediumband", "wideband", "superwideband", "fullband"},
                               "fullband"},
                      OpusCase{"bitrate-type", &cEncodingAudioOpusCfg::setBitrateType,
                               {"cbr", "constrained-vbr", "vbr"}, "constrained-vbr"}));

// 25 is kept just like 60: the setter passes on whatever number it gets and answers true.
TEST(OpusFrameSize, StoredUnchecked) {
  cEncodingAudioOpusCfg opus;
  EXPECT_TRUE(opus.setFrameSize(60));
  EXPECT_EQ(opus.buildEncodingPlugin(),
            "opusenc bitrate=64000 bitrate-type=constrained-vbr audio-type=generic bandwidth=fullband frame-size=60");
  EXPECT_TRUE(opus.setFrameSize(25));
  EXPECT_EQ(opus.buildEncodingPlugin(),
            "opusenc bitrate=64000 bitrate-type=constrained-vbr audio-type=generic bandwidth=fullband frame-size=25");
}

// The capture is created before the builds so that it can see their diagnostics. An empty encoder
// text would show twice, as an empty fragment and as a recorded message.
TEST(AudioEncoding, NoKindWritesAnEmptyElement) {
  SinkCapture capture;
  cEncodingAudioOpusCfg opus;
  cEncodingAudioAacCfg aac;
  cEncodingAudioAutoCfg automatic;
  EXPECT_FALSE(opus.build().empty());
  EXPECT_FALSE(aac.build().empty());
  EXPECT_FALSE(automatic.build().empty());
  EXPECT_TRUE(capture.diagnostics().empty());
}

}  // namespace
