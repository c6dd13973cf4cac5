/*
 * Checks the clock functions against the operating system's monotonic clock, then checks that a
 * ScopedManualClock takes over the readings and sleeps for its scope and gives real time back
 * afterwards.
 */
#include "oru/os/Clock.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

uint64_t rawMonotonic() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000ull + static_cast<uint64_t>(ts.tv_nsec);
}

TEST(hostsdk_Clock, RealClockFollowsClockMonotonic) {
  // Bracketing the reading between two raw ones proves that both use the same time base, without
  // any tolerance.
  const uint64_t before = rawMonotonic();
  const uint64_t ours = oru::os::monotonicNs();
  const uint64_t after = rawMonotonic();
  EXPECT_LE(before, ours);
  EXPECT_LE(ours, after);
}

TEST(hostsdk_Clock, RealSleepReachesItsDeadline) {
  const uint64_t deadline = oru::os::monotonicNs() + 3'000'000;
  oru::os::sleepUntilMonotonicNs(deadline);
  EXPECT_GE(oru::os::monotonicNs(), deadline);
  const uint64_t t0 = oru::os::monotonicNs();
  oru::os::sleepForNs(2'000'000);
  EXPECT_GE(oru::os::monotonicNs() - t0, 2'000'000u);
}

TEST(hostsdk_Clock, ManualClockReplacesEveryReadingForItsScope) {
  {
    oru::os::ScopedManualClock clock(5'000'000'000ull, 1'000'000ull);
    EXPECT_EQ(oru::os::monotonicNs(), 5'000'000'000ull);
    EXPECT_EQ(oru::os::steadyNs(), 5'000'000'000ull);
    EXPECT_EQ(oru::os::systemMs(), 1'000'000ull);
    clock.advance(2'500'000);
    EXPECT_EQ(oru::os::monotonicNs(), 5'002'500'000ull);
    // The 2.5 ms advance counts as 2 whole milliseconds.
    EXPECT_EQ(oru::os::systemMs(), 1'000'002ull);
    clock.setSystemBaseMs(42);
    EXPECT_EQ(oru::os::systemMs(), 42u);
    // A sleep moves time to its deadline; a deadline in the past leaves it.
    oru::os::sleepUntilMonotonicNs(5'010'000'000ull);
    EXPECT_EQ(clock.now(), 5'010'000'000ull);
    oru::os::sleepUntilMonotonicNs(1);
    EXPECT_EQ(clock.now(), 5'010'000'000ull);
    oru::os::sleepForNs(7);
    EXPECT_EQ(clock.now(), 5'010'000'007ull);
    // The sleep to a past deadline counts too: two absolute sleeps and one relative sleep make
    // three.
    EXPECT_EQ(clock.sleepCount(), 3u);
  }
  // Real time is back after the scope.
  const uint64_t raw = rawMonotonic();
  EXPECT_GE(oru::os::monotonicNs(), raw);
}

}  // namespace
