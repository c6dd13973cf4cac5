// The streaming metrics read real network sinks streaming to the loopback receivers.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "MediaReceiver.h"
#include "OruGstStaticPlugins.h"
#include "RtmpFixture.h"
#include "RtspRecordServer.h"
#include "TestPorts.h"
#include "cMetricStreamingRtmp.h"
#include "cMetricStreamingRtsp.h"
#include "cMetricStreamingSrt.h"

namespace qarn::oru {
namespace {

using namespace std::chrono_literals;

// Live sources pace the stream in real time, so the waits in the tests yield real traffic. The
// text ends in a link, ready for a muxer or sink to be appended.
const char* kVideo =
    "videotestsrc is-live=true ! video/x-raw,format=I420,width=320,height=240,framerate=30/1 ! vtenc_h264 "
    "max-keyframe-interval=30 bitrate=1000 realtime=true allow-frame-reordering=false ! h264parse config-interval=-1 "
    "! queue ! ";
// The leading space separates this branch from the property before it; the trailing link needs a
// target such as "muxer." after it.
const char* kAudio =
    " audiotestsrc is-live=true ! audioconvert ! audio/x-raw,format=S16LE,rate=48000,channels=2 ! fdkaacenc  "
    "bitrate=64000 ! queue ! ";

// Owns one sending pipeline per test. A test builds it with startSender, binds its metric to
// sink(), and calls run to let data flow between updates.
class StreamingMetricTest : public ::testing::Test {
 protected:
  // The plugins must be registered before a description naming their elements is parsed; once for
  // the suite is enough.
  static void SetUpTestSuite() { oru_gst_init_static_plugins(); }
  // The pipeline is null when a test stopped before startSender. An element has to reach the NULL
  // state before its last reference goes.
  void TearDown() override {
    if (mPipeline) {
      gst_element_set_state(mPipeline, GST_STATE_NULL);
      gst_object_unref(mPipeline);
    }
  }
  void startSender(const std::string& description) {
    GError* error = nullptr;
    mPipeline = gst_parse_launch(description.c_str(), &error);
    ASSERT_EQ(error, nullptr) << error->message;
    // Only an outright failure is refused: a live or still connecting pipeline may answer with
    // another result, and later errors arrive on the bus.
    ASSERT_NE(gst_element_set_state(mPipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  }
  // Serves the sender's bus for the given time, failing on an error.
  void run(std::chrono::milliseconds d) {
    GstBus* bus = gst_element_get_bus(mPipeline);
    const auto end = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < end) {
      // The 50 ms timeout lets the loop recheck its deadline on a quiet bus. Messages of other
      // types are discarded while waiting.
      GstMessage* msg = gst_bus_timed_pop_filtered(bus, 50 * GST_MSECOND,
                                                   (GstMessageType)(GST_MESSAGE_ERROR | GST_MESSAGE_LATENCY));
      if (!msg) continue;
      if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_LATENCY) {
        // Elements post this when their latency changes; the application has to have the pipeline
        // redistribute it.
        gst_bin_recalculate_latency(GST_BIN(mPipeline));
      } else {
        GError* err = nullptr;
        gst_message_parse_error(msg, &err, nullptr);
        // Records the failure without leaving the function, so the message and the bus are still
        // released and later errors are reported too.
        ADD_FAILURE() << GST_OBJECT_NAME(GST_MESSAGE_SRC(msg)) << ": " << err->message;
        g_error_free(err);
      }
      gst_message_unref(msg);
    }
    gst_object_unref(bus);
  }
  // Returns a new reference, which setGstElement takes over. The name must match the one in each
  // test's description.
  GstElement* sink() { return gst_bin_get_by_name(GST_BIN(mPipeline), "streaming-out-element"); }

  GstElement* mPipeline = nullptr;
};

// The second update gives the packet increment a real base, so a positive value shows packets
// still flowing between the two.
TEST_F(StreamingMetricTest, SrtSinkReportsBytesAndItsLinkAfterTwoTicks) {
  const int port = ::oru::test::freeUdpPort();
  ::oru::test::MediaReceiver receiver(::oru::test::MediaReceiver::srtListener(port));
  // The receiver listens before the sender starts, so the sink has a peer to call.
  ASSERT_TRUE(receiver.start());
  // Seven transport stream packets of 188 bytes make 1316 bytes, the usual payload of one SRT live
  // message.
  startSender(std::string(kVideo) + "mpegtsmux alignment=7 name=muxer ! srtsink uri=\"srt://127.0.0.1:" +
              std::to_string(port) + "?maxbw=-1\" streamid=\"abc\" name=streaming-out-element" + kAudio + "muxer.");
  cMetricStreamingSrt metric;
  metric.setGstElement(sink());
  run(1000ms);
  ASSERT_TRUE(metric.update());
  run(1000ms);
  ASSERT_TRUE(metric.update());
  EXPECT_GT(metric.getTotalBytesSent(), 0);
  EXPECT_GT(metric.getBitrateKbps(), 0);
  EXPECT_GT(metric.mNegotiatedLatencyMs, 0);
  EXPECT_GT(metric.mBytesSent, 0u);
  EXPECT_GT(metric.mPacketsSent, 0);
  EXPECT_GT(metric.mPacketsSentIncrement, 0);
}

// The bit rate is the growth between updates, so the second check proves bytes were sent during
// the second wait, not only at the start.
TEST_F(StreamingMetricTest, RtmpSinkReportsTheBytesItSent) {
  const int port = ::oru::test::rtmpFixturePort();
  ASSERT_GT(port, 0);
  startSender(std::string(kVideo) + "flvmux streamable=true name=muxer ! rtmp2sink location=rtmp://127.0.0.1:" +
              std::to_string(port) + "/live/" + ::oru::test::uniqueStreamKey("RtmpMetric") +
              " name=streaming-out-element" + kAudio + "muxer.");
  cMetricStreamingRtmp metric;
  metric.setGstElement(sink());
  run(1000ms);
  ASSERT_TRUE(metric.update());
  run(1000ms);
  ASSERT_TRUE(metric.update());
  EXPECT_GT(metric.getTotalBytesSent(), 0);
  EXPECT_GT(metric.getBitrateKbps(), 0);
}

// One update suffices because the sessions report their own bit rate.
TEST_F(StreamingMetricTest, RtspClientSinkSessionsReportOctetsAndBitrate) {
  ::oru::test::RtspRecordServer server;
  ASSERT_TRUE(server.start());
  // There is no muxer: video and audio link to the sink separately, and the metric sums over their
  // sessions.
  startSender(std::string(kVideo) + "rtspclientsink location=" + server.url() +
              " protocols=tcp name=streaming-out-element" + kAudio + "streaming-out-element.");
  cMetricStreamingRtsp metric;
  metric.setGstElement(sink());
  run(2000ms);
  ASSERT_TRUE(metric.update());
  EXPECT_GT(metric.getTotalBytesSent(), 0);
  EXPECT_GT(metric.getBitrateKbps(), 0);
}

}  // namespace
}  // namespace qarn::oru
