// Whole pipeline descriptions written from settings objects, joined the way the pipeline
// joins them, compared with the expected texts and parsed by GStreamer with the project's
// plugins registered.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cCaptureAudioAppSrc.h"
#include "cCaptureVideoAppSrc.h"
#include "cCaptureVideoWindowCaptureSCKSrc.h"
#include "cEncodingAudioAacCfg.h"
#include "cEncodingAudioAutoCfg.h"
#include "cEncodingVideoH264Cfg.h"
#include "cEncodingVideoJpegCfg.h"
#include "cEncodingVideoRawCfg.h"
#include "cStreamingAppCfg.h"
#include "cStreamingCfgFactory.h"
#include "cStreamingPlaybackAutoAudioSinkCfg.h"
#include "testsupport/DescriptionCheck.h"

using namespace qarn::oru;
using qarn::oru::testsupport::ParsedDescription;

namespace {

// The five settings objects of one pipeline; any may be absent.
struct Settings {
  std::shared_ptr<cCaptureVideoSrc> videoSource;
  std::shared_ptr<cEncodingVideoCfg> videoEncoding;
  std::shared_ptr<cCaptureAudioSrc> audioSource;
  std::shared_ptr<cEncodingAudioCfg> audioEncoding;
  // describe() reads this pointer without a test, so it must be set; a source or encoding may be
  // null, and its branch is then left out.
  std::shared_ptr<cStreamingCfg> streaming;
};

// The pipeline's join: flags copied from the sources, a snapshot drops the video output
// queues, then video branch, one blank, audio branch.
std::string describe(const Settings& s) {
  // The flags must be set before build() is called, since build() writes the text from the
  // object's current state. The change stays in the shared settings objects after describe()
  // returns.
  if (s.streaming->isSnapshotStreaming()) {
    if (s.videoSource) s.videoSource->setHaveQueue(false);
    if (s.videoEncoding) s.videoEncoding->setHaveQueue(false);
  }
  if (s.audioSource && s.audioEncoding) s.audioEncoding->setForceSampleRate(s.audioSource->getForceSampleRate());
  // Copied across because the encoding writes the scaling steps while the source knows whether a
  // limit may apply. When the source says no, as in Window42ToSrt, the oruvideoscale element is
  // missing from the text.
  if (s.videoSource && s.videoEncoding) s.videoEncoding->setCanLimitScale(s.videoSource->getCanLimitScale());
  const bool video = s.videoSource && s.videoEncoding;
  const bool audio = s.audioSource && s.audioEncoding;
  std::string description;
  if (video) {
    description = s.videoSource->build() + " ! " + s.videoEncoding->build() + " ! " + s.streaming->buildVideo();
  }
  if (audio) {
    // After a video branch, buildAudio() gives the ending for the second branch, such as a link
    // into "muxer." or an audio sink of its own. An audio-only pipeline has to declare the main
    // sink itself and so takes buildVideo(). The leading blank is kept in that case too, which is
    // why the LocalAudio text starts with one.
    description += " " + s.audioSource->build() + " ! " + s.audioEncoding->build() + " ! " +
                   (video ? s.streaming->buildAudio() : s.streaming->buildVideo());
  }
  return description;
}

// The host's shared playback settings: app source at the host's frame rate, H.264 at
// 30/1, audio app source with 10 buffers and AAC with 10 buffers.
std::shared_ptr<cCaptureVideoAppSrc> hostVideoSource() {
  // None of these values shows up in VC, the text expected from this source. The rate 30000/1000
  // equals 30/1, but the two spellings stay distinct in the descriptions, as RAW1 shows.
  auto source = std::make_shared<cCaptureVideoAppSrc>();
  source->setVideoFormat("v210");
  source->setResolution(1920, 1080);
  source->setFramerate(30000, 1000);
  source->setColorimetry(sColorimetry(eColorPrimaryBt709, eTransferFunctionBt709, eMatrixEquationBt709,
                                      eColorRange16_235));
  return source;
}

std::shared_ptr<cCaptureAudioAppSrc> hostAudioSource(unsigned int queueSize) {
  auto source = std::make_shared<cCaptureAudioAppSrc>();
  source->setNbChannels(2);
  source->setSampleRate(48000);
  source->setFormat("S32LE");
  source->setQueueSize(queueSize);
  return source;
}

std::shared_ptr<cEncodingAudioCfg> withQueue(std::shared_ptr<cEncodingAudioCfg> encoding, unsigned int size) {
  encoding->setQueueSize(size);
  return encoding;
}

// The URL's scheme decides which streaming object the factory makes, and with it the muxer and
// sink in the expected text. The initializer follows the field order of Settings.
Settings hostPlayback(const std::string& url) {
  cStreamingCfgFactory factory;
  Settings s{hostVideoSource(), std::make_shared<cEncodingVideoH264Cfg>(), hostAudioSource(10),
             withQueue(std::make_shared<cEncodingAudioAacCfg>(), 10), factory.create(url)};
  s.videoEncoding->setFramerate(30, 1);
  s.videoEncoding->setBitrate(5000);
  return s;
}

// Expected fragments, compared character by character. They carry no separator at their ends,
// because the cases join them with " ! "; SCALE is the exception and brings its own.
const std::string VC =
    "appsrc format=GST_FORMAT_TIME stream-type=GST_APP_STREAM_TYPE_STREAM is-live=true leaky-type=0 max-buffers=0 "
    "max-bytes=200000 name=video-capture-element ! identity name=video-capture-identity ! videoconvert";
// leaky=downstream makes a full queue drop its oldest buffers instead of blocking the source, and
// max-size-bytes=0 switches the byte limit off. The encoding queues use leaky=no, where a full
// queue blocks.
const std::string VQ = "queue max-size-buffers=3 max-size-bytes=0 leaky=downstream name=video-capture-queue-out";
const std::string SCALE = "oruvideoscale n-threads=4 max-width=3840 max-height=2160 ! ";
const std::string H_NOSCALE =
    "videoscale n-threads=4 add-borders=true ! queue max-size-buffers=1 ! queue ! videorate drop-only=0 "
    "name=video-rate-element ! video/x-raw,pixel-aspect-ratio=1/1,framerate=30/1 ! vtenc_h264 "
    "max-keyframe-interval=30 bitrate=5000 realtime=true allow-frame-reordering=false name=video-encoding-element ! "
    "h264parse config-interval=-1 ! identity name=video-encoding-identity-out ! queue max-size-buffers=3 "
    "max-size-bytes=0 leaky=no name=video-encoding-queue-out";
const std::string H = SCALE + H_NOSCALE;
const std::string AC10 =
    "appsrc format=GST_FORMAT_TIME stream-type=GST_APP_STREAM_TYPE_STREAM is-live=true leaky-type=0 max-buffers=0 "
    "max-bytes=200000 name=audio-capture-element ! identity name=audio-capture-identity ! queue "
    "max-size-buffers=10 max-size-bytes=0 leaky=downstream name=audio-capture-queue-out";
// The two blanks after fdkaacenc belong to the expected text; closing them up would fail the
// comparison.
const std::string AAC10 =
    "audioresample ! audioconvert ! audio/x-raw, format=S16LE, rate=48000 ! audioconvert ! audiorate "
    "name=audio-rate-element ! fdkaacenc  bitrate=64000 name=audio-encoding-element ! identity "
    "name=audio-encoding-identity-out ! queue max-size-buffers=10 max-size-bytes=0 leaky=no "
    "name=audio-encoding-queue-out";
const std::string AUTO10 =
    "audioresample ! audioconvert ! audio/x-raw, format=S16LE, rate=48000 ! audioconvert ! audiorate "
    "name=audio-rate-element ! audioresample ! audioconvert name=audio-encoding-element ! identity "
    "name=audio-encoding-identity-out ! queue max-size-buffers=10 max-size-bytes=0 leaky=no "
    "name=audio-encoding-queue-out";
// The streamid from the URL's query is written as a property of its own, and the uri carries
// maxbw=-1 although the input URL named none.
const std::string SRT =
    "mpegtsmux alignment=7 name=muxer ! srtsink uri=\"srt://127.0.0.1:9000?maxbw=-1\" streamid=\"abc\" "
    "name=streaming-out-element";
const std::string RTMP =
    "flvmux streamable=true name=muxer ! rtmp2sink location=\"rtmp://127.0.0.1/live/key\" name=streaming-out-element";
const std::string RTSP =
    "rtspclientsink location=\"rtsp://127.0.0.1:8554/live\" protocols=\"tcp\" tcp-timeout=5000000 "
    "name=streaming-out-element";
// The rate and the queue size of 1 come from the PlaybackToPlay settings; the bitrate set there
// leaves no trace in the raw video text.
const std::string RAW1 =
    "videoscale n-threads=4 add-borders=true ! queue max-size-buffers=1 ! queue ! videorate drop-only=0 "
    "name=video-rate-element ! video/x-raw,pixel-aspect-ratio=1/1,framerate=30000/1000 ! identity "
    "name=video-encoding-element ! identity name=video-encoding-identity-out ! queue max-size-buffers=1 "
    "max-size-bytes=0 leaky=no name=video-encoding-queue-out";
// Ends at the identity, without a queue, because describe() turns the video output queues off for
// a snapshot.
const std::string JPEG =
    "videoscale n-threads=4 add-borders=true ! queue max-size-buffers=1 ! queue ! videorate drop-only=0 "
    "name=video-rate-element ! video/x-raw, format=I420, pixel-aspect-ratio=1/1 ! jpegenc snapshot=true quality=50 "
    "name=video-encoding-element ! identity name=video-encoding-identity-out";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  testsupport::replaceAll(text, from, to);
  return text;
}

// `make` is a plain function pointer, so the lambdas in the table must not capture. Each test run
// builds fresh settings through it, which matters because describe() modifies the objects it gets.
struct OracleCase {
  const char* name;
  Settings (*make)();
  std::string expected;
};
void PrintTo(const OracleCase& c, std::ostream* os) { *os << c.name; }

class DescriptionOracle : public ::testing::TestWithParam<OracleCase> {
 protected:
  // The parser looks elements up by name in GStreamer's registry, so the project's plugins must be
  // there before the first parse. Several suites make this call, so it has to tolerate being
  // repeated.
  static void SetUpTestSuite() { testsupport::registerProjectPlugins(); }
};

TEST(DescriptionPlugins, ProjectElementsRegistered) {
  testsupport::registerProjectPlugins();
  for (const char* name : {"vtenc_h264", "vtenc_h264_hw", "fdkaacenc", "osxvideosink", "oruvideoscale", "orusckvideosrc"}) {
    EXPECT_TRUE(testsupport::haveElement(name)) << name;
  }
}

TEST_P(DescriptionOracle, EqualsAndParses) {
  const OracleCase& c = GetParam();
  const std::string description = describe(c.make());
  EXPECT_EQ(description, c.expected);
  ParsedDescription parsed(description);
  EXPECT_TRUE(parsed.ok()) << parsed.error() << "\n" << description;
  for (const char* name : {"streaming-out-element"}) {
    // byName() hands out a reference that the test gives back below.
    GstElement* element = parsed.byName(name);
    EXPECT_NE(element, nullptr) << name;
    if (element != nullptr) gst_object_unref(element);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DescriptionOracle,
    ::testing::Values(
        OracleCase{"PlaybackToSrt", [] { return hostPlayback("srt://127.0.0.1:9000?streamid=abc"); },
                   VC + " ! " + VQ + " ! " + H + " ! " + SRT + " " + AC10 + " ! " + AAC10 + " ! muxer."},
        OracleCase{"PlaybackToRtmp", [] { return hostPlayback("rtmp://127.0.0.1/live/key"); },
                   VC + " ! " + VQ + " ! " + H + " ! " + RTMP + " " + AC10 + " ! " + AAC10 + " ! muxer."},
        OracleCase{"PlaybackToRtsp", [] { return hostPlayback("rtsp://127.0.0.1:8554/live"); },
                   VC + " ! " + VQ + " ! " + H + " ! " + RTSP + " " + AC10 + " ! " + AAC10 +
                       " ! streaming-out-element."},
        OracleCase{"PlaybackToPlay",
                   [] {
                     Settings s = hostPlayback("play://");
                     auto raw = std::make_shared<cEncodingVideoRawCfg>();
                     raw->setFramerate(30000, 1000);
                     raw->setBitrate(5000);
                     raw->setQueueSize(1);
                     s.videoEncoding = raw;
                     s.audioEncoding = withQueue(std::make_shared<cEncodingAudioAutoCfg>(), 10);
                     return s;
                   },
                   VC + " ! " + VQ + " ! " + RAW1 + " ! osxvideosink sync=false name=streaming-out-element" + " " +
                       AC10 + " ! " + AUTO10 + " ! autoaudiosink sync=false"},
        OracleCase{"LocalAudio",
                   [] {
                     // The encoding's queue size is not set here, so the 3 expected for it is the
                     // class's own default.
                     return Settings{nullptr, nullptr, hostAudioSource(3), std::make_shared<cEncodingAudioAutoCfg>(),
                                     std::make_shared<cStreamingPlaybackAutoAudioSinkCfg>()};
                   },
                   " " + replaced(AC10, "max-size-buffers=10", "max-size-buffers=3") + " ! " +
                       replaced(AUTO10, "max-size-buffers=10", "max-size-buffers=3") +
                       " ! autoaudiosink async-handling=true name=streaming-out-element"},
        OracleCase{"PlaybackSnapshot",
                   [] {
                     // Video alone, so the text has no trailing blank and no audio branch. VC is
                     // followed directly by JPEG: VQ is gone because the snapshot path turned that
                     // queue off.
                     auto source = std::make_shared<cCaptureVideoAppSrc>();
                     source->setVideoFormat("v210");
                     source->setResolution(1920, 1080);
                     source->setFramerate(30000, 1000);
                     return Settings{source, std::make_shared<cEncodingVideoJpegCfg>(), nullptr, nullptr,
                                     std::make_shared<cStreamingAppCfg>()};
                   },
                   VC + " ! " + JPEG +
                       " ! appsink max-buffers=1 emit-signals=true wait-on-eos=false sync=false "
                       "name=streaming-out-element"},
        OracleCase{"Window42ToSrt",
                   [] {
                     // int64_t selects the constructor taking a window id; a string would select
                     // the one taking a window name. This source writes its frame rate into its
                     // own element and refuses scale limits, hence H_NOSCALE after VQ.
                     Settings s = hostPlayback("srt://127.0.0.1:9000?streamid=abc");
                     auto window = std::make_shared<cCaptureVideoWindowCaptureSCKSrc>(int64_t{42});
                     window->setFramerate(30, 1);
                     s.videoSource = window;
                     return s;
                   },
                   "orusckvideosrc captured-window-id=\"42\" framerate=30/1 show-cursor=0 name=video-capture-element "
                   "! identity name=video-capture-identity ! videoconvert" +
                       (" ! " + VQ + " ! " + H_NOSCALE + " ! " + SRT + " " + AC10 + " ! " + AAC10 + " ! muxer.")}));

// ---- Outside input never changes the description's structure ----

class DescriptionInjection : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testsupport::registerProjectPlugins(); }

  // Parses both descriptions (each must parse) and compares their element lists.
  static void expectSameElements(const std::string& plain, const std::string& hostile) {
    // A failed ASSERT leaves just this helper, not the calling test, so the caller carries on with
    // its remaining checks.
    ParsedDescription plainParsed(plain);
    ParsedDescription hostileParsed(hostile);
    ASSERT_TRUE(plainParsed.ok()) << plainParsed.error() << "\n" << plain;
    ASSERT_TRUE(hostileParsed.ok()) << hostileParsed.error() << "\n" << hostile;
    EXPECT_EQ(hostileParsed.elementList(), plainParsed.elementList()) << hostile;
  }
};

// A quote in the URL must stay inside its value; if it ended the value, the filesink or fakesink
// after it would appear as an extra element and the lists would differ. In the third row the query
// is split at "&" first, so the stream id read back stops after the z and x=1 is not part of it.
// An empty property name skips the read-back.
TEST_F(DescriptionInjection, DestinationUrls) {
  const struct {
    std::string plain, hostile, property, readBack;
  } rows[] = {
      {"rtmp://h/a", "rtmp://h/a b\" ! filesink location=x name=\"y", "", ""},
      {"rtsp://h/x", "rtsp://h/x\\\" ! fakesink", "location", "rtsp://h/x\\\" ! fakesink"},
      {"srt://h:1?streamid=a", "srt://h:1?streamid=a\" ! fakesink name=\"z&x=1", "streamid", "a\" ! fakesink name=\"z"},
      {"srt://h:1?streamid=a", "srt://h:1?streamid=a b&maxbw=1\" ! fakesink", "streamid", "a b"},
  };
  for (const auto& row : rows) {
    const std::string plain = describe(hostPlayback(row.plain));
    const std::string hostile = describe(hostPlayback(row.hostile));
    expectSameElements(plain, hostile);
    if (!row.property.empty()) {
      ParsedDescription parsed(hostile);
      EXPECT_EQ(parsed.stringProperty("streaming-out-element", row.property.c_str()), row.readBack);
    }
  }
}

TEST_F(DescriptionInjection, WindowName) {
  auto build = [](const std::string& name) {
    Settings s = hostPlayback("srt://127.0.0.1:9000?streamid=abc");
    s.videoSource = std::make_shared<cCaptureVideoWindowCaptureSCKSrc>(name);
    return describe(s);
  };
  const std::string hostileName = "w\" ! fakesink name=\"q";
  const std::string hostile = build(hostileName);
  expectSameElements(build("w"), hostile);
  ParsedDescription parsed(hostile);
  EXPECT_EQ(parsed.stringProperty("video-capture-element", "captured-window-name"), hostileName);

  // Ordinary text with quotes, a backslash and "!" must come back unchanged too; a\b would lose
  // its backslash if that were not doubled.
  const std::string spaced = "My \"Doc\" a\\b ! x";
  ParsedDescription spacedParsed(build(spaced));
  ASSERT_TRUE(spacedParsed.ok()) << spacedParsed.error();
  EXPECT_EQ(spacedParsed.stringProperty("video-capture-element", "captured-window-name"), spaced);
}

TEST_F(DescriptionInjection, WindowSourcePropertiesReachTheElement) {
  Settings s = hostPlayback("srt://127.0.0.1:9000?streamid=abc");
  auto window = std::make_shared<cCaptureVideoWindowCaptureSCKSrc>(int64_t{-1});
  window->setFramerate(60, 1);
  window->setCaptureMouseCursor(true);
  // Both setters report whether the value was accepted, so a refusal ends the test here instead of
  // showing up later as a wrong description.
  ASSERT_TRUE(window->setHighDynamicRange(true));  // the emulated system is macOS 15
  ASSERT_TRUE(window->setPixelFormat("422-10"));
  s.videoSource = window;
  ParsedDescription parsed(describe(s));
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_EQ(parsed.stringProperty("video-capture-element", "captured-window-id"), "-1");
  GstElement* source = parsed.byName("video-capture-element");
  ASSERT_NE(source, nullptr);
  gboolean cursor = FALSE;
  gint num = 0, den = 0;
  // A fraction property needs a GValue initialized to GST_TYPE_FRACTION before the read, and both
  // parts must be taken before g_value_unset() clears it.
  GValue rate = G_VALUE_INIT;
  g_value_init(&rate, GST_TYPE_FRACTION);
  g_object_get_property(G_OBJECT(source), "framerate", &rate);
  num = gst_value_get_fraction_numerator(&rate);
  den = gst_value_get_fraction_denominator(&rate);
  g_value_unset(&rate);
  // g_object_get() writes a gboolean, which is an int, so the variable must have that type; a C++
  // bool would be too small.
  g_object_get(source, "show-cursor", &cursor, nullptr);
  EXPECT_EQ(num, 60);
  EXPECT_EQ(den, 1);
  EXPECT_TRUE(cursor);
  gst_object_unref(source);
}

}  // namespace
