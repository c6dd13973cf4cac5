/*
 * Routes time readings and sleeps through one process-wide pointer, g_source. While it is null
 * they go to the operating system; while a ScopedManualClock is installed they go to that object.
 * Manual clocks nest by remembering the source they replaced, so they must be destroyed in reverse
 * order of construction.
 */
#include "oru/os/Clock.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>

#if defined(__APPLE__)
#include <time.h>
#endif

namespace oru::os {
namespace {

std::atomic<ClockSource*> g_source{nullptr};

uint64_t realMonotonicNs() {
#if defined(__APPLE__)
  return clock_gettime_nsec_np(CLOCK_UPTIME_RAW);
#else
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000ull + static_cast<uint64_t>(ts.tv_nsec);
#endif
}

void realSleepUntilMonotonicNs(uint64_t deadlineNs) {
#if defined(__APPLE__)
  for (;;) {
    const uint64_t now = realMonotonicNs();
    if (now >= deadlineNs) return;
    // sleep_for() takes a relative time, so the loop reads the clock again and sleeps for whatever
    // is left.
    std::this_thread::sleep_for(std::chrono::nanoseconds(deadlineNs - now));
  }
#else
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(deadlineNs / 1'000'000'000ull);
  ts.tv_nsec = static_cast<long>(deadlineNs % 1'000'000'000ull);
  // The deadline is absolute, so retrying after a signal doesn't lengthen the sleep.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
#endif
}

}  // namespace

uint64_t monotonicNs() {
  if (ClockSource* s = g_source.load(std::memory_order_acquire)) return s->monotonicNs();
  return realMonotonicNs();
}

uint64_t steadyNs() {
  if (ClockSource* s = g_source.load(std::memory_order_acquire)) return s->steadyNs();
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

uint64_t systemMs() {
  if (ClockSource* s = g_source.load(std::memory_order_acquire)) return s->systemMs();
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

void sleepUntilMonotonicNs(uint64_t deadlineNs) {
  if (ClockSource* s = g_source.load(std::memory_order_acquire)) {
    s->sleepUntilMonotonicNs(deadlineNs);
    return;
  }
  realSleepUntilMonotonicNs(deadlineNs);
}

// Both calls go through the installed source, so on a manual clock this moves time forward by ns.
void sleepForNs(uint64_t ns) { sleepUntilMonotonicNs(monotonicNs() + ns); }

struct ScopedManualClock::State {
  std::atomic<uint64_t> nowNs;
  std::atomic<uint64_t> startNs;
  std::atomic<uint64_t> systemBaseMs;
  std::atomic<uint64_t> sleeps{0};
};

ScopedManualClock::ScopedManualClock(uint64_t startNs, uint64_t systemBaseMs) : m_state(new State) {
  m_state->nowNs.store(startNs);
  m_state->startNs.store(startNs);
  m_state->systemBaseMs.store(systemBaseMs);
  // Published last, because other threads may read the clock as soon as the pointer is visible.
  m_previous = g_source.exchange(this, std::memory_order_acq_rel);
}

ScopedManualClock::~ScopedManualClock() {
  // The previous source is put back before the state is freed, so new readings no longer reach
  // this object.
  g_source.store(m_previous, std::memory_order_release);
  delete m_state;
}

void ScopedManualClock::advance(uint64_t ns) { m_state->nowNs.fetch_add(ns); }

void ScopedManualClock::setSystemBaseMs(uint64_t ms) {
  // The base counts from the present instant of the manual clock.
  m_state->startNs.store(m_state->nowNs.load());
  m_state->systemBaseMs.store(ms);
}

uint64_t ScopedManualClock::now() const { return m_state->nowNs.load(); }
uint64_t ScopedManualClock::sleepCount() const { return m_state->sleeps.load(); }

uint64_t ScopedManualClock::monotonicNs() { return m_state->nowNs.load(); }
uint64_t ScopedManualClock::steadyNs() { return m_state->nowNs.load(); }

uint64_t ScopedManualClock::systemMs() {
  // Whole milliseconds only: 2'500'000 ns after the start adds 2 to the base.
  return m_state->systemBaseMs.load() + (m_state->nowNs.load() - m_state->startNs.load()) / 1'000'000ull;
}

void ScopedManualClock::sleepUntilMonotonicNs(uint64_t deadlineNs) {
  m_state->sleeps.fetch_add(1);
  uint64_t cur = m_state->nowNs.load();
  // A failed exchange reloads cur, so the loop also ends when another thread has moved time to the
  // deadline or beyond. Time is never set back here.
  while (cur < deadlineNs && !m_state->nowNs.compare_exchange_weak(cur, deadlineNs)) {
  }
  // Give other threads a chance to run: a loop that only sleeps on manual time would
  // otherwise never let go of its core.
  std::this_thread::yield();
}

}  // namespace oru::os
