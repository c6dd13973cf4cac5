// The HWcommon facilities' semantics that the card relies on.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <string>
#include <thread>

#include "ThreadState.h"
#include "WaitFor.h"
#include "hostsdk/HWcommon.h"
#include "hostsdk/testing/TestErrLog.h"
#include "oru/os/Clock.h"

namespace {

// Nanoseconds in one millisecond.
constexpr uint64_t kMs = 1'000'000ull;

// Cuts to whole milliseconds, so 19.9 ms counts as 19. Lower bounds in the tests leave room for
// that.
uint64_t elapsedMs(std::chrono::steady_clock::time_point since) {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count());
}

TEST(hostsdk_Lock, ReentersOnOneThreadAndHoldsOthersOffUntilTheLastUnlock) {
  TestErrLog log;
  IHWC_Lock* lock = nullptr;
  ASSERT_EQ(CreateHWC_Lock(log, 0, "GenericVideoPlaybackQueue", 0, &lock), 0);
  ASSERT_NE(lock, nullptr);

  EXPECT_EQ(lock->Lock(), 0);
  EXPECT_EQ(lock->Lock(), 0);  // re-entered on the same thread
  EXPECT_EQ(lock->Lock(), 0);

  // The probe needs a thread of its own, since this thread would simply re-enter the lock. It
  // never blocks, and it unlocks at once so that it leaves no trace for the next probe.
  auto otherThreadGetsIt = [lock] {
    bool got = false;
    std::thread t([&] {
      got = lock->TryLock();
      if (got) lock->Unlock();
    });
    t.join();
    return got;
  };
  EXPECT_FALSE(otherThreadGetsIt());
  // Three locks need three unlocks: two holds remain after this one, and one after the next.
  lock->Unlock();
  EXPECT_FALSE(otherThreadGetsIt());
  lock->Unlock();
  EXPECT_FALSE(otherThreadGetsIt());

  // A blocked locker gets the lock exactly when the last unlock happens.
  std::atomic<bool> acquired{false};
  // Zero means that the thread has not yet published its id, which it does before it tries the
  // lock.
  std::atomic<pid_t> lockerId{0};
  std::thread blocked([&] {
    lockerId = orutest::currentThreadId();
    lock->Lock();
    acquired = true;
    lock->Unlock();
  });
  // Seeing the thread blocked first gives the next check its meaning: acquired is false because
  // the lock is held, not because the thread has yet to start.
  ASSERT_TRUE(orutest::waitFor([&] { return lockerId != 0 && orutest::threadIsBlocked(lockerId); },
                               std::chrono::seconds(5)));
  EXPECT_FALSE(acquired.load());
  lock->Unlock();
  blocked.join();
  EXPECT_TRUE(acquired.load());
  EXPECT_TRUE(otherThreadGetsIt());
  lock->Destroy();
  EXPECT_TRUE(log.entries().empty());
}

TEST(hostsdk_Event, AutoResetEventTimesOutIsConsumedOnceAndWakesAWaiter) {
  TestErrLog log;
  IHWC_Event* event = nullptr;
  ASSERT_EQ(CreateHWC_Event(log, 0, "Generic Top of frame occurred", false, &event), 0);
  ASSERT_NE(event, nullptr);

  auto t0 = std::chrono::steady_clock::now();
  // A new event is not set, so this wait runs to its timeout.
  EXPECT_FALSE(event->Wait(20));
  EXPECT_GE(elapsedMs(t0), 19u);

  EXPECT_EQ(event->Set(), 0);
  // Asking does not consume the event; the wait below still finds it set.
  EXPECT_TRUE(event->IsSet());
  t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(event->Wait(2000));
  EXPECT_LT(elapsedMs(t0), 1000u);  // no wait when already set
  EXPECT_FALSE(event->IsSet());
  EXPECT_FALSE(event->Wait(5));    // consumed by the first wait

  // The waiter is seen blocked inside Wait before the event is set.
  std::atomic<bool> woke{false};
  std::atomic<pid_t> waiterId{0};
  std::thread waiter([&] {
    waiterId = orutest::currentThreadId();
    // Keeps the wait's answer, which tells a wake by the event from a timeout.
    woke = event->Wait(5000);
  });
  ASSERT_TRUE(orutest::waitFor([&] { return waiterId != 0 && orutest::threadIsBlocked(waiterId); },
                               std::chrono::seconds(5)));
  EXPECT_FALSE(woke.load());
  t0 = std::chrono::steady_clock::now();
  event->Set();
  waiter.join();
  EXPECT_TRUE(woke.load());
  EXPECT_LT(elapsedMs(t0), 2000u);
  event->Destroy();
}

TEST(hostsdk_Event, ManualResetEventStaysSetUntilReset) {
  TestErrLog log;
  IHWC_Event* event = nullptr;
  ASSERT_EQ(CreateHWC_Event(log, 0, "manual", true, &event), 0);
  event->Set();
  // A zero timeout only polls. The second poll succeeds as well because a wait does not consume a
  // manual-reset event.
  EXPECT_TRUE(event->Wait(0));
  EXPECT_TRUE(event->Wait(0));
  event->Reset();
  EXPECT_FALSE(event->Wait(5));
  event->Destroy();
}

TEST(hostsdk_Timer, TicksAreMonotonicNanoseconds) {
  TestErrLog log;
  IHWC_Timer* timer = nullptr;
  ASSERT_EQ(CreateHWC_Timer(log, 0, &timer), 0);
  EXPECT_EQ(timer->TicksPerSecond(), 1'000'000'000ull);
  // Reading the system clock on both sides shows that the timer uses the same time base, not
  // merely the same unit.
  const uint64_t a = oru::os::monotonicNs();
  const uint64_t t = timer->Now();
  const uint64_t b = oru::os::monotonicNs();
  EXPECT_LE(a, t);
  EXPECT_LE(t, b);
  timer->Destroy();
}

TEST(hostsdk_Timer, RealWaitsEndOnTheirBoundariesNeverBefore) {
  TestErrLog log;
  IHWC_Timer* timer = nullptr;
  ASSERT_EQ(CreateHWC_Timer(log, 0, &timer), 0);
  // From 10.3 ms, a wait of 1500 us aligned to 1 ms may end at 11 ms, before the full 1.5 ms have
  // passed. Only the lower bound is checked, since a real thread can wake late.
  for (int i = 0; i < 5; ++i) {
    const uint64_t before = timer->Now();
    timer->WaitUs(1500, 1);
    const uint64_t after = timer->Now();
    EXPECT_GE(after, (before / kMs + 1) * kMs) << "woke before the next whole millisecond";
  }
  const uint64_t before = timer->Now();
  timer->WaitMs(5, 1);
  const uint64_t after = timer->Now();
  EXPECT_GE(after - before, 5 * kMs);
  // Adding kMs - 1 before the division rounds up: from 10.3 ms the pause reaches 15.3 ms and the
  // bound is 16 ms. A sum already on a boundary stays there.
  EXPECT_GE(after, (before + 5 * kMs + kMs - 1) / kMs * kMs);
  timer->Destroy();
}

// In these cases an aligned WaitUs stops at the next boundary if that comes before its full
// duration: 1001 ms plus 1.5 ms ends at 1002 ms, but plus 0.5 ms at 1001.5 ms. WaitMs completes
// its duration and then rounds up: 1001.5 ms plus 5 ms gives 1006.5 ms and ends at 1007 ms.
TEST(hostsdk_Timer, ManualClockMovesToExactlyTheWaitInstants) {
  struct Case {
    const char* what;
    bool fine;  // WaitUs, else WaitMs
    uint32_t amount;
    // In milliseconds for both kinds of wait; 0 turns alignment off.
    uint32_t align;
    uint64_t start;
    uint64_t end;
  };
  const Case cases[] = {
      {"fine wait to the next ms", true, 1500, 1, 1'000'000'300ull, 1'001'000'000ull},
      {"fine wait from a boundary", true, 1500, 1, 1'001'000'000ull, 1'002'000'000ull},
      {"fine wait shorter than the boundary", true, 500, 1, 1'001'000'000ull, 1'001'500'000ull},
      {"fine wait without alignment", true, 1500, 0, 1'000'000'300ull, 1'001'500'300ull},
      {"pause then boundary", false, 5, 1, 1'001'500'000ull, 1'007'000'000ull},
      {"idle wait on a boundary", false, 30, 1, 1'007'000'000ull, 1'037'000'000ull},
      {"pause without alignment", false, 5, 0, 1'000'000'300ull, 1'005'000'300ull},
      {"pause aligned to 10 ms", false, 5, 10, 1'001'000'000ull, 1'010'000'000ull},
  };
  TestErrLog log;
  IHWC_Timer* timer = nullptr;
  ASSERT_EQ(CreateHWC_Timer(log, 0, &timer), 0);
  for (const Case& c : cases) {
    // Each case gets its own clock. Time stands still outside the waits, so the end can be
    // compared exactly.
    oru::os::ScopedManualClock clock(c.start);
    if (c.fine)
      timer->WaitUs(c.amount, c.align);
    else
      timer->WaitMs(c.amount, c.align);
    EXPECT_EQ(clock.now(), c.end) << c.what;
    EXPECT_EQ(timer->Now(), c.end) << c.what;
  }
  timer->Destroy();
}

class CountingThread final : public HWcommon::SubClassableWorkThread {
 public:
  explicit CountingThread(HWcommon::ErrLog_unowned& log) : SubClassableWorkThread(log) {}
  ~CountingThread() override { stop = true; }

  std::atomic<bool> stop{false};
  std::atomic<int> runs{0};
  std::atomic<bool> stopSelf{false};
  std::atomic<int32_t> selfStopAnswer{0};
  // Not atomic: the work thread writes it, and the test reads it only after SyncStop has returned.
  std::string name;

 protected:
  int32_t DoWork() override {
    char buffer[32] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    name = buffer;
    ++runs;
    // The answer is only stored. The run then goes on until stop is set, so the test must still
    // end it from outside.
    if (stopSelf) selfStopAnswer = SyncStop(-1);
    while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 0;
  }
};

// SyncStart can return before DoWork has counted its run, hence the wait. Its result is not
// needed, because the comparison fails on a timeout as well as on a run too many.
void waitForRuns(const CountingThread& thread, int runs) {
  orutest::waitFor([&] { return thread.runs.load() >= runs; }, std::chrono::seconds(5));
  EXPECT_EQ(thread.runs.load(), runs);
}

TEST(hostsdk_WorkThread, StartsStopsJoinsAndRestarts) {
  TestErrLog log;
  CountingThread thread(log);
  EXPECT_EQ(thread.SyncStart(-1), ACF_E_UNEXPECTED);  // not constructed yet
  EXPECT_EQ(thread.Construct_SubClassableWorkThread("Generic Plugin: TOF", false, 1), 0);
  EXPECT_FALSE(thread.IsRunning(nullptr));

  ASSERT_EQ(thread.SyncStart(-1), 0);
  EXPECT_TRUE(thread.IsRunning(nullptr));  // the thread runs when SyncStart returns
  waitForRuns(thread, 1);
  EXPECT_EQ(thread.SyncStart(-1), 0);  // already running: no second run
  // DoWork leaves its loop only on this flag, so it is set before SyncStop waits for the thread.
  thread.stop = true;
  EXPECT_EQ(thread.SyncStop(-1), 0);
  EXPECT_FALSE(thread.IsRunning(nullptr));
  EXPECT_EQ(thread.name, "Generic Plugin:");  // cut to the system's 15 characters

  // Cleared before the restart, or the second run would leave its loop at once.
  thread.stop = false;
  ASSERT_EQ(thread.SyncStart(-1), 0);
  // Exactly 2 also confirms that the repeated SyncStart above began no run of its own.
  waitForRuns(thread, 2);
  thread.stop = true;
  EXPECT_EQ(thread.SyncStop(-1), 0);
  EXPECT_EQ(thread.SyncStop(-1), 0);  // stopping a stopped thread
  thread.Destruct();
  EXPECT_EQ(thread.SyncStart(-1), ACF_E_UNEXPECTED);
}

TEST(hostsdk_WorkThread, StopFromTheWorkThreadItselfAnswersAnError) {
  TestErrLog log;
  CountingThread thread(log);
  thread.Construct_SubClassableWorkThread("Generic Plugin: TOF", false, 1);
  thread.stopSelf = true;
  ASSERT_EQ(thread.SyncStart(-1), 0);
  // The answer starts at 0, so any other value means that SyncStop has returned inside DoWork.
  EXPECT_TRUE(orutest::waitFor([&] { return thread.selfStopAnswer.load() != 0; }, std::chrono::seconds(5)));
  EXPECT_EQ(thread.selfStopAnswer.load(), ACF_E_FAIL);
  thread.stop = true;
  EXPECT_EQ(thread.SyncStop(-1), 0);
  // Only the refused stop is logged; the regular one adds no entry.
  ASSERT_EQ(log.entries().size(), 1u);
  EXPECT_EQ(log.entries()[0].code, static_cast<unsigned>(ACF_E_FAIL));
}

int32_t formatInto(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int32_t n = hwc_c_snprintf_va(buffer, size, -1, format, args);
  va_end(args);
  return n;
}

TEST(hostsdk_Snprintf, AnswersTheCharactersWritten) {
  const std::string longText(2000, 'x');
  char buffer[1024];
  // The filler makes any byte written past the given size visible.
  std::memset(buffer, 'z', sizeof buffer);
  // A size of 1023 leaves room for 1022 characters and the terminator. The answer is that number,
  // not the 2000 the full text would need, which the standard snprintf would return.
  EXPECT_EQ(formatInto(buffer, 1023, "%s", longText.c_str()), 1022);
  EXPECT_EQ(std::strlen(buffer), 1022u);
  EXPECT_EQ(buffer[1022], '\0');
  EXPECT_EQ(buffer[1023], 'z');  // nothing past the size

  EXPECT_EQ(formatInto(buffer, 1023, "code %d in %s", 42, "file"), 15);
  EXPECT_STREQ(buffer, "code 42 in file");
  // One byte holds just the terminator, so no characters are counted.
  EXPECT_EQ(formatInto(buffer, 1, "abc"), 0);
  EXPECT_STREQ(buffer, "");
}

}  // namespace
