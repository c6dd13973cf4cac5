// CPU time of the card's frame path per v210 host frame (the host thread's copy into the
// latest-frame copy, the top of frame's copy of the taken frame, the stream buffer's
// allocation, fill and push), against one memcpy of the frame between two blocks already
// in memory; with the allocations and minor page faults of the frame-clock thread per
// frame. The host-playback stream runs to a discarding destination. Prints figures;
// asserts nothing about time.
//   ORU_BENCH_FRAMES (default 300) measured frames per size, after 50 of warm-up.

#include <cstring>
#include <ostream>
#include <vector>

#include "AllocationCounter.h"
#include "CardBench.h"

namespace cardbench {
namespace {

// Median thread CPU time of one memcpy of bytes into one pre-faulted block, from `sources`
// pre-faulted blocks taken in turn (as many as the host's pool holds: with one source the
// frame may stay in the cache, as the host's frames do not).
double memcpyMedianNs(size_t bytes, int rounds, int sources) {
  std::vector<std::vector<uint8_t>> from(static_cast<size_t>(sources), std::vector<uint8_t>(bytes, 0x5A));
  std::vector<uint8_t> to(bytes, 0);
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    std::vector<uint8_t>& source = from[static_cast<size_t>(i % sources)];
    source[static_cast<size_t>(i) % bytes] = static_cast<uint8_t>(i);
    const uint64_t t0 = clockNs(CLOCK_THREAD_CPUTIME_ID);
    std::memcpy(to.data(), source.data(), bytes);
    times.push_back(static_cast<double>(clockNs(CLOCK_THREAD_CPUTIME_ID) - t0));
  }
  volatile uint8_t sink = to[bytes / 2];
  (void)sink;
  return quantile(times, 0.5);
}

struct Size {
  const char* name;
  GenericVideoFormat format;
  uint32_t width, height;
};

void PrintTo(const Size& value, std::ostream* out) { *out << value.name; }

class CardFramePath : public CardBench, public ::testing::WithParamInterface<Size> {};

TEST_P(CardFramePath, CpuPerFrameAgainstOneMemcpy) {
  const Size size = GetParam();
  const int frames = envInt("ORU_BENCH_FRAMES", 300);
  const uint32_t bytes = hostsim::v210ByteLength(size.width, size.height);
  StartPlayback(size.format, size.width, size.height);
  ASSERT_EQ(StartHostStream("fake://bench"), 200);
  const pid_t tof = threadNamed("Generic Plugin: TOF");
  ASSERT_NE(tof, 0) << "no frame-clock thread";

  card->SetPassTimingRecord(true);
  ASSERT_TRUE(WaitTops(50, 30s));  // warm-up
  card->TakePassTimings();
  const ThreadAllocations allocs0 = allocationsOf(tof);
  const uint64_t faults0 = minorFaultsOf(tof);
  const uint64_t tops0 = sink->tofCount();
  ASSERT_TRUE(WaitTops(static_cast<uint64_t>(frames), 120s));
  const ThreadAllocations allocs1 = allocationsOf(tof);
  const uint64_t faults1 = minorFaultsOf(tof);
  const uint64_t passes = sink->tofCount() - tops0;
  card->SetPassTimingRecord(false);
  const auto timings = card->TakePassTimings();

  std::vector<double> queueCopy, tofCopy, fillPush, total;
  for (const auto& pass : timings) {
    if (pass.fillPushCpuNs == 0) continue;  // a pass that pushed nothing
    queueCopy.push_back(static_cast<double>(pass.queueCopyCpuNs));
    tofCopy.push_back(static_cast<double>(pass.tofCopyCpuNs));
    fillPush.push_back(static_cast<double>(pass.fillPushCpuNs));
    total.push_back(static_cast<double>(pass.queueCopyCpuNs + pass.tofCopyCpuNs + pass.fillPushCpuNs));
  }
  ASSERT_FALSE(total.empty()) << "no pass pushed a frame";
  const double copyNs = memcpyMedianNs(bytes, frames, kPoolFrames);
  const double hotCopyNs = memcpyMedianNs(bytes, frames, 1);
  const double perFrame = static_cast<double>(passes ? passes : 1);

  std::printf("\n[card frame path] %s v210, %u bytes, %zu frames measured\n", size.name, bytes, total.size());
  std::printf("  segment (thread CPU, us)     p50        p99        max\n");
  auto row = [](const char* name, const std::vector<double>& v) {
    std::printf("  %-24s %9.1f  %9.1f  %9.1f\n", name, quantile(v, 0.5) / 1e3, quantile(v, 0.99) / 1e3,
                maximum(v) / 1e3);
  };
  row("queue copy (host thread)", queueCopy);
  row("top-of-frame copy", tofCopy);
  row("buffer fill and push", fillPush);
  row("frame path", total);
  std::printf("  one memcpy of the frame  %9.1f us (from %d blocks in turn; %.1f us from one block)\n", copyNs / 1e3,
              kPoolFrames, hotCopyNs / 1e3);
  std::printf("  frame path / memcpy      %9.2f x   (target <= 3.5 x; %.2f x against the copy from one block)\n",
              quantile(total, 0.5) / copyNs, quantile(total, 0.5) / hotCopyNs);
  std::printf("  allocations per frame on the frame-clock thread: %.2f (of 1 MiB or more: %.2f; target 1)\n",
              static_cast<double>(allocs1.all - allocs0.all) / perFrame,
              static_cast<double>(allocs1.large - allocs0.large) / perFrame);
  std::printf("  minor faults per frame on the frame-clock thread: %.2f\n",
              static_cast<double>(faults1 - faults0) / perFrame);
  std::fflush(stdout);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CardFramePath,
                         ::testing::Values(Size{"720p25", kGenericVideoFormat_720p25, 1280, 720},
                                           Size{"1080p25", kGenericVideoFormat_1080p25, 1920, 1080},
                                           Size{"2160p25", kGenericVideoFormat_3840p25, 3840, 2160}),
                         [](const ::testing::TestParamInfo<Size>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cardbench
