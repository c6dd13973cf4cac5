// The loopback receivers against plain GStreamer senders built from the stand-in encoders:
// what arrives is demuxed and decoded.
#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <gst/gst.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "WaitFor.h"

#include "MediaReceiver.h"
#include "RtmpFixture.h"
#include "RtspRecordServer.h"
#include "SilentPeer.h"
#include "TestPorts.h"
#include "oru/gst_standins.h"

namespace {

using namespace std::chrono_literals;
using oru::test::MediaReceiver;

// A gst_parse_launch fragment that ends in an open link, so each test appends its own muxer or
// sink. The key-frame interval of 30 at 30 frames per second gives one key frame a second, which
// bounds how long a reader that joins late waits for a picture it can decode. With
// config-interval=-1 the parameter sets go out again with every IDR frame.
const char* kVideo =
    "videotestsrc is-live=true ! video/x-raw,format=I420,width=320,height=240,framerate=30/1 ! vtenc_h264 "
    "max-keyframe-interval=30 bitrate=1000 realtime=true allow-frame-reordering=false ! h264parse config-interval=-1 "
    "! queue ! ";
// The leading space ends the property text before it. The open link at the end takes the name of
// an earlier element, such as "muxer." or "s.", which joins the audio branch to it.
const char* kAudio =
    " audiotestsrc is-live=true ! audioconvert ! audio/x-raw,format=S16LE,rate=48000,channels=2 ! fdkaacenc  "
    "bitrate=64000 ! queue ! ";

// A sending pipeline whose bus is served while the test waits.
class Sender {
 public:
  // gst_parse_launch can return a pipeline and an error together, so the error is tested by
  // itself. The constructor cannot use ASSERT, so a null pipeline is left for start() to report as
  // false.
  explicit Sender(const std::string& description) {
    GError* error = nullptr;
    mPipeline = gst_parse_launch(description.c_str(), &error);
    EXPECT_EQ(error, nullptr) << description << ": " << (error ? error->message : "");
    if (error) g_error_free(error);
  }
  ~Sender() {
    if (!mPipeline) return;
    // GStreamer requires an element to be in the NULL state before its last reference goes; this
    // also stops the streaming threads.
    gst_element_set_state(mPipeline, GST_STATE_NULL);
    gst_object_unref(mPipeline);
  }
  // A live or networked pipeline may answer ASYNC or NO_PREROLL here, and both count as started. A
  // connection that fails later shows up only on the bus, in runUntil().
  bool start() { return mPipeline && gst_element_set_state(mPipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE; }
  // Serves the bus until done() or the time-out; answers the first error text ("" when none).
  template <typename Done>
  std::string runUntil(Done done, std::chrono::milliseconds timeout) {
    // Needs a pipeline, so callers assert start() first.
    GstBus* bus = gst_element_get_bus(mPipeline);
    const auto end = std::chrono::steady_clock::now() + timeout;
    std::string error;
    // A time-out also returns "", so callers check the counts again afterwards. done() is asked
    // between pops, about every 50 ms when the bus is quiet.
    while (error.empty() && !done() && std::chrono::steady_clock::now() < end) {
      GstMessage* msg = gst_bus_timed_pop_filtered(bus, 50 * GST_MSECOND,
                                                   (GstMessageType)(GST_MESSAGE_ERROR | GST_MESSAGE_LATENCY));
      if (!msg) continue;
      if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_LATENCY) {
        // Elements post LATENCY when their latency changes, and the application has to
        // redistribute it over the pipeline.
        gst_bin_recalculate_latency(GST_BIN(mPipeline));
      } else {
        GError* err = nullptr;
        gst_message_parse_error(msg, &err, nullptr);
        error = std::string(GST_OBJECT_NAME(GST_MESSAGE_SRC(msg))) + ": " + err->message;
        g_error_free(err);
      }
      gst_message_unref(msg);
    }
    gst_object_unref(bus);
    return error;
  }

 private:
  GstElement* mPipeline = nullptr;
};

class TestReceivers : public ::testing::Test {
 protected:
  // Registration has to come before any Sender is built, because gst_parse_launch looks elements
  // up by name.
  static void SetUpTestSuite() { oru_gst_standins_register(); }

  static void expectH264AndAac(const MediaReceiver& receiver) {
    // rfind(text, 0) matches only at position 0, so this is a prefix test that ignores the caps
    // fields after the media type.
    EXPECT_EQ(receiver.video().encodedCaps.rfind("video/x-h264", 0), 0u) << receiver.video().encodedCaps;
    EXPECT_EQ(receiver.audio().encodedCaps.rfind("audio/mpeg", 0), 0u) << receiver.audio().encodedCaps;
    // MP3 is "audio/mpeg" too, with mpegversion 1; version 4 is what marks AAC.
    EXPECT_NE(receiver.audio().encodedCaps.find("mpegversion=(int)4"), std::string::npos);
    EXPECT_GE(receiver.video().encodedBuffers, receiver.video().decodedBuffers);
    EXPECT_EQ(receiver.error(), "");
  }
};

TEST_F(TestReceivers, SrtListenerDecodesMpegTsFromSrtsink) {
  // SRT runs over UDP, so the port has to be free there and not for TCP.
  const int port = oru::test::freeUdpPort();
  ASSERT_GT(port, 0);
  MediaReceiver receiver(MediaReceiver::srtListener(port));
  std::string error;
  ASSERT_TRUE(receiver.start(&error)) << error;
  // alignment=7 packs seven 188-byte TS packets into 1316 bytes, the usual SRT payload.
  Sender sender(std::string(kVideo) + "mpegtsmux alignment=7 name=muxer ! srtsink uri=\"srt://127.0.0.1:" +
                std::to_string(port) + "?maxbw=-1\" streamid=\"abc\"" + kAudio + "muxer.");
  ASSERT_TRUE(sender.start());
  // The 0 ms wait makes this a plain poll, so the waiting happens in runUntil(), where the
  // sender's bus is served. Thirty pictures are one second of video.
  EXPECT_EQ(sender.runUntil([&] { return receiver.waitForDecoded(30, 20, 0ms); }, 5s), "");
  EXPECT_GE(receiver.video().decodedBuffers, 30);
  EXPECT_GE(receiver.audio().decodedBuffers, 20);
  expectH264AndAac(receiver);
}

// Two callers one after the other on a listener that keeps listening: each is counted with
// its stream id, and the figures follow the pictures and the tone that arrive.
TEST_F(TestReceivers, SrtListenerKeepsListeningAndMeasuresWhatArrives) {
  const int port = oru::test::freeUdpPort();
  ASSERT_GT(port, 0);
  MediaReceiver receiver(MediaReceiver::srtListener(port, true));
  std::string error;
  ASSERT_TRUE(receiver.start(&error)) << error;
  const struct {
    const char* streamId;
    // Two greys far apart, 224 and 32 per channel, so that the pictures of the two callers differ
    // clearly in luma.
    const char* colour;
  } callers[] = {{"first", "0xffe0e0e0"}, {"second", "0xff202020"}};
  int decodedBefore = 0;
  for (const auto& caller : callers) {
    // The sender lives for one pass of the loop, so the first caller is torn down before the
    // second connects.
    Sender sender(std::string("videotestsrc is-live=true pattern=solid-color foreground-color=") + caller.colour +
                  " ! video/x-raw,format=I420,width=320,height=240,framerate=30/1 ! vtenc_h264 "
                  "max-keyframe-interval=15 bitrate=500 realtime=true allow-frame-reordering=false ! "
                  "h264parse config-interval=-1 ! queue ! mpegtsmux alignment=7 name=muxer ! srtsink "
                  "uri=\"srt://127.0.0.1:" +
                  std::to_string(port) + "?maxbw=-1\" streamid=\"" + caller.streamId +
                  "\" audiotestsrc is-live=true freq=1000 volume=0.25 ! audioconvert ! "
                  "audio/x-raw,format=S16LE,rate=48000,channels=2 ! fdkaacenc bitrate=64000 ! queue ! muxer.");
    ASSERT_TRUE(sender.start());
    // Counts run on across callers: if the first ends at 34 pictures, the second is awaited until
    // 64.
    const int wanted = decodedBefore + 30;
    EXPECT_EQ(sender.runUntil([&] { return receiver.waitForDecoded(wanted, 20, 0ms); }, 8s), "");
    decodedBefore = receiver.video().decodedBuffers;
  }
  const auto callerFigures = receiver.callers();
  EXPECT_EQ(callerFigures.connections, 2);
  EXPECT_EQ(callerFigures.streamIds, (std::vector<std::string>{"first", "second"}));
  const auto pictures = receiver.pictures();
  EXPECT_EQ(pictures.width, 320);
  EXPECT_EQ(pictures.height, 240);
  EXPECT_GE(pictures.lumaLevels, 2);
  const auto sound = receiver.sound();
  EXPECT_EQ(sound.channels, 2);
  EXPECT_EQ(sound.rate, 48000);
  EXPECT_GT(sound.samples, 48000 / 2);
  EXPECT_NEAR(sound.toneHz, 1000.0, 50.0);
  // A sine of amplitude 0.25 has an RMS of 0.25/√2, about 0.177, so 0.127 to 0.227 passes.
  EXPECT_NEAR(sound.rms, 0.25 / std::sqrt(2.0), 0.05);
  EXPECT_EQ(receiver.error(), "");
}

TEST_F(TestReceivers, RtmpReaderDecodesWhatTheFixtureServerRelays) {
  const int port = oru::test::rtmpFixturePort();
  ASSERT_GT(port, 0) << "the nginx_rtmp fixture wrote no port";
  // The server is shared, so a key of its own keeps this stream apart from those of other tests.
  const std::string key = oru::test::uniqueStreamKey(::testing::UnitTest::GetInstance()->current_test_info()->name());
  Sender sender(std::string(kVideo) + "flvmux streamable=true name=muxer ! rtmp2sink location=rtmp://127.0.0.1:" +
                std::to_string(port) + "/live/" + key + kAudio + "muxer.");
  ASSERT_TRUE(sender.start());
  // The reader joins once the stream is published.
  EXPECT_EQ(sender.runUntil([] { return false; }, 1s), "");
  MediaReceiver receiver(MediaReceiver::rtmpReader(port, "live", key));
  std::string error;
  ASSERT_TRUE(receiver.start(&error)) << error;
  EXPECT_EQ(sender.runUntil([&] { return receiver.waitForDecoded(30, 20, 0ms); }, 5s), "");
  EXPECT_GE(receiver.video().decodedBuffers, 30);
  EXPECT_GE(receiver.audio().decodedBuffers, 20);
  expectH264AndAac(receiver);
}

TEST_F(TestReceivers, RtspRecordServerDecodesWhatRtspclientsinkPublishes) {
  oru::test::RtspRecordServer server;
  ASSERT_TRUE(server.start());
  ASSERT_GT(server.port(), 0);
  // rtspclientsink takes video and audio as separate streams, so no muxer is needed. The server
  // must already be started, since url() contains its port.
  Sender sender(std::string(kVideo) + "rtspclientsink location=" + server.url() + " protocols=tcp name=s" + kAudio +
                "s.");
  ASSERT_TRUE(sender.start());
  EXPECT_EQ(sender.runUntil([&] { return server.waitForDecoded(30, 20, 0ms); }, 5s), "");
  EXPECT_GE(server.videoDecoded(), 30);
  EXPECT_GE(server.audioDecoded(), 20);
}

// Each silent peer is reached and then says nothing: the accepting one holds the connection
// open without a byte, the full one never completes the handshake, the UDP one swallows the
// datagram; once stopped, the held connection is closed.
TEST(SilentPeers, AreReachedAndSayNothing) {
  using oru::test::SilentPeer;
  for (const SilentPeer::Kind kind :
       {SilentPeer::Kind::kTcpAcceptsSilently, SilentPeer::Kind::kTcpNeverAccepts, SilentPeer::Kind::kUdpDropsAll}) {
    SCOPED_TRACE(SilentPeer::name(kind));
    SilentPeer peer(kind);
    std::string error;
    ASSERT_TRUE(peer.start(&error)) << error;
    const bool udp = kind == SilentPeer::Kind::kUdpDropsAll;
    // Non-blocking, because a connect to the peer with the full queue would otherwise hang the
    // test.
    const int fd = ::socket(AF_INET, (udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_NONBLOCK, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(peer.port()));
    const int connected = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    EXPECT_TRUE(connected == 0 || errno == EINPROGRESS);
    if (udp) {
      // Connecting a UDP socket sends nothing, so a datagram is needed before the peer can count a
      // contact.
      EXPECT_EQ(::send(fd, "hello", 5, 0), 5);
    }
    EXPECT_TRUE(orutest::waitFor([&] { return peer.contacts() == 1; }, 5s)) << peer.contacts();
    // Nothing comes back; the handshake of the full one stays pending.
    pollfd watch{fd, static_cast<short>(kind == SilentPeer::Kind::kTcpNeverAccepts ? POLLOUT : POLLIN), 0};
    EXPECT_EQ(::poll(&watch, 1, 300), 0);
    peer.stop();
    if (kind == SilentPeer::Kind::kTcpAcceptsSilently) {
      char byte = 0;
      pollfd closed{fd, POLLIN, 0};
      ASSERT_EQ(::poll(&closed, 1, 5000), 1);
      // A receive of 0 bytes is the orderly close from the peer's side.
      EXPECT_EQ(::recv(fd, &byte, 1, 0), 0);
    }
    ::close(fd);
  }
}

// A port handed out can be bound at once, for TCP and UDP alike.
TEST(TestPorts, FreePortsCanBeBound) {
  for (int type : {SOCK_STREAM, SOCK_DGRAM}) {
    // TCP and UDP have separate port spaces, so each type asks its own helper.
    const int port = type == SOCK_STREAM ? oru::test::freeTcpPort() : oru::test::freeUdpPort();
    ASSERT_GT(port, 0);
    const int fd = ::socket(AF_INET, type, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // SO_REUSEADDR is not set, so the bind fails if the helper's own socket still holds the port.
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << port;
    ::close(fd);
  }
}

}  // namespace
