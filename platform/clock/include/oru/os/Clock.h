// The clock source of the host side: the plug-in, the host SDK stand-in and the host
// simulator read monotonic, steady and system time and sleep on deadlines through these
// functions, so that the card's frame clock and the HWcommon timer always agree, and so
// that a test can replace that time with a manual clock. The engine's control loops and
// GStreamer read GLib's monotonic clock themselves and keep real time under a manual clock.
#pragma once

#include <cstdint>

namespace oru::os {

// Monotonic nanoseconds (CLOCK_MONOTONIC on Linux, uptime-raw on macOS): does not advance
// while the machine sleeps.
uint64_t monotonicNs();
// Steady-clock nanoseconds (std::chrono::steady_clock).
uint64_t steadyNs();
// Wall-clock milliseconds since 1970.
uint64_t systemMs();

// Sleeps until the monotonic clock has reached deadlineNs (absolute; retried on signals).
void sleepUntilMonotonicNs(uint64_t deadlineNs);
// Sleeps for ns nanoseconds of the monotonic clock.
void sleepForNs(uint64_t ns);

// A replacement time base. Installed process-wide by ScopedManualClock.
class ClockSource {
 public:
  virtual ~ClockSource() = default;
  virtual uint64_t monotonicNs() = 0;
  virtual uint64_t steadyNs() = 0;
  virtual uint64_t systemMs() = 0;
  virtual void sleepUntilMonotonicNs(uint64_t deadlineNs) = 0;
};

// Manual time for tests: installs itself for its scope (restoring the previous source at
// the end). Time stands still until advance() moves it or a sleep moves it to its deadline.
// Monotonic and steady time are the same value; system time is a settable base plus the
// time advanced since.
class ScopedManualClock final : public ClockSource {
 public:
  explicit ScopedManualClock(uint64_t startNs = 1'000'000'000ull, uint64_t systemBaseMs = 1'700'000'000'000ull);
  ~ScopedManualClock() override;
  ScopedManualClock(const ScopedManualClock&) = delete;
  ScopedManualClock& operator=(const ScopedManualClock&) = delete;

  void advance(uint64_t ns);
  void setSystemBaseMs(uint64_t ms);
  uint64_t now() const;
  // Number of sleeps taken on this clock.
  uint64_t sleepCount() const;

  uint64_t monotonicNs() override;
  uint64_t steadyNs() override;
  uint64_t systemMs() override;
  void sleepUntilMonotonicNs(uint64_t deadlineNs) override;

 private:
  struct State;
  State* m_state;
  ClockSource* m_previous;
};

}  // namespace oru::os
