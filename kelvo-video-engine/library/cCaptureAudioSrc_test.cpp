/*
 * Checks the text that audio capture sources write for a pipeline description and the settings
 * they store. The app source serves for the exact fragment, the setters, the channel limit and the
 * channel mask, while a local subclass with a replaceable element text shows what cCaptureAudioSrc
 * itself adds. Messages are read through a SinkCapture, which has to exist before the call whose
 * message is expected. Fragment and metric configs are compared with the same element names, so
 * both sides have to change together.
 */
#include "cCaptureAudioSrc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cCaptureAudioAppSrc.h"
#include "testsupport/SinkCapture.h"

using namespace qarn::oru;
using qarn::oru::testsupport::SinkCapture;

namespace {

// A source of another kind, to see what the base class itself does.
class TestAudioSrc : public cCaptureAudioSrc {
 public:
  std::string element;
  // With an empty element this plays a source whose plugin text could not be built; with a filled
  // one it shows that build() puts its own tail after whatever the subclass returns.
  std::string buildCapturePlugin() override { return element; }
};

// The leading space lets this follow directly on the source element's properties, so the first
// name= belongs to that element. max-size-bytes=0 switches off the queue's byte limit, and
// leaky=downstream makes a full queue drop its oldest buffers.
const char kTail[] =
    " name=audio-capture-element ! identity name=audio-capture-identity"
    " ! queue max-size-buffers=3 max-size-bytes=0 leaky=downstream name=audio-capture-queue-out";

TEST(AudioCapture, AppSourceDefaultsAndFragment) {
  cCaptureAudioAppSrc source;
  EXPECT_EQ(source.build(),
            "appsrc format=GST_FORMAT_TIME stream-type=GST_APP_STREAM_TYPE_STREAM is-live=true leaky-type=0 "
            "max-buffers=0 max-bytes=200000" +
                std::string(kTail));
  EXPECT_TRUE(source.getForceSampleRate());
  EXPECT_EQ(source.getNbChannels(), 2u);
  EXPECT_EQ(source.getSampleRate(), 44100u);
  EXPECT_EQ(source.getFormat(), "S16LE");
  EXPECT_EQ(source.getLayout(), "interleaved");
  EXPECT_EQ(source.getMaxBuffers(), 0u);
  EXPECT_EQ(source.getMaxBytes(), 200000u);
  EXPECT_FALSE(source.getGenerateTimestamp());
  EXPECT_EQ(source.getLeakyType(), GST_APP_LEAKY_TYPE_NONE);
  EXPECT_TRUE(source.isAppCapture());
  EXPECT_FALSE(source.isAutoAppCapture());
  EXPECT_EQ(source.getQueueMetric()->getGstElementName(), "audio-capture-queue-out");
  EXPECT_EQ(static_cast<int>(source.getQueueMetric()->getMetricType()), 0);
  EXPECT_EQ(source.getIdentityMetric()->getGstElementName(), "audio-capture-identity");
  EXPECT_EQ(static_cast<int>(source.getIdentityMetric()->getMetricType()), 8);
  EXPECT_EQ(source.getAppSrcMetricConfig()->getGstElementName(), "audio-capture-element");
  EXPECT_EQ(static_cast<int>(source.getAppSrcMetricConfig()->getMetricType()), 7);
}

TEST(AudioCapture, AppSourceSettingsReachTheText) {
  cCaptureAudioAppSrc source;
  source.setLeakyType(GST_APP_LEAKY_TYPE_UPSTREAM);
  EXPECT_TRUE(source.setMaxBuffers(100));
  EXPECT_TRUE(source.setMaxBytes(0));
  EXPECT_EQ(source.buildCapturePlugin(),
            "appsrc format=GST_FORMAT_TIME stream-type=GST_APP_STREAM_TYPE_STREAM is-live=true leaky-type=1 "
            "max-buffers=100 max-bytes=0");
  EXPECT_TRUE(source.setQueueSize(10));
  source.setHaveQueue(false);  // not read: the audio branch always has its queue
  EXPECT_EQ(source.build(),
            "appsrc format=GST_FORMAT_TIME stream-type=GST_APP_STREAM_TYPE_STREAM is-live=true leaky-type=1 "
            "max-buffers=100 max-bytes=0 name=audio-capture-element ! identity name=audio-capture-identity"
            " ! queue max-size-buffers=10 max-size-bytes=0 leaky=downstream name=audio-capture-queue-out");
  EXPECT_TRUE(source.setSampleRate(48000));
  EXPECT_TRUE(source.setFormat("S32LE"));
  EXPECT_TRUE(source.setLayout("non-interleaved"));
  EXPECT_TRUE(source.setGenerateTimestamp(true));
  EXPECT_EQ(source.getSampleRate(), 48000u);
  EXPECT_EQ(source.getFormat(), "S32LE");
  EXPECT_EQ(source.getLayout(), "non-interleaved");
  EXPECT_TRUE(source.getGenerateTimestamp());
}

TEST(AudioCapture, OtherKindsDoNotForceTheRate) {
  TestAudioSrc source;
  EXPECT_FALSE(source.getForceSampleRate());
  EXPECT_FALSE(source.isAppCapture());
  SinkCapture capture;
  // Without an element build() has to return nothing at all, since the tail alone would start with
  // a name= that has no element to apply to.
  EXPECT_EQ(source.build(), "");
  EXPECT_EQ(capture.diagnostics(),
            std::vector<std::string>{"Impossible to create the capture source: plugin build failed"});
  source.element = "audiotestsrc";
  EXPECT_EQ(source.build(), "audiotestsrc" + std::string(kTail));
}

TEST(AudioCapture, ChannelCountUpToTwentyEight) {
  cCaptureAudioAppSrc source;
  EXPECT_TRUE(source.setNbChannels(28));
  EXPECT_EQ(source.getNbChannels(), 28u);
  EXPECT_TRUE(source.setNbChannels(0));
  EXPECT_EQ(source.getNbChannels(), 0u);
  EXPECT_TRUE(source.setNbChannels(6));
  SinkCapture capture;
  EXPECT_FALSE(source.setNbChannels(29));
  // The largest 32-bit value would be -1 in a signed comparison and slip under the limit of 28, so
  // the check has to be unsigned. After both refusals the earlier 6 must still be there.
  EXPECT_FALSE(source.setNbChannels(4294967295u));
  EXPECT_EQ(source.getNbChannels(), 6u);
  EXPECT_EQ(capture.diagnostics(), (std::vector<std::string>{"Unsupported amount of channels, value ignored",
                                                             "Unsupported amount of channels, value ignored"}));
}

struct MaskCase {
  unsigned int channels;
  uint64_t mask;
};
void PrintTo(const MaskCase& c, std::ostream* os) { *os << "channels " << c.channels << ", mask " << c.mask; }
class ChannelMask : public ::testing::TestWithParam<MaskCase> {};
TEST_P(ChannelMask, LowestBitsOfTheCount) {
  cCaptureAudioAppSrc source;
  // A refused count would leave the default of 2 and make the mask check below meaningless, so the
  // test stops here.
  ASSERT_TRUE(source.setNbChannels(GetParam().channels));
  SinkCapture capture;
  EXPECT_EQ(source.generateChannelMask(), GetParam().mask);
  const auto lines = capture.diagnostics();
  // From n = 3 on the mask is 2^n - 1: 3 gives 7, 6 gives 63, 28 gives 268435455. Below 3 the
  // result is 0 and nothing is logged.
  if (GetParam().channels < 3) {
    EXPECT_TRUE(lines.empty());
  } else {
    EXPECT_EQ(lines, std::vector<std::string>{"channel-mask of value " + std::to_string(GetParam().mask) +
                                              " automatically generated based on the amount of audio-channels set (" +
                                              std::to_string(GetParam().channels) + ")"});
  }
}
INSTANTIATE_TEST_SUITE_P(Table, ChannelMask,
                         ::testing::Values(MaskCase{0, 0}, MaskCase{1, 0}, MaskCase{2, 0}, MaskCase{3, 7},
                                           MaskCase{6, 63}, MaskCase{8, 255}, MaskCase{28, 268435455}),
                         [](const auto& info) { return "Channels" + std::to_string(info.param.channels); });

}  // namespace
