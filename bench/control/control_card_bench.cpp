// The card's control service while the host's playback streams to an SRT listener:
//  - GET "status" latency beside a bare Beast server answering the same body bytes, in
//    alternating rounds in the same run, and GET previews of the playback;
//  - POST "start" to the first packet out of the listener's srtsrc and to the first H.264
//    key frame after its h264parse, over start/stop cycles.
// Prints figures beside their targets; asserts only that the work was done.
//   ORU_BENCH_REQUESTS (default 10000) status requests per server;
//   ORU_BENCH_CYCLES (default 10) start/stop cycles.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BareStatusServer.h"
#include "ControlFixture.h"
#include "MediaReceiver.h"
#include "TestPorts.h"
#include "oru/os/Clock.h"

namespace {

using namespace controltest;

// Unset and empty both give the fallback; text that is not a number gives 0 through atoi.
int envInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(q * v.size()))];
}

double maxOf(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

double elapsedUs(orutest::Clock::time_point since) {
  return std::chrono::duration<double, std::micro>(orutest::Clock::now() - since).count();
}

// `count` sequential GETs, a new connection each; answers other than 200 are counted.
void timeGets(unsigned short port, const std::string& target, int count, std::vector<double>& micros, int& failed) {
  for (int i = 0; i < count; ++i) {
    const auto start = orutest::Clock::now();
    const auto answer = orutest::HttpCall(port, http::verb::get, target);
    // The clock is read before the answer is checked, so the checks below are not part of the
    // time.
    const double us = elapsedUs(start);
    if (!answer.ok || answer.response.result_int() != 200) {
      // A failed request leaves no sample, so a quick refusal cannot pull the latency figures
      // down.
      ++failed;
      continue;
    }
    micros.push_back(us);
  }
}

class ControlCardBench : public ControlCardTest {
 protected:
  std::string srtUrl(int srtPort) { return "srt://127.0.0.1:" + std::to_string(srtPort) + "?streamid=bench"; }
};

// Starts a real stream, then times status requests to the card and to a bare server in turn. The
// stream must be decoding at the listener before the first request, otherwise the figures would
// describe a card still starting up.
TEST_F(ControlCardBench, StatusLatencyWhileStreaming) {
  const int requests = envInt("ORU_BENCH_REQUESTS", 10000);
  Play();
  const int srtPort = oru::test::freeUdpPort();
  ASSERT_GT(srtPort, 0);
  oru::test::MediaReceiver receiver(oru::test::MediaReceiver::srtListener(srtPort, true));
  ASSERT_TRUE(receiver.start());
  ASSERT_EQ(code(post("/start", startBody(0, srtUrl(srtPort), "bench", true))), 200);
  ASSERT_TRUE(receiver.waitForDecoded(25, 1, 15000ms)) << receiver.error();

  // The bare server answers the body the card answered; both answers are compared.
  const auto first = get("/status");
  ASSERT_EQ(code(first), 200);
  const std::string statusBody = first.response.body();
  // Built from the card's own answer, so both servers send the same number of body bytes and the
  // difference left is the work around them.
  orubench::BareStatusServer bare(statusBody);
  const auto bareFirst = orutest::HttpCall(bare.port(), http::verb::get, "/status");
  ASSERT_TRUE(bareFirst.ok);
  ASSERT_EQ(bareFirst.response.body(), statusBody);

  std::vector<double> card, floor;
  int cardFailed = 0, floorFailed = 0;
  const int rounds = 10;
  for (int r = 0; r < rounds; ++r) {
    // Spreads the remainder over the first rounds: 10003 requests give 1001 in rounds 0 to 2 and
    // 1000 in the other seven, so the total is exact.
    const int n = requests / rounds + (r < requests % rounds ? 1 : 0);
    timeGets(port, "/status", n, card, cardFailed);
    timeGets(bare.port(), "/status", n, floor, floorFailed);
  }
  std::vector<double> previews;
  int previewsFailed = 0;
  // Previews come after the status rounds, so their cost does not weigh on the status figures.
  timeGets(port, "/previews?windowId=0", 20, previews, previewsFailed);
  // Read before the stop, while the stream is still up.
  const int decoded = receiver.video().decodedBuffers;
  ASSERT_EQ(code(post("/stop")), 200);

  std::printf("GET /status while window 0 streams to SRT (%d frames decoded), %d requests each, body %zu bytes\n",
              decoded, requests, statusBody.size());
  std::printf("  card        p50 %8.1f us  p99 %8.1f us  max %9.1f us  failed %d\n", quantile(card, 0.5),
              quantile(card, 0.99), maxOf(card), cardFailed);
  std::printf("  bare Beast  p50 %8.1f us  p99 %8.1f us  max %9.1f us  failed %d\n", quantile(floor, 0.5),
              quantile(floor, 0.99), maxOf(floor), floorFailed);
  // Without floor samples the p99 is 0, and the ratio becomes 0 instead of a division by zero.
  const double ratio = quantile(floor, 0.99) > 0 ? quantile(card, 0.99) / quantile(floor, 0.99) : 0;
  std::printf("  p99 card / bare %.2f (target <= 1.3); card p99 target <= 1000 us\n", ratio);
  std::printf("GET /previews?windowId=0 x %zu: p50 %.1f ms  max %.1f ms  failed %d\n", previews.size(),
              quantile(previews, 0.5) / 1000, maxOf(previews) / 1000, previewsFailed);
  EXPECT_EQ(cardFailed, 0);
  EXPECT_EQ(floorFailed, 0);
  EXPECT_EQ(previewsFailed, 0);
}

// A keep-listening SRT receiver whose srtsrc and h264parse source pads stamp the first
// buffer, and the first key frame, after each re-arm.
class StampingReceiver {
 public:
  // keep-listening lets srtsrc wait for a new caller when one leaves, so a single pipeline serves
  // all the cycles. The probes go in before PLAYING, so the first buffer cannot pass unstamped.
  explicit StampingReceiver(int port) {
    const std::string description = "srtsrc name=src uri=\"srt://127.0.0.1:" + std::to_string(port) +
                                    "?mode=listener\" keep-listening=true ! tsdemux name=demux demux. ! queue ! "
                                    "h264parse name=parse ! fakesink sync=false";
    GError* error = nullptr;
    pipeline_ = gst_parse_launch(description.c_str(), &error);
    // gst_parse_launch can report an error and still return a pipeline, so ok() goes by the
    // pointer and the error is only released.
    if (error) g_error_free(error);
    if (!pipeline_) return;
    probe("src", &StampingReceiver::onPacket);
    probe("parse", &StampingReceiver::onParsed);
    gst_element_set_state(pipeline_, GST_STATE_PLAYING);
  }
  ~StampingReceiver() {
    if (!pipeline_) return;
    // Going to NULL ends the streaming threads, whose probes hold a plain pointer to this object,
    // before its members are destroyed.
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(pipeline_);
  }
  bool ok() const { return pipeline_ != nullptr; }
  // Zero means not stamped yet. Call it before each start request, or the stamps of the previous
  // cycle remain.
  void arm() {
    firstPacketNs_ = 0;
    firstKeyNs_ = 0;
  }
  uint64_t firstPacketNs() const { return firstPacketNs_.load(); }
  uint64_t firstKeyNs() const { return firstKeyNs_.load(); }

 private:
  // Both lookups return a reference of their own, released here; the probe stays on the pad, which
  // the pipeline keeps alive.
  void probe(const char* element, GstPadProbeCallback callback) {
    GstElement* e = gst_bin_get_by_name(GST_BIN(pipeline_), element);
    GstPad* pad = gst_element_get_static_pad(e, "src");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, callback, this, nullptr);
    gst_object_unref(pad);
    gst_object_unref(e);
  }
  static GstPadProbeReturn onPacket(GstPad*, GstPadProbeInfo*, gpointer self) {
    auto* r = static_cast<StampingReceiver*>(self);
    uint64_t none = 0;
    // Stores the time only while the stamp is still 0, so later buffers leave the first one in
    // place. A failed exchange overwrites none, which is why it is a fresh local on each call.
    r->firstPacketNs_.compare_exchange_strong(none, oru::os::monotonicNs());
    return GST_PAD_PROBE_OK;
  }
  static GstPadProbeReturn onParsed(GstPad*, GstPadProbeInfo* info, gpointer self) {
    auto* r = static_cast<StampingReceiver*>(self);
    // GStreamer marks frames that depend on others as delta units, so a buffer without the flag is
    // a key frame.
    if (!GST_BUFFER_FLAG_IS_SET(GST_PAD_PROBE_INFO_BUFFER(info), GST_BUFFER_FLAG_DELTA_UNIT)) {
      uint64_t none = 0;
      r->firstKeyNs_.compare_exchange_strong(none, oru::os::monotonicNs());
    }
    return GST_PAD_PROBE_OK;
  }

  GstElement* pipeline_ = nullptr;
  // Atomic because the pipeline's streaming threads write the stamps while the test thread polls
  // them.
  std::atomic<uint64_t> firstPacketNs_{0};
  std::atomic<uint64_t> firstKeyNs_{0};
};

// Each cycle clears the stamps, posts a start, waits for the first key frame, then stops the
// stream. All three figures count from the moment just before the request, so the packet and key
// frame times include the time to the answer if they come after it.
TEST_F(ControlCardBench, StartToFirstPacket) {
  const int cycles = envInt("ORU_BENCH_CYCLES", 10);
  Play();
  const int srtPort = oru::test::freeUdpPort();
  ASSERT_GT(srtPort, 0);
  StampingReceiver receiver(srtPort);
  ASSERT_TRUE(receiver.ok());
  std::vector<double> answerMs, packetMs, keyMs;
  for (int i = 0; i < cycles; ++i) {
    receiver.arm();
    const uint64_t startNs = oru::os::monotonicNs();
    const auto started = post("/start", startBody(0, srtUrl(srtPort), "bench", false));
    const uint64_t answeredNs = oru::os::monotonicNs();
    ASSERT_EQ(code(started), 200) << started.response.body();
    // Waiting for the key frame is enough for both stamps: a buffer passes the srtsrc pad before
    // anything made from it reaches h264parse.
    ASSERT_TRUE(orutest::waitFor([&] { return receiver.firstKeyNs() != 0; }, 10000ms)) << "cycle " << i;
    answerMs.push_back(static_cast<double>(answeredNs - startNs) / 1e6);
    packetMs.push_back(static_cast<double>(receiver.firstPacketNs() - startNs) / 1e6);
    keyMs.push_back(static_cast<double>(receiver.firstKeyNs() - startNs) / 1e6);
    ASSERT_EQ(code(post("/stop")), 200);
    // The next cycle begins only after the cooldown has ended, so its wait is not counted in that
    // cycle's start time.
    ASSERT_TRUE(orutest::waitFor([&] { return !card->testCooldownActive(); }, 10000ms));
  }
  std::printf("POST /start (window 0, SRT) over %d cycles, from the request:\n", cycles);
  std::printf("  200 answer          p50 %7.1f ms  max %7.1f ms\n", quantile(answerMs, 0.5), maxOf(answerMs));
  std::printf("  first SRT packet    p50 %7.1f ms  max %7.1f ms  (target <= 300 ms)\n", quantile(packetMs, 0.5),
              maxOf(packetMs));
  std::printf("  first H.264 key     p50 %7.1f ms  max %7.1f ms\n", quantile(keyMs, 0.5), maxOf(keyMs));
}

}  // namespace
