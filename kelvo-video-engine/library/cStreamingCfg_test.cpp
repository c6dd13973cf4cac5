/*
 * Checks the pipeline text written by the queue and streaming settings classes, first as exact
 * strings and then by having GStreamer parse it. Tables of URLs and expectations drive the
 * parameterised tests, so a changed order or spacing in a fragment fails here. SinkCapture gathers
 * diagnostic lines and has to exist before the call that writes them. ParsedDescription takes a
 * joined description, after which the tests look up streaming-out-element by name and read
 * properties back.
 */
#include "cStreamingCfg.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "cQueue.h"
#include "cStreamingAppCfg.h"
#include "cStreamingCfgFactory.h"
#include "cStreamingFakeCfg.h"
#include "cStreamingPlayCfg.h"
#include "cStreamingPlaybackAutoAudioSinkCfg.h"
#include "cStreamingRtmpCfg.h"
#include "cStreamingRtspCfg.h"
#include "cStreamingSrtCfg.h"
#include "testsupport/DescriptionCheck.h"
#include "testsupport/SinkCapture.h"

using namespace qarn::oru;
using qarn::oru::testsupport::ParsedDescription;
using qarn::oru::testsupport::SinkCapture;

namespace {

TEST(Queue, FragmentDefaultsAndSettings) {
  cQueue queue("video-capture-queue-out");
  EXPECT_EQ(queue.build(), " ! queue max-size-buffers=0 max-size-bytes=0 leaky=no name=video-capture-queue-out");
  EXPECT_TRUE(queue.setSizeBuffer(3));
  EXPECT_TRUE(queue.setLeaky("downstream"));
  EXPECT_EQ(queue.build(),
            " ! queue max-size-buffers=3 max-size-bytes=0 leaky=downstream name=video-capture-queue-out");
  // The largest 32-bit value, 2^32 - 1, has to come out as 4294967295; a conversion through a
  // signed int would write -1.
  EXPECT_TRUE(queue.setSizeBuffer(4294967295u));
  EXPECT_EQ(queue.build(),
            " ! queue max-size-buffers=4294967295 max-size-bytes=0 leaky=downstream name=video-capture-queue-out");
}

// ---- Every class: fragments, protocol, metric record, flags ----

struct ClassCase {
  const char* name;
  std::function<std::shared_ptr<cStreamingCfg>()> make;
  std::string url;
  std::string video;
  std::string audio;
  std::string protocol;
  // The enum value as a plain number, so renumbering the metric types fails the table:
  // eMetricTypeNone is expected as 9, which both Play and App use.
  int metricType;
  bool snapshot;
  bool appSink;
};
// GoogleTest finds this overload by the argument's type and prints the row name on failure in
// place of the object's raw bytes.
void PrintTo(const ClassCase& c, std::ostream* os) { *os << c.name; }

// Returns a callable instead of an object, so the table holds no settings and each test makes its
// own. T needs a default constructor and has to derive publicly from cStreamingCfg for the pointer
// to convert.
template <class T>
std::function<std::shared_ptr<cStreamingCfg>()> maker() {
  return [] { return std::make_shared<T>(); };
}

class StreamingClasses : public ::testing::TestWithParam<ClassCase> {};

TEST_P(StreamingClasses, WriteTheirFragments) {
  const ClassCase& c = GetParam();
  std::shared_ptr<cStreamingCfg> streaming = c.make();
  // Each row needs a URL its class accepts: the SRT row carries a streamid, while classes that use
  // the base setter take even an empty string.
  EXPECT_TRUE(streaming->setDestinationUrl(c.url));
  EXPECT_EQ(streaming->buildStreamingPlugin(), c.video);
  EXPECT_EQ(streaming->buildVideo(), c.video);
  EXPECT_EQ(streaming->buildAudio(), c.audio);
  EXPECT_EQ(streaming->buildVideo(), c.video) << "fragments are pure: asking twice gives the same";
  EXPECT_EQ(streaming->getStreamingProtocol(), c.protocol);
  EXPECT_EQ(streaming->getStreamingMetricConfig()->getGstElementName(), "streaming-out-element");
  EXPECT_EQ(static_cast<int>(streaming->getStreamingMetricConfig()->getMetricType()), c.metricType);
  EXPECT_EQ(streaming->isSnapshotStreaming(), c.snapshot);
  EXPECT_EQ(streaming->isAppSink(), c.appSink);
  EXPECT_EQ(streaming->getFakeLinkBitrate(), 0u);
}

// The SRT row is the one whose URL is rewritten: streamid=abc leaves the address and becomes a
// property, and maxbw=-1 is filled in because the URL gave none. Rtmp and Srt create the muxer
// that their audio text links to; Rtsp links audio to the sink itself, and Fake and Play give
// audio its own sink.
INSTANTIATE_TEST_SUITE_P(
    Table, StreamingClasses,
    ::testing::Values(
        ClassCase{"Rtmp", maker<cStreamingRtmpCfg>(), "rtmp://127.0.0.1/live/key",
                  "flvmux streamable=true name=muxer ! rtmp2sink location=\"rtmp://127.0.0.1/live/key\" "
                  "name=streaming-out-element",
                  "muxer.", "rtmp", 1, false, false},
        ClassCase{"Rtsp", maker<cStreamingRtspCfg>(), "rtsp://127.0.0.1:8554/live",
                  "rtspclientsink location=\"rtsp://127.0.0.1:8554/live\" protocols=\"tcp\" tcp-timeout=5000000 "
                  "name=streaming-out-element",
                  "streaming-out-element.", "rtsp", 2, false, false},
        ClassCase{"Srt", maker<cStreamingSrtCfg>(), "srt://127.0.0.1:9000?streamid=abc",
                  "mpegtsmux alignment=7 name=muxer ! srtsink uri=\"srt://127.0.0.1:9000?maxbw=-1\" "
                  "streamid=\"abc\" name=streaming-out-element",
                  "muxer.", "srt", 3, false, false},
        ClassCase{"Fake", maker<cStreamingFakeCfg>(), "udp://x", "identity name=streaming-out-element ! fakesink",
                  "fakesink", "fake", 8, false, false},
        ClassCase{"PlaybackAutoAudioSink", maker<cStreamingPlaybackAutoAudioSinkCfg>(), "",
                  "autoaudiosink async-handling=true name=streaming-out-element", "muxer.", "autoaudiosink", 10,
                  false, false},
        ClassCase{"Play", maker<cStreamingPlayCfg>(), "play://", "osxvideosink sync=false name=streaming-out-element",
                  "autoaudiosink sync=false", "play", 9, false, false},
        ClassCase{"App", maker<cStreamingAppCfg>(), "",
                  "appsink max-buffers=1 emit-signals=true wait-on-eos=false sync=false name=streaming-out-element",
                  "muxer.", "app", 9, true, true}));

// A bitrate of 0 counts as unset and writes no max-bitrate, as the class table shows; here a
// non-zero value appears just before the name.
TEST(StreamingSettings, FakeLinkBitrateOnlyWhenSet) {
  cStreamingRtmpCfg rtmp;
  rtmp.setDestinationUrl("rtmp://h/app/key");
  EXPECT_TRUE(rtmp.setFakeLinkBitrate(4000000));
  EXPECT_EQ(rtmp.getFakeLinkBitrate(), 4000000u);
  EXPECT_EQ(rtmp.buildVideo(),
            "flvmux streamable=true name=muxer ! rtmp2sink location=\"rtmp://h/app/key\" max-bitrate=4000000 "
            "name=streaming-out-element");

  cStreamingSrtCfg srt;
  ASSERT_TRUE(srt.setDestinationUrl("srt://h:9000?streamid=abc"));
  srt.setFakeLinkBitrate(4294967295u);
  EXPECT_EQ(srt.buildVideo(),
            "mpegtsmux alignment=7 name=muxer ! srtsink uri=\"srt://h:9000?maxbw=-1\" streamid=\"abc\" "
            "max-bitrate=4294967295 name=streaming-out-element");
}

TEST(StreamingSettings, RtspTransportAndAppMaxBuffers) {
  cStreamingRtspCfg rtsp;
  rtsp.setDestinationUrl("rtsp://h/s");
  EXPECT_TRUE(rtsp.setTransportProtocol("udp"));
  EXPECT_EQ(rtsp.buildVideo(),
            "rtspclientsink location=\"rtsp://h/s\" protocols=\"udp\" tcp-timeout=5000000 name=streaming-out-element");
  cStreamingAppCfg app;
  app.setMaxBuffers(5);
  EXPECT_EQ(app.buildVideo(),
            "appsink max-buffers=5 emit-signals=true wait-on-eos=false sync=false name=streaming-out-element");
}

// These objects never receive a URL, so the build finds an empty destination, reports it and
// returns an empty string instead of a sink without an address.
TEST(StreamingSettings, EmptyDestinationWritesNothingAndSaysSo) {
  struct Row {
    std::shared_ptr<cStreamingCfg> streaming;
    std::string line;
  };
  const Row rows[] = {
      {std::make_shared<cStreamingRtmpCfg>(), "RTMP URL is empty. You should provide a RTMP URL"},
      {std::make_shared<cStreamingRtspCfg>(), "RTSP URL is empty. You should provide a RTSP"},
      {std::make_shared<cStreamingSrtCfg>(), "SRT URL is empty. You should provide a SRT URL"},
  };
  for (const Row& row : rows) {
    // A new capture for each row limits the comparison to the single line written by this build.
    SinkCapture capture;
    EXPECT_EQ(row.streaming->buildVideo(), "");
    EXPECT_EQ(capture.diagnostics(), std::vector<std::string>{row.line});
  }
}

// ---- Factory ----

struct FactoryCase {
  std::string url;
  std::string protocol;
  std::string video;
  bool unknownLine;
};
// The quotes make an empty URL and a leading space visible in the output.
void PrintTo(const FactoryCase& c, std::ostream* os) { *os << "'" << c.url << "'"; }
class StreamingFactory : public ::testing::TestWithParam<FactoryCase> {};

TEST_P(StreamingFactory, ChoosesByScheme) {
  const FactoryCase& c = GetParam();
  // Has to precede create(), which writes the unknown-protocol line before it returns.
  SinkCapture capture;
  cStreamingCfgFactory factory;
  std::shared_ptr<cStreamingCfg> streaming = factory.create(c.url);
  ASSERT_NE(streaming, nullptr);
  EXPECT_EQ(streaming->getStreamingProtocol(), c.protocol);
  EXPECT_EQ(streaming->buildVideo(), c.video);
  const auto lines = capture.diagnostics();
  // Looks for one line among all of them, because the refused SRT row writes other diagnostics
  // that do not matter to this test.
  const bool said = std::find(lines.begin(), lines.end(), "Unknown streaming protocol: use fake streamer") != lines.end();
  EXPECT_EQ(said, c.unknownLine);
}

// The near misses fix the matching rule: a leading space, or the single slash in rtmp:/h/a, is
// enough to reach the fake settings. In the mixed-case rows the scheme still matches, yet Host,
// App and Key keep their capitals, because only the copy used for the comparison is lowercased.
INSTANTIATE_TEST_SUITE_P(
    Table, StreamingFactory,
    ::testing::Values(
        FactoryCase{"", "fake", "identity name=streaming-out-element ! fakesink", true},
        FactoryCase{"udp://x", "fake", "identity name=streaming-out-element ! fakesink", true},
        FactoryCase{" rtmp://h/a", "fake", "identity name=streaming-out-element ! fakesink", true},
        FactoryCase{"rtmp:/h/a", "fake", "identity name=streaming-out-element ! fakesink", true},
        FactoryCase{"RTMP://Host/App/Key", "rtmp",
                    "flvmux streamable=true name=muxer ! rtmp2sink location=\"RTMP://Host/App/Key\" "
                    "name=streaming-out-element",
                    false},
        FactoryCase{"Rtsp://Host:8554/Live", "rtsp",
                    "rtspclientsink location=\"Rtsp://Host:8554/Live\" protocols=\"tcp\" tcp-timeout=5000000 "
                    "name=streaming-out-element",
                    false},
        FactoryCase{"Srt://h:1?streamid=a", "srt",
                    "mpegtsmux alignment=7 name=muxer ! srtsink uri=\"Srt://h:1?maxbw=-1\" streamid=\"a\" "
                    "name=streaming-out-element",
                    false},
        // A refused SRT URL still yields SRT settings, left without a destination.
        FactoryCase{"srt://h:9000?maxbw=1", "srt", "", false},
        FactoryCase{"play://", "play", "osxvideosink sync=false name=streaming-out-element", false},
        FactoryCase{"PLAY://anything", "play", "osxvideosink sync=false name=streaming-out-element", false}));

// ---- SRT destination ----

struct SrtCase {
  std::string url;
  // False does not imply an empty destination: a bad maxbw returns false but keeps the address and
  // stream id, while a missing streamid returns false and leaves both empty.
  bool result;
  std::string uri;  // "" when the destination is refused
  std::string streamId;
  // -1 is expected both when the URL has no maxbw and when its value is rejected.
  int maxBandwidth;
  std::string line;  // expected diagnostic, or ""
};
void PrintTo(const SrtCase& c, std::ostream* os) { *os << c.url; }
class SrtDestination : public ::testing::TestWithParam<SrtCase> {};

const char kNoStreamIdLine[] =
    "Error: No streamid specified in SRT uri. Supported syntax for SRT uri is: "
    "srt://<hostname>:<port>?(<param1>&<param2>&...)streamid=#!::r=<streamid>,m=publish "
    "(Ex: srt://127.0.0.1:10080?streamid=#!::r=live/livestream,m=publish)";

TEST_P(SrtDestination, SplitsStreamIdAndBandwidth) {
  const SrtCase& c = GetParam();
  SinkCapture capture;
  cStreamingSrtCfg srt;
  EXPECT_EQ(srt.setDestinationUrl(c.url), c.result);
  EXPECT_EQ(srt.getStreamId(), c.streamId);
  EXPECT_EQ(srt.getMaxBandwidth(), c.maxBandwidth);
  const auto lines = capture.diagnostics();
  if (c.line.empty()) {
    // The message after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(lines.empty()) << lines.front();
  } else {
    EXPECT_EQ(lines, std::vector<std::string>{c.line});
  }
  // Drops what the setter wrote, so that the refused case below compares only the line from
  // buildVideo().
  capture.clear();
  if (c.uri.empty()) {
    EXPECT_EQ(srt.buildVideo(), "");
    EXPECT_EQ(capture.diagnostics(), std::vector<std::string>{"SRT URL is empty. You should provide a SRT URL"});
  } else {
    EXPECT_EQ(srt.buildVideo(), "mpegtsmux alignment=7 name=muxer ! srtsink uri=\"" + c.uri + "\" streamid=\"" +
                                    c.streamId + "\" name=streaming-out-element");
  }
}

// A stream id keeps its own = signs and commas, as in #!::r=live/x,m=publish, while & or ; ends
// it. For maxbw a plus sign, leading spaces and trailing text are accepted, so " 5x" gives 5. A
// value without digits or outside the int range gives -1 and a false result: 2147483648 is one
// above the largest int, while -2147483648 is the smallest and still passes. The address keeps the
// text as given, so +12 stays +12 there.
INSTANTIATE_TEST_SUITE_P(
    Table, SrtDestination,
    ::testing::Values(
        SrtCase{"srt://h:9000?streamid=#!::r=live/x,m=publish", true, "srt://h:9000?maxbw=-1",
                "#!::r=live/x,m=publish", -1, ""},
        SrtCase{"srt://h:9000?streamid=abc&maxbw=5000000", true, "srt://h:9000?maxbw=5000000", "abc", 5000000, ""},
        SrtCase{"srt://h:9000?streamid=abc;maxbw=100", true, "srt://h:9000?maxbw=100", "abc", 100, ""},
        SrtCase{"srt://h:9000?maxbw=1", false, "", "", -1, kNoStreamIdLine},
        SrtCase{"srt://h:9000", false, "", "", -1, kNoStreamIdLine},
        SrtCase{"srt://h:9000?streamid=", false, "", "", -1, kNoStreamIdLine},
        SrtCase{"srt://h:9000?streamid=abc&maxbw=fast", false, "srt://h:9000?maxbw=fast", "abc", -1,
                "Invalid maxbw value in SRT URL. Expected int, got fast"},
        SrtCase{"srt://h:9000?streamid=a;b=1&c=2", true, "srt://h:9000?c=2&maxbw=-1", "a", -1, ""},
        SrtCase{"srt://h:9000?maxbw=+12&streamid=abc", true, "srt://h:9000?maxbw=+12", "abc", 12, ""},
        SrtCase{"srt://h:9000?maxbw= 5x&streamid=abc", true, "srt://h:9000?maxbw= 5x", "abc", 5, ""},
        SrtCase{"srt://h:9000?maxbw=-2147483648&streamid=abc", true, "srt://h:9000?maxbw=-2147483648", "abc",
                -2147483647 - 1, ""},
        // Beyond 32 bits: refused like a value without digits, the rest kept.
        SrtCase{"srt://h:9000?streamid=abc&maxbw=99999999999", false, "srt://h:9000?maxbw=99999999999", "abc", -1,
                "Invalid maxbw value in SRT URL. Expected int, got 99999999999"},
        SrtCase{"srt://h:9000?streamid=abc&maxbw=2147483648", false, "srt://h:9000?maxbw=2147483648", "abc", -1,
                "Invalid maxbw value in SRT URL. Expected int, got 2147483648"}));

// A wrong scheme is turned down before the stored values are touched, so the fragment still
// carries abc and 7 from the first URL.
TEST(SrtDestination, OtherSchemeChangesNothing) {
  cStreamingSrtCfg srt;
  ASSERT_TRUE(srt.setDestinationUrl("srt://h:9000?streamid=abc&maxbw=7"));
  SinkCapture capture;
  EXPECT_FALSE(srt.setDestinationUrl("rtmp://h/app?streamid=x"));
  EXPECT_EQ(capture.diagnostics(),
            std::vector<std::string>{"Invalid protocol in URL: rtmp://h/app?streamid=x Expected srt."});
  EXPECT_EQ(srt.getStreamId(), "abc");
  EXPECT_EQ(srt.getMaxBandwidth(), 7);
  EXPECT_EQ(srt.buildVideo(),
            "mpegtsmux alignment=7 name=muxer ! srtsink uri=\"srt://h:9000?maxbw=7\" streamid=\"abc\" "
            "name=streaming-out-element");
}

// With the right scheme but no streamid, the refusal works differently: stream id, bandwidth and
// destination from the first call are gone, so a caller that ignores the false result gets an
// empty fragment and not the old target.
TEST(SrtDestination, RefusalClearsEarlierDestination) {
  cStreamingSrtCfg srt;
  ASSERT_TRUE(srt.setDestinationUrl("srt://h:9000?streamid=abc&maxbw=7"));
  EXPECT_FALSE(srt.setDestinationUrl("srt://h:9000?maxbw=7"));
  EXPECT_EQ(srt.getStreamId(), "");
  EXPECT_EQ(srt.getMaxBandwidth(), -1);
  EXPECT_EQ(srt.buildVideo(), "");
}

// ---- The fragments reach GStreamer's parser as written ----

struct ParseCase {
  const char* name;
  // Built together with the table and kept by its row, unlike the callable in ClassCase, so state
  // set by one test would still be there for another test on the same row.
  std::shared_ptr<cStreamingCfg> streaming;
  std::string url;
  std::string videoHead;  // what feeds the video fragment
  std::string audioHead;  // what feeds the audio fragment; "" for none
};
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }
class StreamingParse : public ::testing::TestWithParam<ParseCase> {
 protected:
  static void SetUpTestSuite() { testsupport::registerProjectPlugins(); }
};

TEST_P(StreamingParse, FragmentsParse) {
  const ParseCase& c = GetParam();
  c.streaming->setDestinationUrl(c.url);
  // The " ! " links the head to the video text; the audio part is joined with a plain space, which
  // starts a second chain in the same pipeline. For Rtmp that chain ends in "muxer.", which refers
  // back to the flvmux named in the first.
  std::string description = c.videoHead + " ! " + c.streaming->buildVideo();
  if (!c.audioHead.empty()) description += " " + c.audioHead + " ! " + c.streaming->buildAudio();
  ParsedDescription parsed(description);
  EXPECT_TRUE(parsed.ok()) << parsed.error() << "\n" << description;
  GstElement* sink = parsed.byName("streaming-out-element");
  EXPECT_NE(sink, nullptr);
  // The reference obtained from byName() has to be released here; the null check is needed because
  // EXPECT_NE lets the test go on after a failure.
  if (sink != nullptr) gst_object_unref(sink);
}

// flvmux and mpegtsmux take encoded streams, so the network rows need encoders and parsers, while
// the Fake, Play and App rows can use raw test sources.
const char kVideoH264[] = "videotestsrc ! x264enc ! h264parse";
const char kAudioAac[] = "audiotestsrc ! avenc_aac ! aacparse";

// An empty audio head leaves the audio chain out. The two rows that do so inherit "muxer." as
// their audio text while their fragment creates no muxer, so the reference would have no target.
INSTANTIATE_TEST_SUITE_P(
    Table, StreamingParse,
    ::testing::Values(
        ParseCase{"Rtmp", std::make_shared<cStreamingRtmpCfg>(), "rtmp://127.0.0.1/live/key", kVideoH264, kAudioAac},
        ParseCase{"Rtsp", std::make_shared<cStreamingRtspCfg>(), "rtsp://127.0.0.1:8554/live", kVideoH264, kAudioAac},
        ParseCase{"Srt", std::make_shared<cStreamingSrtCfg>(), "srt://127.0.0.1:9000?streamid=abc", kVideoH264,
                  kAudioAac},
        ParseCase{"Fake", std::make_shared<cStreamingFakeCfg>(), "", "videotestsrc", "audiotestsrc"},
        ParseCase{"PlaybackAutoAudioSink", std::make_shared<cStreamingPlaybackAutoAudioSinkCfg>(), "",
                  "audiotestsrc", ""},
        ParseCase{"Play", std::make_shared<cStreamingPlayCfg>(), "play://", "videotestsrc", "audiotestsrc"},
        ParseCase{"App", std::make_shared<cStreamingAppCfg>(), "", "videotestsrc", ""}));

// Goes beyond parsing: the values are read back from the created elements, which shows that
// quoting and GStreamer's property conversion together return the text that was set.
TEST(StreamingParse, SinkPropertiesReadBack) {
  cStreamingCfgFactory factory;
  auto srt = factory.create("srt://127.0.0.1:9000?streamid=#!::r=live/x,m=publish&maxbw=5000000");
  ParsedDescription srtParsed(std::string(kVideoH264) + " ! " + srt->buildVideo());
  ASSERT_TRUE(srtParsed.ok()) << srtParsed.error();
  EXPECT_EQ(srtParsed.stringProperty("streaming-out-element", "streamid"), "#!::r=live/x,m=publish");
  EXPECT_EQ(srtParsed.stringProperty("streaming-out-element", "uri"), "srt://127.0.0.1:9000?maxbw=5000000");

  auto rtsp = factory.create("rtsp://127.0.0.1:8554/live");
  ParsedDescription rtspParsed(std::string(kVideoH264) + " ! " + rtsp->buildVideo());
  ASSERT_TRUE(rtspParsed.ok()) << rtspParsed.error();
  EXPECT_EQ(rtspParsed.stringProperty("streaming-out-element", "location"), "rtsp://127.0.0.1:8554/live");
  GstElement* client = rtspParsed.byName("streaming-out-element");
  ASSERT_NE(client, nullptr);
  // This is a flags property, read as an unsigned integer; the parser has already turned the text
  // tcp into a bit.
  guint protocols = 0;
  g_object_get(client, "protocols", &protocols, nullptr);
  EXPECT_EQ(protocols, static_cast<guint>(4));  // GST_RTSP_LOWER_TRANS_TCP
  gst_object_unref(client);
}

// ---- A destination from outside reaches the sink unchanged ----
// (The element lists of whole descriptions with hostile destinations are checked with
// the description oracles.)

TEST(StreamingInjection, RtmpLocationReachesTheSinkUnchanged) {
  // rtmp2sink parses its location as a URI and gives back a normalised text, so the
  // value is read through an element with a plain string property in the sink's place.
  const std::string hostile = "rtmp://h/a b\" ! filesink location=x name=\"y";
  // Left unescaped, the quote after "a b" would end the location early, and the rest would be read
  // as a second filesink named y.
  cStreamingRtmpCfg rtmp;
  rtmp.setDestinationUrl(hostile);
  std::string text = std::string(kVideoH264) + " ! " + rtmp.buildVideo();
  testsupport::replaceAll(text, "rtmp2sink", "filesink");
  ParsedDescription parsed(text);
  ASSERT_TRUE(parsed.ok()) << parsed.error() << "\n" << text;
  EXPECT_EQ(parsed.stringProperty("streaming-out-element", "location"), hostile);
  // The reference has the expected elements and no location; equal lists mean that the text inside
  // the URL added no element.
  const ParsedDescription plain(std::string(kVideoH264) + " ! flvmux name=muxer ! filesink name=streaming-out-element");
  EXPECT_EQ(parsed.elementList(), plain.elementList());
}

}  // namespace
