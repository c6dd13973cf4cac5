/*
 * Exercises the metric classes against real GStreamer elements and a stand-alone test element
 * whose "stats" and "fps" can be set at will. A test typically builds a metric, hands it one owned
 * reference to an element, makes data pass or sets new stats, moves the fake clock, calls update()
 * and compares the getters. Time comes from one global clock shared with the metrics, so expected
 * rates are exact numbers that need no sleeping. Trace lines are captured in the fixture, which
 * lets the failure cases check the text as well as the false result. The clock must be in place
 * before a metric is constructed, because periods and averages count from construction.
 */
#include <gst/app/gstappsrc.h>
#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OruTrace.h"
#include "WaitFor.h"
#include "cMetricAppSrc.h"
#include "cMetricAudioRate.h"
#include "cMetricIdentity.h"
#include "cMetricQueue.h"
#include "cMetricStreamingRtmp.h"
#include "cMetricStreamingRtsp.h"
#include "cMetricStreamingSrt.h"
#include "cMetricVideoDeviceSrc.h"
#include "cMetricVideoRate.h"
#include "cMetricVideoSrc.h"
#include "testsupport/OruTestStatsElement.h"

namespace qarn::oru {
namespace {

using namespace std::chrono_literals;

// The metrics' clock, moved by the tests.
cMetric::Clock::time_point gNow{std::chrono::hours(1)};
// A plain function reading a global, because setClockForTesting takes a bare function pointer and
// so cannot accept a lambda with captures.
cMetric::Clock::time_point fakeNow() { return gNow; }

class MetricTest : public ::testing::Test {
 protected:
  // Runs before the test body, so metrics built there get the fake clock. If the element cannot be
  // registered, the ASSERT ends SetUp and the body is skipped.
  void SetUp() override {
    ASSERT_TRUE(testsupport::registerTestStatsElement());
    // The global keeps its value between tests, so it is put back to the same start each time.
    gNow = cMetric::Clock::time_point(std::chrono::hours(1));
    cMetric::setClockForTesting(&fakeNow);
    // Lines from every sink go into one list in arrival order; the sink argument is ignored.
    setSinkCaptureHook([this](eOruSink, const std::string& line) { mTraces.push_back(line); });
  }
  // The hook holds a pointer to this fixture and must be gone before the fixture is destroyed.
  // Restoring the steady clock keeps later metrics off gNow.
  void TearDown() override {
    setSinkCaptureHook({});
    cMetric::setClockForTesting(nullptr);
  }
  static void advance(std::chrono::milliseconds d) { gNow += d; }

  // Returns an element with one owned reference, ready for setGstElement to take over. Takes
  // ownership of stats; with null the property is left unset, which gives a metric nothing to
  // read.
  static GstElement* statsSource(GstStructure* stats) {
    GstElement* e = gst_element_factory_make("orutest-statssource", nullptr);
    // A new element has a floating reference; sinking it turns that into a normal one that the
    // caller owns.
    gst_object_ref_sink(e);
    if (stats) {
      g_object_set(e, "stats", stats, nullptr);
      // Setting the property leaves the caller's structure with the caller, so it is freed here.
      gst_structure_free(stats);
    }
    return e;
  }
  // Replaces the stats of an element already bound to the metric and frees the structure given.
  // Unlike statsSource it needs a non-null structure.
  static void setStats(cMetric& metric, GstStructure* stats) {
    g_object_set(metric.getGstElement(), "stats", stats, nullptr);
    gst_structure_free(stats);
  }

  std::vector<std::string> mTraces;
};

// An update without an element fails, writes one line with the metric's name and changes nothing.
// The RTMP rate starts at -1, so "never read" differs from 0, "nothing sent".
TEST_F(MetricTest, UnboundMetricTracesAndKeepsItsConstructionValues) {
  cMetricQueue queue;
  EXPECT_EQ(queue.getName(), "undefined");
  queue.setName("video-capture-queue-out");
  EXPECT_FALSE(queue.update());
  EXPECT_EQ(mTraces, (std::vector<std::string>{
                         "Impossible to update the metric video-capture-queue-out. The metric not initialized!"}));
  EXPECT_EQ(queue.getCurrentBufferLevel(), 0u);
  EXPECT_EQ(queue.getMaxQueueBuffer(), 0u);
  cMetricStreamingRtmp rtmp;
  EXPECT_FALSE(rtmp.update());
  EXPECT_EQ(rtmp.getTotalBytesSent(), 0);
  EXPECT_EQ(rtmp.getBitrateKbps(), -1);
}

// The content is left uninitialised, as only sizes and counts matter here. The push calls that
// receive the buffer take it over.
GstBuffer* bytes(gsize n) { return gst_buffer_new_allocate(nullptr, n, nullptr); }

// 270 buffers in 9 s, then 30 in 1 s: the last period gives 30 / 1 = 30 and the average 300 / 10 =
// 30 per second. With 1000 bytes in each buffer, both byte rates are 30000.
TEST_F(MetricTest, IdentityRatesOverThePeriodAndAveragesSinceConstruction) {
  cMetricIdentity identity;  // constructed at t = 0
  GstHarness* h = gst_harness_new("identity");
  gst_harness_set_src_caps_str(h, "application/x-test");
  // The harness keeps its own reference, so the metric is given an extra one to release.
  identity.setGstElement(GST_ELEMENT(gst_object_ref(h->element)));

  // The clock has not moved since construction, so the period is 0 s; the rate must still come out
  // as 0, not as the NaN of 0 / 0.
  EXPECT_TRUE(identity.update());  // nothing passed yet: new count 0
  EXPECT_EQ(identity.getNbTotalBuffers(), 0u);
  EXPECT_EQ(identity.getBuffersBySecondLastPeriod(), 0.0);

  for (int i = 0; i < 270; ++i) ASSERT_EQ(gst_harness_push(h, bytes(1000)), GST_FLOW_OK);
  advance(9000ms);
  ASSERT_TRUE(identity.update());
  EXPECT_EQ(identity.getNbTotalBuffers(), 270u);
  EXPECT_EQ(identity.getTotalNbBytes(), 270000u);

  for (int i = 0; i < 30; ++i) ASSERT_EQ(gst_harness_push(h, bytes(1000)), GST_FLOW_OK);
  advance(1000ms);
  ASSERT_TRUE(identity.update());
  EXPECT_DOUBLE_EQ(identity.getBuffersBySecondLastPeriod(), 30.0);
  EXPECT_DOUBLE_EQ(identity.getBytesBySecondLastPeriod(), 30000.0);
  EXPECT_DOUBLE_EQ(identity.getAvgBuffersBySecond(), 30.0);
  EXPECT_DOUBLE_EQ(identity.getAvgBytesBySecond(), 30000.0);
  EXPECT_DOUBLE_EQ(identity.getElapsedTimeSinceStart(), 10.0);
  EXPECT_DOUBLE_EQ(identity.getElapsedTimeSincePreviousUpdate(), 1.0);
  gst_harness_teardown(h);
}

TEST_F(MetricTest, FailedReadingKeepsThePreviousUpdateTime) {
  cMetricIdentity identity;
  identity.setGstElement(statsSource(nullptr));  // no "stats" yet
  advance(1000ms);
  EXPECT_FALSE(identity.update());
  // 60 buffers over the 2 s since construction give 30 per second. Had the failed update moved the
  // start of the period, it would be 1 s and the rate 60.
  setStats(identity, gst_structure_new("stats", "num-buffers", G_TYPE_UINT64, G_GUINT64_CONSTANT(60), "num-bytes",
                                       G_TYPE_UINT64, G_GUINT64_CONSTANT(600), nullptr));
  advance(1000ms);
  ASSERT_TRUE(identity.update());
  // The period runs from construction, the last success: 2 s.
  EXPECT_DOUBLE_EQ(identity.getElapsedTimeSincePreviousUpdate(), 2.0);
  EXPECT_DOUBLE_EQ(identity.getBuffersBySecondLastPeriod(), 30.0);
}

// The first update sees 100 frames but leaves the rate at 0, having no earlier count to compare
// with. The second gives (130 - 100) / 1 s = 30.
TEST_F(MetricTest, VideoRateComputesRatesFromTheSecondUpdateThatSeesFrames) {
  cMetricVideoRate rate;
  GstHarness* h = gst_harness_new("videorate");
  gst_harness_set_src_caps_str(h, "video/x-raw,format=GRAY8,width=4,height=4,framerate=30/1");
  rate.setGstElement(GST_ELEMENT(gst_object_ref(h->element)));
  GstClockTime ts = 0;
  // ts is captured by reference, so timestamps run on without a gap from one call to the next. A
  // failed ASSERT leaves only the lambda, not the test.
  auto push = [&](int n) {
    for (int i = 0; i < n; ++i) {
      // One 4 x 4 GRAY8 picture takes 16 bytes.
      GstBuffer* b = bytes(16);
      GST_BUFFER_PTS(b) = ts;
      GST_BUFFER_DURATION(b) = GST_SECOND / 30;
      ts += GST_SECOND / 30;
      ASSERT_EQ(gst_harness_push(h, b), GST_FLOW_OK);
    }
  };
  push(100);
  advance(1000ms);
  ASSERT_TRUE(rate.update());
  EXPECT_EQ(rate.getInFrames(), 100u);
  EXPECT_EQ(rate.getFpsIn(), 0.0);
  push(30);
  advance(1000ms);
  ASSERT_TRUE(rate.update());
  EXPECT_EQ(rate.getInFrames(), 130u);
  EXPECT_DOUBLE_EQ(rate.getFpsIn(), 30.0);
  // videorate may settle a frame only when a later one arrives, so the output count gets some
  // tolerance.
  EXPECT_NEAR(rate.getFpsOut(), 30.0, 1.0);
  EXPECT_EQ(rate.getDroppedFrames(), 0u);
  gst_harness_teardown(h);
}

// Each buffer holds 480 mono samples of 2 bytes, 10 ms at 48000 Hz, so ten make 4800. Timestamps
// and offsets follow on exactly, leaving audiorate nothing to drop or fill in.
TEST_F(MetricTest, AudioRateCountsSamples) {
  cMetricAudioRate rate;
  GstHarness* h = gst_harness_new("audiorate");
  gst_harness_set_src_caps_str(h, "audio/x-raw,format=S16LE,layout=interleaved,rate=48000,channels=1");
  rate.setGstElement(GST_ELEMENT(gst_object_ref(h->element)));
  for (int i = 0; i < 10; ++i) {
    GstBuffer* b = bytes(480 * 2);
    GST_BUFFER_PTS(b) = i * 10 * GST_MSECOND;
    GST_BUFFER_DURATION(b) = 10 * GST_MSECOND;
    GST_BUFFER_OFFSET(b) = i * 480;
    GST_BUFFER_OFFSET_END(b) = (i + 1) * 480;
    ASSERT_EQ(gst_harness_push(h, b), GST_FLOW_OK);
  }
  ASSERT_TRUE(rate.update());
  EXPECT_EQ(rate.getInSamples(), 4800u);
  EXPECT_EQ(rate.getOutSamples(), 4800u);
  EXPECT_EQ(rate.getDroppedSamples(), 0u);
  gst_harness_teardown(h);
}

TEST_F(MetricTest, QueueLevelsLimitsAndTheDownstreamPictureSize) {
  cMetricQueue queue;
  GstHarness* h = gst_harness_new_parse("queue max-size-buffers=3 max-size-bytes=0 max-size-time=2000000000");
  // The harness holds a buffer in its sink pad until it is pulled, which is what lets the queue
  // behind it fill up. The fourth push can finish only after the first buffer has left the queue,
  // so the level is then exactly 3.
  gst_harness_set_blocking_push_mode(h);
  gst_harness_set_src_caps_str(h, "video/x-raw,format=GRAY8,width=640,height=360,framerate=25/1");
  // Either way the result is a reference of the test's own, which setGstElement takes over.
  GstElement* element = gst_bin_get_by_name(GST_BIN(h->element), "queue0");
  if (!element) element = GST_ELEMENT(gst_object_ref(h->element));
  queue.setGstElement(element);

  // One buffer held downstream, three waiting: full.
  for (int i = 0; i < 4; ++i) {
    GstBuffer* b = bytes(640 * 360);
    GST_BUFFER_PTS(b) = i * 40 * GST_MSECOND;
    GST_BUFFER_DURATION(b) = 40 * GST_MSECOND;
    ASSERT_EQ(gst_harness_push(h, b), GST_FLOW_OK);
  }
  ASSERT_TRUE(queue.update());
  EXPECT_EQ(queue.getCurrentBufferLevel(), 3u);
  EXPECT_EQ(queue.getMaxQueueBuffer(), 3u);
  EXPECT_GT(queue.getCurrentTimeLevel(), 0u);
  const uint64_t timeLevel = queue.getCurrentTimeLevel();
  EXPECT_EQ(queue.getMaxQueueTimeMs(), 2000u);
  EXPECT_EQ(queue.getInVideoResolutionWidth(), 640);
  EXPECT_EQ(queue.getInVideoResolutionHeight(), 360);

  // Drained, and the time limit switched off: both time figures read 0 and keep their values.
  g_object_set(queue.getGstElement(), "max-size-time", G_GUINT64_CONSTANT(0), nullptr);
  for (int i = 0; i < 4; ++i) gst_buffer_unref(gst_harness_pull(h));
  ASSERT_TRUE(orutest::waitFor(
      [&] {
        // Starts at 1 so that a read that writes nothing is not mistaken for an empty queue.
        guint level = 1;
        g_object_get(queue.getGstElement(), "current-level-buffers", &level, nullptr);
        return level == 0;
      },
      std::chrono::seconds(10)));
  ASSERT_TRUE(queue.update());
  EXPECT_EQ(queue.getCurrentBufferLevel(), 0u);
  EXPECT_EQ(queue.getCurrentTimeLevel(), timeLevel);
  EXPECT_EQ(queue.getMaxQueueTimeMs(), 2000u);
  gst_harness_teardown(h);
}

// Kilobits are the growth in bytes x 8 / 1000: 1000000 from a start of 0 gives 8000, 250000 more
// gives 2000, no growth gives 0. With steps of 1 s this equals the rate per second.
TEST_F(MetricTest, RtmpBitrateIsTheKilobitsSentSinceThePreviousUpdate) {
  cMetricStreamingRtmp rtmp;
  rtmp.setGstElement(statsSource(nullptr));
  EXPECT_FALSE(rtmp.update());  // no stats
  EXPECT_EQ(rtmp.getBitrateKbps(), -1);
  const struct {
    guint64 total;
    int64_t kbps;
  } rows[] = {{1000000, 8000}, {1250000, 2000}, {1250000, 0}};
  for (const auto& row : rows) {
    setStats(rtmp, gst_structure_new("stats", "out-bytes-total", G_TYPE_UINT64, row.total, nullptr));
    advance(1000ms);
    ASSERT_TRUE(rtmp.update());
    EXPECT_EQ(rtmp.getTotalBytesSent(), static_cast<int64_t>(row.total));
    EXPECT_EQ(rtmp.getBitrateKbps(), row.kbps) << row.total;
  }
}

// Every figure has a different value, so a field read from the wrong key shows up. The 64-bit
// constants go through macros because variadic arguments must have exactly the width their GType
// announces.
GstStructure* srtStats(GType durationType) {
  GstStructure* s = gst_structure_new(
      "application/x-srt-statistics", "bytes-sent-total", G_TYPE_UINT64, G_GUINT64_CONSTANT(250000), "packets-sent",
      G_TYPE_INT64, G_GINT64_CONSTANT(150), "packets-sent-lost", G_TYPE_INT, 3, "packets-retransmitted", G_TYPE_INT, 4,
      "packet-ack-received", G_TYPE_INT, 5, "packet-nack-received", G_TYPE_INT, 6, nullptr);
  if (durationType == G_TYPE_UINT64)
    gst_structure_set(s, "send-duration-us", G_TYPE_UINT64, G_GUINT64_CONSTANT(7000), nullptr);
  else
    gst_structure_set(s, "send-duration-us", G_TYPE_INT64, G_GINT64_CONSTANT(7000), nullptr);
  gst_structure_set(s, "bytes-sent", G_TYPE_UINT64, G_GUINT64_CONSTANT(8000), "bytes-retransmitted", G_TYPE_UINT64,
                    G_GUINT64_CONSTANT(9), "bytes-sent-dropped", G_TYPE_UINT64, G_GUINT64_CONSTANT(10),
                    "packets-sent-dropped", G_TYPE_INT, 11, "send-rate-mbps", G_TYPE_DOUBLE, 12.5,
                    "negotiated-latency-ms", G_TYPE_INT, 120, "bandwidth-mbps", G_TYPE_DOUBLE, 14.25, "rtt-ms",
                    G_TYPE_DOUBLE, 0.5, nullptr);
  return s;
}

// srtsink keeps "send-duration-us" unsigned: every link figure is read whatever integer
// type holds it.
TEST_F(MetricTest, SrtLinkFiguresAreReadWhateverTheIntegerType) {
  for (GType type : {G_TYPE_UINT64, G_TYPE_INT64}) {
    SCOPED_TRACE(g_type_name(type));
    cMetricStreamingSrt srt;
    srt.setGstElement(statsSource(srtStats(type)));
    advance(1000ms);
    ASSERT_TRUE(srt.update());
    EXPECT_EQ(srt.getTotalBytesSent(), 250000);
    // 250000 bytes x 8 / 1000, counted from a total of 0.
    EXPECT_EQ(srt.getBitrateKbps(), 2000);
    EXPECT_EQ(srt.mPacketsSent, 150);
    EXPECT_EQ(srt.mPacketsLost, 3);
    EXPECT_EQ(srt.mPacketsRetransmitted, 4);
    EXPECT_EQ(srt.mAckReceived, 5);
    EXPECT_EQ(srt.mNackReceived, 6);
    EXPECT_EQ(srt.mSendDurationUs, 7000);
    EXPECT_EQ(srt.mBytesSent, 8000u);
    EXPECT_EQ(srt.mBytesRetransmitted, 9u);
    EXPECT_EQ(srt.mBytesDropped, 10u);
    EXPECT_EQ(srt.mPacketsDropped, 11);
    EXPECT_DOUBLE_EQ(srt.mSendRateMbps, 12.5);
    EXPECT_EQ(srt.mNegotiatedLatencyMs, 120);
    EXPECT_DOUBLE_EQ(srt.mBandwidthMbps, 14.25);
    EXPECT_DOUBLE_EQ(srt.mRttMs, 0.5);
    // On the first update the increments equal the totals, since the earlier counts are 0.
    EXPECT_EQ(srt.mPacketsSentIncrement, 150);
    EXPECT_EQ(srt.mPacketsDroppedIncrement, 11);
  }
}

// The first update reads full link figures, the second only the byte total. Figures missing from
// the stats keep their last value, while the increments and the bit rate drop to 0.
TEST_F(MetricTest, SrtBeforeConnectingReadsOnlyTheByteTotal) {
  cMetricStreamingSrt srt;
  srt.setGstElement(statsSource(srtStats(G_TYPE_UINT64)));
  advance(1000ms);
  ASSERT_TRUE(srt.update());
  // A sink that lost its connection reports only its byte total.
  setStats(srt, gst_structure_new("application/x-srt-statistics", "bytes-sent-total", G_TYPE_UINT64,
                                  G_GUINT64_CONSTANT(250000), nullptr));
  advance(1000ms);
  ASSERT_TRUE(srt.update());
  EXPECT_EQ(srt.getBitrateKbps(), 0);
  EXPECT_EQ(srt.mPacketsSent, 150);
  EXPECT_EQ(srt.mNegotiatedLatencyMs, 120);
  EXPECT_EQ(srt.mPacketsSentIncrement, 0);
}

TEST_F(MetricTest, RtspWithoutSendingSessionsTracesAndKeepsItsValues) {
  cMetricStreamingRtsp rtsp;
  GstElement* bin = gst_bin_new("streaming-out-element");
  gst_object_ref_sink(bin);
  rtsp.setGstElement(bin);
  EXPECT_FALSE(rtsp.update());
  EXPECT_EQ(mTraces.back(), "No rtp session available. Cannot update rtsp streaming metrics.");
  EXPECT_EQ(rtsp.getBitrateKbps(), -1);

  // A session nested one level down, as inside rtspclientsink, before it has sent
  // anything: no source entry, so still nothing to count. (The sums of a session that
  // sends are checked on a real RTSP stream.)
  GstElement* inner = gst_bin_new(nullptr);
  // gst_bin_add takes over the floating references, so neither the session nor the inner bin is
  // released here.
  gst_bin_add(GST_BIN(inner), gst_element_factory_make("rtpsession", nullptr));
  gst_bin_add(GST_BIN(bin), inner);
  // Cleared so that the comparison below sees only what the second update writes.
  mTraces.clear();
  EXPECT_FALSE(rtsp.update());
  EXPECT_EQ(mTraces, (std::vector<std::string>{"No rtp session available. Cannot update rtsp streaming metrics."}));
  EXPECT_EQ(rtsp.getBitrateKbps(), -1);
}

// A caps rate wins over the "fps" property: 30/1 beats 25. A rate of 0/1 names no fixed rate, so
// the device metric falls back to 25.
TEST_F(MetricTest, VideoSourceReadsSizeAndRateFromItsCaps) {
  struct Row {
    bool device;
    int fps;
    const char* caps;
    float expectFps;
  };
  const Row rows[] = {
      {false, 0, "video/x-raw,format=UYVY,width=1920,height=1080,framerate=30000/1001", 30000.0f / 1001.0f},
      {true, 25, "video/x-raw,format=UYVY,width=1920,height=1080,framerate=30/1", 30.0f},
      {true, 25, "video/x-raw,format=UYVY,width=1920,height=1080,framerate=0/1", 25.0f},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.caps);
    GstElement* element = statsSource(nullptr);
    g_object_set(element, "fps", row.fps, nullptr);
    GstPad* src = gst_element_get_static_pad(element, "src");
    // An inactive pad refuses events, and stream-start has to come before caps. The caps event is
    // sticky, so the pad keeps its caps although nothing is linked to it.
    gst_pad_set_active(src, TRUE);
    gst_pad_push_event(src, gst_event_new_stream_start("s"));
    gst_pad_push_event(src, gst_event_new_caps(gst_caps_from_string(row.caps)));
    gst_object_unref(src);
    cMetricVideoDeviceSrc device;
    cMetricVideoSrc plain;
    // Binds to one of the two objects without copying, and the virtual innerUpdate then runs the
    // chosen class's reading.
    cMetricVideoSrc& metric = row.device ? device : plain;
    metric.setGstElement(element);
    ASSERT_TRUE(metric.update());
    EXPECT_FLOAT_EQ(metric.getFps(), row.expectFps);
    EXPECT_EQ(metric.getOutResolutionWidth(), 1920);
    EXPECT_EQ(metric.getOutResolutionHeight(), 1080);
  }
}

// The source is never started, so nothing takes the three buffers out: 3 x 500 = 1500 bytes.
TEST_F(MetricTest, AppSourceReadsWhatItHoldsQueued) {
  cMetricAppSrc metric;
  GstElement* appsrc = gst_element_factory_make("appsrc", nullptr);
  gst_object_ref_sink(appsrc);
  for (int i = 0; i < 3; ++i) gst_app_src_push_buffer(GST_APP_SRC(appsrc), bytes(500));
  metric.setGstElement(appsrc);
  ASSERT_TRUE(metric.update());
  EXPECT_EQ(metric.getNbBuffers(), 3u);
  EXPECT_EQ(metric.getNbBytes(), 1500u);
}

TEST_F(MetricTest, RebindingReleasesTheElementBoundBefore) {
  GstElement* first = statsSource(nullptr);
  GstElement* second = statsSource(nullptr);
  // Keeps the element alive after the metric lets go of it, so its count can still be read: 2
  // while bound, 1 after rebinding.
  gst_object_ref(first);  // the test's own
  {
    cMetricAppSrc metric;
    metric.setGstElement(first);
    EXPECT_EQ(GST_OBJECT_REFCOUNT_VALUE(first), 2);
    metric.setGstElement(second);
    EXPECT_EQ(GST_OBJECT_REFCOUNT_VALUE(first), 1);
    EXPECT_EQ(metric.getGstElement(), second);
  }
  gst_object_unref(first);
}

}  // namespace
}  // namespace qarn::oru
