// The top-of-frame loop on a manual clock: time moves only through the card's own waits
// (and the sink's injected delays), so every due time is exact. No stream runs here.
#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "CardFixture.h"

namespace cardtest {
namespace {

// One second in nanoseconds: a whole number of milliseconds, and not zero.
constexpr uint64_t kStart = 1'000'000'000ull;

class CardLoop : public CardTest {
 protected:
  // The clock goes in before MakeCard so that the card's thread runs on manual time from its first
  // wait; TearDown destroys the card before the clock for the same reason.
  void SetUp() override {
    clock = std::make_unique<oru::os::ScopedManualClock>(kStart);
    MakeCard();
  }
  // Waits (in real time) until the sink has seen n tops of frame.
  bool WaitTops(uint64_t n) { return n == 0 || sink->WaitTof(n - 1, 10000); }
  // Nothing here advances the clock: it polls in real time until the card's own waits have moved
  // virtual time by ns. If the card stops waiting, the clock stands still and this answers false
  // after 10 real seconds.
  bool WaitVirtual(uint64_t ns) {
    const uint64_t until = clock->now() + ns;
    return waitFor([&] { return clock->now() >= until; }, 10s);
  }
  int Initialize(GenericMode mode, GenericVideoFormat format) {
    return card->Initialize(mode, format, kGenericFrameBufferFormat_YCbCr10bits, true);
  }
};

TEST_F(CardLoop, IdlesUntilTheFirstFormatAndIgnoresFormatZero) {
  ASSERT_EQ(card->SetNotificationCallback(sink.get()), 0);
  ASSERT_TRUE(WaitVirtual(2'000'000'000ull));
  // Format zero answers 0 like a success, yet the getters below still report the state from before
  // the call: ARGB was passed and YCbCr10bits comes back.
  EXPECT_EQ(card->Initialize(kGenericMode_Playback, kGenericVideoFormat_Unknown, kGenericFrameBufferFormat_ARGB,
                             false),
            0);
  ASSERT_TRUE(WaitVirtual(1'000'000'000ull));
  EXPECT_EQ(sink->tofCount(), 0u);
  EXPECT_TRUE(sink->others().empty());
  EXPECT_EQ(card->GetTopOfFrameCount(), 0u);
  // Each output starts at a value other than the expected one, so a getter that wrote nothing
  // would fail the checks.
  GenericVideoFormat format = kGenericVideoFormat_1080p25;
  GenericFrameBufferFormat fb = kGenericFrameBufferFormat_RGBA;
  bool playback = true;
  card->GetCurrentFormat(&format, &fb, &playback);
  EXPECT_EQ(format, kGenericVideoFormat_Unknown);
  EXPECT_EQ(fb, kGenericFrameBufferFormat_YCbCr10bits);
  EXPECT_FALSE(playback);
  EXPECT_EQ(card->GetCurrentMode(), kGenericMode_Playback);
  // No frame rate: the wait for a top of frame answers at once.
  EXPECT_EQ(card->SyncWithNextTopOfFrame(), 0);
  // The 7 shows that the output is left untouched when the answer is false.
  unsigned long us = 7;
  EXPECT_FALSE(card->WaitForNextTopOfFrame(&us));
  EXPECT_EQ(us, 7u);
}

TEST_F(CardLoop, CaptureWithASinkIsRefusedAfterTheModeIsStored) {
  ASSERT_EQ(card->SetNotificationCallback(sink.get()), 0);
  EXPECT_EQ(Initialize(kGenericMode_Capture, kGenericVideoFormat_720p25), 1);
  EXPECT_EQ(card->GetCurrentMode(), kGenericMode_Capture);
  GenericVideoFormat format = kGenericVideoFormat_1080p25;
  // Null is accepted for the outputs that are not wanted.
  card->GetCurrentFormat(&format, nullptr, nullptr);
  EXPECT_EQ(format, kGenericVideoFormat_Unknown);
  EXPECT_TRUE(sink->others().empty());
}

TEST_F(CardLoop, PlaybackNotifiesEveryFramePeriodWithCountsAndFlags) {
  ASSERT_EQ(card->SetNotificationCallback(sink.get()), 0);
  ASSERT_EQ(Initialize(kGenericMode_Playback, kGenericVideoFormat_720p25), 0);
  const auto others = sink->others();
  ASSERT_EQ(others.size(), 2u);
  EXPECT_EQ(others[0].code, 0x3001u);
  EXPECT_EQ(others[1].code, 0x3004u);
  EXPECT_EQ(others[0].value, 0);
  EXPECT_EQ(others[1].value, 0);

  // Waiting for eight tops before Start guarantees that tops 0 to 7 were sent with playback off,
  // which the flag check below relies on.
  ASSERT_TRUE(WaitTops(8));
  card->Start(0, false);
  // A pass already under way may have read its flags before Start, so top atStart proves nothing;
  // atStart + 1 is the first one sure to show playback on. The three tops awaited after Stop serve
  // the last top in the same way.
  const uint64_t atStart = sink->tofCount();
  ASSERT_TRUE(WaitTops(atStart + 3));
  card->Stop();
  const uint64_t atStop = sink->tofCount();
  ASSERT_TRUE(WaitTops(atStop + 3));
  // Closing first ends the passes, so the sink's list and the card's count can be compared
  // exactly.
  card->CloseCard();

  const auto tops = sink->tops();
  ASSERT_GE(tops.size(), atStop + 3);
  for (size_t i = 0; i < tops.size(); ++i) {
    EXPECT_TRUE(tops[i].hasParams);
    EXPECT_EQ(tops[i].count, i) << i;  // the count before the pass's own increment
    EXPECT_EQ(tops[i].value, 0);
    if (i >= 2) {
      // 25 fps gives 1,000,000,000 / 25 = 40,000,000 ns, exact because only the card's waits move
      // the clock.
      EXPECT_EQ(tops[i].arrivalNs - tops[i - 1].arrivalNs, 40000000ull) << i;
    }
  }
  // The first period may start within a millisecond (the start time is whole ms).
  EXPECT_NEAR(static_cast<double>(tops[1].arrivalNs - tops[0].arrivalNs), 40e6, 1e6);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(tops[i].flag1, 0u) << i;
  // Playback on: both flags 1 with an empty queue too.
  EXPECT_EQ(tops[atStart + 1].flag1, 1u);
  EXPECT_EQ(tops[atStart + 1].flag2, 1);
  EXPECT_EQ(tops.back().flag1, 0u);
  EXPECT_EQ(tops.back().flag2, 0);
  EXPECT_EQ(card->GetUnderrunFrameCount(), 0u);
  EXPECT_EQ(card->GetTopOfFrameCount(), tops.size());
}

TEST_F(CardLoop, ALatePassCountsOneUnderrunThatStaysWhenTheClockCatchesUp) {
  // The delay of 45 ms outlasts the 40 ms period. With a pass due at T, the clock reads T+45
  // afterwards, so the pass due at T+40 is 5 ms late and counts the underrun; the one due at T+80
  // waits only 35 ms and is on time again.
  sink->delayAt(5, 45'000'000ull);
  ASSERT_EQ(card->SetNotificationCallback(sink.get()), 0);
  ASSERT_EQ(Initialize(kGenericMode_Playback, kGenericVideoFormat_720p25), 0);
  ASSERT_TRUE(WaitTops(12));
  card->CloseCard();
  EXPECT_EQ(card->GetUnderrunFrameCount(), 1u);
  EXPECT_EQ(card->testLastLag(), 0u);
  // The late pass is followed by one without a wait; the clock is back on its grid.
  const auto tops = sink->tops();
  // Tops 2 and 10 lie on either side of the delay, so exactly eight periods between them means
  // that no lateness was carried along.
  EXPECT_EQ((tops[10].arrivalNs - tops[2].arrivalNs), 8 * 40'000'000ull);
  // Stop clears the underrun count, even on a closed card, so the count has to be read before it.
  card->Stop();
  EXPECT_EQ(card->GetUnderrunFrameCount(), 0u);
}

TEST_F(CardLoop, AFrameRateChangeRestartsTheIndexAndTheCooldownLength) {
  ASSERT_EQ(card->SetNotificationCallback(sink.get()), 0);
  ASSERT_EQ(Initialize(kGenericMode_Playback, kGenericVideoFormat_720p25), 0);
  ASSERT_TRUE(WaitTops(5));
  EXPECT_EQ(card->testCooldownLength(), 50);
  ASSERT_EQ(Initialize(kGenericMode_Playback, kGenericVideoFormat_720p50), 0);
  // The frame clock's thread takes up the new rate in its own time, after Initialize has returned;
  // the new cooldown length is the sign that it has.
  ASSERT_TRUE(waitFor([&] { return card->testCooldownLength() == 100; }, 10s));
  const uint64_t changed = sink->tofCount();
  ASSERT_TRUE(WaitTops(changed + 6));
  card->CloseCard();
  // The frame index restarted with the new rate while the count of tops ran on, so the index must
  // be the smaller.
  EXPECT_LT(card->testFrameIndex(), card->GetTopOfFrameCount());
  const auto tops = sink->tops();
  EXPECT_EQ(tops.back().arrivalNs - tops[tops.size() - 2].arrivalNs, 20'000'000ull);
  // 48000 / 50 = 960 samples per period, doubled.
  EXPECT_EQ(card->testSamplesPerTof(), 1920);
}

// The length is two seconds' worth of frames, cut to a whole number: 2 x 29.97 = 59.94 gives 59,
// and 2 x 59.94 = 119.88 gives 119. Samples are doubled before the cut: 48000 / 29.97 = 1601.6,
// twice that is 3203.2, hence 3203 and not 3202.
TEST_F(CardLoop, TheCooldownLengthIsTwoFramePeriodsCount) {
  ASSERT_EQ(card->SetNotificationCallback(sink.get()), 0);
  ASSERT_EQ(Initialize(kGenericMode_Playback, kGenericVideoFormat_625x50), 0);  // runs at 29.97
  ASSERT_TRUE(waitFor([&] { return card->testCooldownLength() == 59; }, 10s));
  EXPECT_EQ(card->testSamplesPerTof(), 3203);
  ASSERT_EQ(Initialize(kGenericMode_Playback, kGenericVideoFormat_1080p59_94), 0);
  ASSERT_TRUE(waitFor([&] { return card->testCooldownLength() == 119; }, 10s));
}

// A host call that throws on the frame clock's thread ends neither the thread nor the
// process: the pass is given up, the error logged once.
TEST_F(CardLoop, AnExceptionInAPassIsLoggedOnceAndTheClockGoesOn) {
  // Shared and captured by value, because the hook can still run after the test body has returned,
  // until TearDown destroys the card.
  auto thrown = std::make_shared<std::atomic<int>>(0);
  sink->setHook([thrown](uint32_t code) {
    if (code == HWSDK::kNotify_TopOfFrame && thrown->load() < 2) {
      thrown->fetch_add(1);
      throw std::runtime_error("host failure");
    }
  });
  ASSERT_EQ(card->SetNotificationCallback(sink.get()), 0);
  ASSERT_EQ(Initialize(kGenericMode_Playback, kGenericVideoFormat_720p25), 0);
  // Six counted tops after two throwing passes show that the thread survived both.
  ASSERT_TRUE(waitFor([&] { return card->GetTopOfFrameCount() >= 6; }, 10s));
  card->CloseCard();
  EXPECT_EQ(thrown->load(), 2);
  size_t errors = 0;
  for (const auto& e : hostLog->entries())
    if (e.kind == hostsim::SimErrLog::Kind::kError && e.code == ACF_E_UNEXPECTED) ++errors;
  EXPECT_EQ(errors, 1u);
}

TEST_F(CardLoop, CaptureModeKeepsItsIndexAndClimbsItsLateness) {
  ASSERT_EQ(Initialize(kGenericMode_Capture, kGenericVideoFormat_720p25), 0);  // no sink: stored
  ASSERT_TRUE(WaitVirtual(1'000'000'000ull));
  card->CloseCard();
  EXPECT_EQ(card->GetCurrentMode(), kGenericMode_Capture);
  EXPECT_EQ(card->testFrameIndex(), 1u);
  EXPECT_EQ(card->GetTopOfFrameCount(), 0u);
  // One second holds 25 periods of 40 ms; 20 leaves room for the start-up. The index stays at 1
  // while the underruns climb.
  EXPECT_GE(card->GetUnderrunFrameCount(), 20u);
  EXPECT_EQ(sink->tofCount(), 0u);
}

TEST_F(CardLoop, PlaybackWithoutASinkStillCountsTopsOfFrame) {
  ASSERT_EQ(Initialize(kGenericMode_Playback, kGenericVideoFormat_720p25), 0);
  ASSERT_TRUE(WaitVirtual(1'000'000'000ull));
  card->CloseCard();
  // 25 periods fit into the second, less one for the start. The sink exists but was not handed to
  // the card, so it sees none of them.
  EXPECT_GE(card->GetTopOfFrameCount(), 24u);
  EXPECT_EQ(sink->tofCount(), 0u);
}

TEST_F(CardLoop, CloseCardInsideTheNotificationReturns) {
  auto closed = std::make_shared<std::atomic<int>>(0);  // outlives the test body
  // A raw pointer, since card.reset() empties the unique_ptr before the destructor joins the
  // thread, and a hook reading card could then find null.
  CVelmoraTransmitterPlugin* target = card.get();
  sink->setHook([closed, target](uint32_t code) {
    if (code == HWSDK::kNotify_TopOfFrame && closed->load() == 0) {
      // This runs on the frame clock's own thread, which cannot join itself, so CloseCard has to
      // return without waiting for it. The flag is stored afterwards and therefore proves the
      // return.
      target->CloseCard();
      closed->store(1);
    }
  });
  ASSERT_EQ(card->SetNotificationCallback(sink.get()), 0);
  ASSERT_EQ(Initialize(kGenericMode_Playback, kGenericVideoFormat_720p25), 0);
  ASSERT_TRUE(waitFor([&] { return closed->load() == 1; }, 10s));
  EXPECT_FALSE(card->testCardOpen());
  card.reset();  // joins the thread that closed itself
  EXPECT_EQ(sink->tofCount(), 1u);
}

}  // namespace
}  // namespace cardtest
