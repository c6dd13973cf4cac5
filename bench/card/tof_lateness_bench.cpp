// How late the card signals each top of frame while a 1080p host-playback stream runs to an
// SRT listener (full encode, mux and send), beside how late clock_nanosleep wakes for the
// same whole-millisecond deadlines in the same run. Also: underruns, missed or repeated
// tops of frame, the jitter of the host's 0x3000 intervals and the app source's fill.
// Prints figures; asserts nothing about time.
//   ORU_BENCH_SECONDS (default 60) measured seconds per frame rate.
#include <gst/gst.h>

#include <cmath>
#include <ostream>

#include "CardBench.h"
#include "MediaReceiver.h"
#include "TestPorts.h"
#include "cStreamingPipelineOru.h"

namespace cardbench {
namespace {

// Sleeps with clock_nanosleep to absolute whole-millisecond deadlines one frame period
// apart (rounded down to the millisecond, as the card's targets are) and records how late
// each wake-up was.
class NanosleepReference {
 public:
  // The thread starts in the body, when every member it uses has been constructed.
  explicit NanosleepReference(double fps) {
    mThread = std::thread([this, fps] {
      // Starts from the next whole millisecond, so the base is never already past.
      const uint64_t startMs = clockNs(CLOCK_MONOTONIC) / 1000000 + 1;
      for (uint64_t k = 1; !mStop.load(); ++k) {
        // Each deadline is worked out from k, not added to the last one, so the rounding does not
        // build up. At 59.94 fps k = 1, 2, 3 give 16.68, 33.37 and 50.05 ms, cut to 16, 33 and 50.
        const uint64_t deadlineNs = (startMs + static_cast<uint64_t>(static_cast<double>(k) * 1000.0 / fps)) * 1000000;
        const timespec at{static_cast<time_t>(deadlineNs / 1000000000), static_cast<long>(deadlineNs % 1000000000)};
        // The deadline is absolute, so sleeping again after a signal does not lengthen the wait.
        // The function returns the error number itself and does not set errno.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
        }
        const uint64_t woke = clockNs(CLOCK_MONOTONIC);
        std::lock_guard<std::mutex> lock(mMutex);
        mLateNs.push_back(static_cast<double>(woke - deadlineNs));
      }
    });
  }
  ~NanosleepReference() { stop(); }
  void stop() {
    // The flag is looked at between sleeps, so the join can take up to about one frame period. A
    // second call, from the destructor, finds nothing to join.
    mStop.store(true);
    if (mThread.joinable()) mThread.join();
  }
  std::vector<double> lateness() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mLateNs;
  }

 private:
  std::atomic<bool> mStop{false};
  mutable std::mutex mMutex;
  std::vector<double> mLateNs;
  std::thread mThread;
};

struct Rate {
  const char* name;
  GenericVideoFormat format;
  double fps;
};

// GoogleTest finds this by argument-dependent lookup and prints the rate's name instead of the raw
// bytes of the struct.
void PrintTo(const Rate& value, std::ostream* out) { *out << value.name; }

class CardTofLateness : public CardBench, public ::testing::WithParamInterface<Rate> {};

TEST_P(CardTofLateness, SignalLatenessWithA1080pStreamRunning) {
  const Rate rate = GetParam();
  const int seconds = envInt("ORU_BENCH_SECONDS", 60);
  const int port = oru::test::freeUdpPort();
  ASSERT_GT(port, 0);
  oru::test::MediaReceiver receiver(oru::test::MediaReceiver::srtListener(port, true));
  std::string error;
  ASSERT_TRUE(receiver.start(&error)) << error;

  StartPlayback(rate.format, 1920, 1080);
  ASSERT_EQ(StartHostStream("srt://127.0.0.1:" + std::to_string(port) + "?streamid=bench"), 200);
  ASSERT_TRUE(receiver.waitForDecoded(25, 0, 30s)) << "the stream did not reach the listener";
  std::shared_ptr<cStreamingPipelineOru> stream = card->testStream(0);
  ASSERT_TRUE(stream && stream->isRunning());
  // Two seconds of tops of frame: 50 at 25 fps, 119 at 59.94 (119.88 cut).
  ASSERT_TRUE(WaitTops(static_cast<uint64_t>(rate.fps * 2), 30s));  // settle

  // The counters run from before the measured window, so their values here are subtracted at the
  // end.
  const unsigned underruns0 = card->GetUnderrunFrameCount();
  const size_t tops0 = sink->tops().size();
  const int decoded0 = receiver.video().decodedBuffers;
  card->SetPassTimingRecord(true);
  // Runs through the same window as the card, so both meet the same machine load.
  NanosleepReference reference(rate.fps);
  std::vector<double> levels;
  const uint64_t end = clockNs(CLOCK_MONOTONIC) + static_cast<uint64_t>(seconds) * 1000000000ull;
  while (clockNs(CLOCK_MONOTONIC) < end) {
    if (GstElement* appsrc = stream->getVideoAppSrc()) {
      // g_object_get writes through an untyped pointer, so the variable must have the property's
      // 64-bit width.
      guint64 level = 0;
      g_object_get(appsrc, "current-level-bytes", &level, nullptr);
      levels.push_back(static_cast<double>(level));
    }
    // About ten samples a second, or some 600 in the default 60 s.
    std::this_thread::sleep_for(100ms);
  }
  reference.stop();
  card->SetPassTimingRecord(false);
  const auto passes = card->TakePassTimings();
  const unsigned underruns = card->GetUnderrunFrameCount() - underruns0;
  const auto tops = sink->tops();
  const int decoded = receiver.video().decodedBuffers - decoded0;

  const double periodNs = 1e9 / rate.fps;
  std::vector<double> late;
  uint64_t missed = 0, repeated = 0;
  for (size_t i = 0; i < passes.size(); ++i) {
    // Converted to double before subtracting, so a signal ahead of its target gives a negative
    // figure instead of wrapping round.
    late.push_back(static_cast<double>(passes[i].signalNs) - static_cast<double>(passes[i].targetNs));
    if (i == 0) continue;
    // Steps between targets show lost frames however late the signals were. At 25 fps the period
    // is 40 ms: a step of 120 ms exceeds 60, rounds to 3 periods and counts 2 missed. The
    // half-period margin absorbs targets rounded to whole milliseconds.
    const double step = static_cast<double>(passes[i].targetNs) - static_cast<double>(passes[i - 1].targetNs);
    if (step <= 0)
      ++repeated;
    else if (step > 1.5 * periodNs)
      missed += static_cast<uint64_t>(std::llround(step / periodNs)) - 1;
  }
  std::vector<double> jitter;
  // Index tops0 is the first arrival after the baseline, so the first interval taken ends at tops0
  // + 1 and lies wholly after it.
  for (size_t i = tops0 + 1; i < tops.size(); ++i)
    jitter.push_back(std::fabs(static_cast<double>(tops[i].arrivalNs - tops[i - 1].arrivalNs) - periodNs));
  const std::vector<double> sleepLate = reference.lateness();

  std::printf("\n[card top of frame] %s, 1080p v210 to SRT, %d s, %zu passes, %d frames decoded at the listener\n",
              rate.name, seconds, passes.size(), decoded);
  std::printf("  lateness (ms)                 p50      p99      max\n");
  std::printf("  top-of-frame signal       %7.3f  %7.3f  %7.3f\n", quantile(late, 0.5) / 1e6,
              quantile(late, 0.99) / 1e6, maximum(late) / 1e6);
  std::printf("  clock_nanosleep           %7.3f  %7.3f  %7.3f\n", quantile(sleepLate, 0.5) / 1e6,
              quantile(sleepLate, 0.99) / 1e6, maximum(sleepLate) / 1e6);
  const double sleepP99 = quantile(sleepLate, 0.99);
  // With no sleep samples the p99 is 0, and the ratio is printed as 0 instead of dividing by it.
  std::printf("  p99 ratio card / nanosleep %6.2f x   (target <= 1.5 x)\n",
              sleepP99 > 0 ? quantile(late, 0.99) / sleepP99 : 0.0);
  std::printf("  underruns %u (target 0), missed tops %llu, repeated tops %llu\n", underruns,
              static_cast<unsigned long long>(missed), static_cast<unsigned long long>(repeated));
  std::printf("  0x3000 interval |deviation| (ms): p50 %.3f, p99 %.3f, max %.3f\n", quantile(jitter, 0.5) / 1e6,
              quantile(jitter, 0.99) / 1e6, maximum(jitter) / 1e6);
  std::printf("  app source current-level-bytes: p50 %.0f, max %.0f\n", quantile(levels, 0.5), maximum(levels));
  std::fflush(stdout);
  EXPECT_GT(decoded, 0) << "nothing reached the listener while measuring";
}

// The names become part of the test names, where GoogleTest accepts only letters, digits and
// underscores, hence 59_94fps.
INSTANTIATE_TEST_SUITE_P(Rates, CardTofLateness,
                         ::testing::Values(Rate{"25fps", kGenericVideoFormat_1080psf50, 25.0},
                                           Rate{"59_94fps", kGenericVideoFormat_1080p59_94, 59.94}),
                         [](const ::testing::TestParamInfo<Rate>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cardbench
