/*
 * Reads the monotonic clock and sleeps on it, optionally lining the wake-up up with a millisecond
 * grid. Both waits work out an absolute deadline first and then sleep until it. They use the grid
 * differently: WaitMs moves its deadline later to reach it, WaitUs may only wake earlier because
 * of it.
 */
#include <new>

#include "hostsdk/HWcommon.h"
#include "oru/os/Clock.h"

namespace {

// The 64-bit constants widen the 32-bit arguments before multiplying: 5000 ms is 5,000,000,000 ns,
// too much for 32 bits.
constexpr uint64_t kNsPerMs = 1'000'000ull;
constexpr uint64_t kNsPerUs = 1'000ull;

// Ticks are nanoseconds of the process's monotonic clock source; the waits sleep on the
// same source with absolute deadlines, so they agree with every other reader of the clock.
class HWC_Timer final : public IHWC_Timer {
 public:
  uint64_t Now() override { return oru::os::monotonicNs(); }
  uint64_t TicksPerSecond() override { return 1'000'000'000ull; }
  int32_t Reserved3() override { return ACF_E_UNEXPECTED; }
  int32_t Reserved4() override { return ACF_E_UNEXPECTED; }
  int32_t Reserved5() override { return ACF_E_UNEXPECTED; }
  int32_t Reserved6() override { return ACF_E_UNEXPECTED; }
  int32_t Reserved7() override { return ACF_E_UNEXPECTED; }
  int32_t Reserved8() override { return ACF_E_UNEXPECTED; }
  int32_t Reserved9() override { return ACF_E_UNEXPECTED; }

  int32_t WaitMs(uint32_t ms, uint32_t alignMs) override {
    uint64_t deadline = oru::os::monotonicNs() + ms * kNsPerMs;
    if (alignMs) {
      const uint64_t unit = alignMs * kNsPerMs;
      // Rounds up: with a 10 ms grid, 23 ms becomes 30 ms, while exactly 20 ms stays 20 ms.
      deadline = (deadline + unit - 1) / unit * unit;
    }
    oru::os::sleepUntilMonotonicNs(deadline);
    return 0;
  }

  int32_t WaitUs(uint32_t us, uint32_t alignMs) override {
    const uint64_t now = oru::os::monotonicNs();
    uint64_t deadline = now + us * kNsPerUs;
    if (alignMs) {
      const uint64_t unit = alignMs * kNsPerMs;
      // Strictly after now: on a 10 ms grid both 20 ms and 23 ms give 30 ms. From 23 ms, waiting
      // 2000 us ends at 25 ms, but 9000 us is cut from 32 to 30 ms.
      const uint64_t boundary = (now / unit + 1) * unit;
      if (boundary < deadline) deadline = boundary;
    }
    oru::os::sleepUntilMonotonicNs(deadline);
    return 0;
  }

  int32_t Reserved12() override { return ACF_E_UNEXPECTED; }
  void Destroy() override { delete this; }
};

}  // namespace

int32_t CreateHWC_Timer(HWcommon::ErrLog_unowned& log, int32_t /*flags*/, IHWC_Timer** out) {
  if (!out) {
    log.LogError(static_cast<unsigned>(ACF_E_POINTER), __FILE__, __LINE__, "No place for the timer");
    return ACF_E_POINTER;
  }
  *out = new (std::nothrow) HWC_Timer;
  if (!*out) {
    log.LogError(static_cast<unsigned>(ACF_E_OUTOFMEMORY), __FILE__, __LINE__, "Could not make the timer");
    return ACF_E_OUTOFMEMORY;
  }
  return 0;
}
