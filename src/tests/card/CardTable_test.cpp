// The card's answers that follow from its values alone: the frame clock's due times and
// lateness, samples per top of frame, play-buffer lengths, timecode, the audio position,
// the estimate to the next top of frame and the small host answers.
#include "CardFixture.h"

namespace cardtest {
namespace {

using Card = CVelmoraTransmitterPlugin;

// Due times are index / fps in whole nanoseconds, rounded down, with the two-decimal rate taken
// literally: 1 / 23.98 s gives 41701417 ns, where 24000/1001 would give 41708333.
TEST(CardTable, TopOfFrameDueTimesFollowTheDecimalRates) {
  struct Row {
    double fps;
    uint64_t index;
    uint64_t dueNs;
  } rows[] = {
      {23.98, 1, 41701417},    {23.98, 100, 4170141784}, {25.0, 1, 40000000},     {25.0, 100, 4000000000},
      {29.97, 1, 33366700},    {29.97, 100, 3336670003}, {59.94, 1, 16683350},    {59.94, 100, 1668335001},
  };
  // The 100th due time comes from the index and not from adding up rounded periods: 100 times
  // 41701417 is 4170141700, 84 ns short of the expected 4170141784.
  for (const Row& r : rows) EXPECT_EQ(Card::NextTopOfFrameNs(r.index, r.fps), r.dueNs) << r.fps << " " << r.index;
}

// Two frames of 48 kHz audio, doubled before rounding down: 96000 / 29.97 is 3203.2 and gives
// 3203, while doubling one frame's 1601 would give 3202. A rate of 0 yields 0 instead of a
// division.
TEST(CardTable, SamplesPerTopOfFrameAreTwiceOneFramesWorth) {
  struct Row {
    double fps;
    uint32_t samples;
  } rows[] = {{29.97, 3203}, {25.0, 3840}, {59.94, 1601}, {23.98, 4003}, {0.0, 0}};
  for (const Row& r : rows) EXPECT_EQ(Card::SamplesPerTof(r.fps), r.samples) << r.fps;
}

TEST(CardTable, LatenessCountsFramesPastTheDueOne) {
  // Start 0, 25 fps, frame index 10.
  struct Row {
    // A frame lasts 40 ms, so 365 and 399 ms lie in the tenth period and expect frame 10. At
    // exactly 400 ms the eleventh begins and frame 10 is one late.
    uint64_t nowMs;
    int64_t lag;
  } rows[] = {{365, 0}, {399, 0}, {400, 1}, {440, 2}};
  for (const Row& r : rows)
    EXPECT_EQ(static_cast<int64_t>(Card::ExpectedFrame(r.nowMs, 0, 25.0)) - 10, r.lag) << r.nowMs;
}

TEST(CardTable, TimecodeFramesStayWithinTheSecond) {
  struct Row {
    uint64_t ms;
    double fps;
    // Half a second at 25 fps is 12.5 and gives 13, but 990 ms (24.75) must stop at 24 and 999 ms
    // at 29.97 fps (29.94) at 29, the last frame numbers of their seconds. Without a rate the
    // frame is 0.
    unsigned short frame;
  } rows[] = {{500, 25.0, 13}, {990, 25.0, 24}, {999, 29.97, 29}, {0, 25.0, 0}, {500, 0.0, 0}};
  for (const Row& r : rows) EXPECT_EQ(Card::LtcFrames(r.ms, r.fps), r.frame) << r.ms << " " << r.fps;
}

TEST(CardTable, OwnNotificationParametersCountReferencesAndKeepValues) {
  auto* params = new Generic_NotifyParams_TOFCallback;  // one reference, the maker's
  EXPECT_EQ(params->QueryInterface(IID_INotifyParams_TOFCallback, nullptr), ACF_E_POINTER);
  void* out = nullptr;
  EXPECT_EQ(params->QueryInterface(IID_IVideo_Buffer, &out), ACF_E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  // Both ids lead to the same object and each successful query adds a reference, so the Release
  // after it returns to the maker's single one.
  for (const _acfUID* iid : {&IID_INotifyParams_TOFCallback, &IID_IACFUnknown}) {
    ASSERT_EQ(params->QueryInterface(*iid, &out), ACF_OK);
    EXPECT_EQ(out, static_cast<HWSDK::INotifyParams_TOFCallback*>(params));
    EXPECT_EQ(params->Release(), 1u);
  }
  EXPECT_EQ(params->SetParams(7, 8, 1, -1), ACF_OK);
  uint64_t ticks = 0, count = 0;
  uint32_t flag1 = 0;
  int32_t flag2 = 0;
  // Null outputs are skipped, so the two calls together read all four values, each leaving out
  // what the other asks for.
  EXPECT_EQ(params->GetParams(&ticks, nullptr, &flag1, nullptr), ACF_OK);
  EXPECT_EQ(params->GetParams(nullptr, &count, nullptr, &flag2), ACF_OK);
  EXPECT_EQ(ticks, 7u);
  EXPECT_EQ(count, 8u);
  EXPECT_EQ(flag1, 1u);
  EXPECT_EQ(flag2, -1);
  // The maker's reference was the last; params must not be used after this.
  EXPECT_EQ(params->Release(), 0u);
}

TEST(CardTable, AWrapperHandsBackWhatItHeldBeforeItTakesTheNext) {
  hostsim::SimFramePool pool(2, 64, 36);
  hostsim::SimVideoBuffer* first = pool.acquire();
  hostsim::SimVideoBuffer* second = pool.acquire();
  auto* wrapper = new CGenericVideoBuffer;
  EXPECT_FALSE(wrapper->IsInUse());
  wrapper->Attach(first);
  EXPECT_TRUE(wrapper->IsInUse());
  EXPECT_EQ(wrapper->GetVideoBuffer(), first);
  wrapper->Attach(second);
  // Two state records in all: a missing or repeated hand-back would change the count.
  EXPECT_EQ(first->states().size(), 2u);
  EXPECT_EQ(first->states()[1].state, 3);
  // The wrapper's own count is separate from the buffers' references: going up to 2 and back to 1
  // leaves the second buffer attached.
  EXPECT_EQ(wrapper->AddRef(), 2);
  EXPECT_EQ(wrapper->Release(), 1);
  // The wrapper still holds the second buffer when the host lets go of it, so that buffer returns
  // to the pool only with the wrapper's last Release.
  first->Release();  // the host's own references
  second->Release();
  EXPECT_EQ(wrapper->Release(), 0);  // the last reference hands the buffer back
  EXPECT_EQ(second->states().size(), 2u);
  auto* idle = new CGenericVideoBuffer;
  idle->SetInUse(true);
  idle->NotifyDone();  // nothing attached: only clears in use
  EXPECT_FALSE(idle->IsInUse());
  EXPECT_EQ(idle->Release(), 0);
  // Both buffers are back, so the wrapper kept no reference to either.
  EXPECT_EQ(pool.inFlight(), 0);
  EXPECT_TRUE(pool.violations().empty()) << pool.describeViolations();
}

class CardAnswers : public CardTest {};

TEST_F(CardAnswers, SmallHostAnswersAndRefusals) {
  MakeCard();
  struct Row {
    // Lengths are rounded up to multiples of 1024: 5000 becomes 5 x 1024 = 5120. Play lengths are
    // also kept between 4096 and 16384, while a record length of 0 stays 0.
    int play, playOut, record, recordOut;
  } rows[] = {{5000, 5120, 0, 0}, {1, 4096, 512, 1024}, {20000, 16384, 1, 1024}, {4096, 4096, 0, 0}};
  for (const Row& r : rows) {
    int play = r.play, record = r.record;
    EXPECT_TRUE(card->EnableAudioSampleMovement(&play, &record));
    EXPECT_EQ(play, r.playOut);
    EXPECT_EQ(record, r.recordOut);
  }
  EXPECT_TRUE(card->EnableAudioSampleMovement(nullptr, nullptr));

  // Filled with sevens so that a refused call which had written anything would be noticed.
  int rates[8] = {7, 7, 7, 7, 7, 7, 7, 7};
  int a = 5, b = 5;
  EXPECT_FALSE(card->GetLTCOutputCapability(rates, 8, nullptr, &b));
  EXPECT_EQ(rates[0], 7);
  EXPECT_TRUE(card->GetLTCOutputCapability(rates, 8, &a, &b));
  EXPECT_EQ(std::vector<int>(rates, rates + 8), (std::vector<int>{1, 1, 1, 1, 1, 1, 0, 0}));
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  _acfRational32 out{0, 0};
  EXPECT_FALSE(card->SetLTCPlaybackMode(_acfRational32{30000, 1001}, 0, 0, nullptr));
  EXPECT_TRUE(card->SetLTCPlaybackMode(_acfRational32{30000, 1001}, 0, 0, &out));
  EXPECT_EQ(out.numerator, 30000);
  int queued = 0;
  EXPECT_FALSE(card->QueueNextLTC(0, 1, 2, 3, 4, 0, 0, 0, 0, nullptr));
  EXPECT_TRUE(card->QueueNextLTC(0, 1, 2, 3, 4, 0, 0, 0, 0, &queued));
  EXPECT_EQ(queued, 1);

  const unsigned count = card->GetNumOfFormatSupported();
  EXPECT_GT(count, 0u);
  // The count itself is one past the last valid index; it gets a fixed default format instead of a
  // read beyond the list.
  const GenericFormat past = card->GetFormatFromSupportedFormats(count);
  EXPECT_EQ(past.videoFormat, kGenericVideoFormat_525x59_94);
  EXPECT_EQ(past.frameBufferFormat, kGenericFrameBufferFormat_YCbCr10bits);

  EXPECT_EQ(card->SetNotificationCallback(nullptr), HWSDK_E_HOST_OBJECT_MISSING);
  EXPECT_EQ(card->SetNotificationCallback(sink.get()), 0);
  // Registering the same callback again is accepted as well.
  EXPECT_EQ(card->SetNotificationCallback(sink.get()), 0);
  EXPECT_EQ(card->QueueBufferForVideoPlayback(nullptr), false);
  EXPECT_EQ(card->QueueBufferForVideoCapture(nullptr), false);
  EXPECT_FALSE(card->GetEstimatedTimeToNextTOF(nullptr));
  EXPECT_EQ(card->GetAudioPosition(nullptr), HWSDK_E_HOST_OBJECT_MISSING);
  unsigned long frequency = 0;
  EXPECT_TRUE(card->GetCPUFreq(&frequency));
  // A billion ticks per second, so one tick is one nanosecond.
  EXPECT_EQ(frequency, 1000000000ul);
  EXPECT_EQ(card->GetOverrunFrameCount(), 0u);
  EXPECT_EQ(card->GetAudioClockChangedCount(), 0u);
  EXPECT_TRUE(card->IsPlaybackMode());
}

// Time readings under a manual clock with the top-of-frame thread stopped.
TEST_F(CardAnswers, TimecodeAudioPositionAndEstimateReadTheClock) {
  const uint64_t start = 1'000'000'000ull;
  // Installed before the card is made, since the card's timecode counts from its creation. The
  // first value is in nanoseconds, the second is wall-clock time in milliseconds.
  clock = std::make_unique<oru::os::ScopedManualClock>(start, 1'700'000'000'000ull);
  MakeCard();
  ASSERT_EQ(card->Initialize(kGenericMode_Playback, kGenericVideoFormat_720p25, kGenericFrameBufferFormat_YCbCr10bits,
                             true),
            0);
  // From here on only the test moves the clock, while the values taken from the format stay
  // readable.
  card->CloseCard();
  EXPECT_EQ(card->testSamplesPerTof(), 3840);
  EXPECT_DOUBLE_EQ(card->Get1FrameInMs(), 40.0);

  // Timecode 90 minutes and half a second after the card was made.
  const uint64_t due = start + 5400'500'000'000ull;
  ASSERT_LT(clock->now(), due);
  // Advancing by the difference lands exactly on the due time, wherever the clock stands by now.
  clock->advance(due - clock->now());
  unsigned long long systemMs = 0, v2 = 9;
  // The nines make an output that GetLTC leaves untouched show up in the sum checked at the end.
  unsigned v3 = 9;
  unsigned short h = 0, m = 0, s = 0, f = 0;
  unsigned char v8 = 9;
  int v9 = 9, v10 = 9, v11 = 9, v12 = 9;
  // One null output is enough for a refusal, and it comes before anything is written: systemMs
  // stays 0.
  EXPECT_FALSE(card->GetLTC(&systemMs, &v2, &v3, &h, &m, &s, &f, &v8, &v9, &v10, nullptr, &v12));
  EXPECT_EQ(systemMs, 0u);
  ASSERT_TRUE(card->GetLTC(&systemMs, &v2, &v3, &h, &m, &s, &f, &v8, &v9, &v10, &v11, &v12));
  EXPECT_EQ(systemMs, 1'700'000'000'000ull + 5400'500ull);
  EXPECT_EQ(h, 1);
  EXPECT_EQ(m, 30);
  EXPECT_EQ(s, 0);
  // The half second is 12.5 frames at 25 fps, which gives 13.
  EXPECT_EQ(f, 13);
  EXPECT_EQ(v2 + v3 + v8 + v9 + v10 + v11 + v12, 0u);

  // Audio position: 0 at the first reading, then 48 kHz samples, again 0 after a stop.
  long position = -1;
  // The first reading sets the origin, and StopAudio drops it, so the reading after the stop
  // starts from 0 again.
  EXPECT_EQ(card->GetAudioPosition(&position), 0);
  EXPECT_EQ(position, 0);
  clock->advance(1'000'000'000ull);
  card->GetAudioPosition(&position);
  EXPECT_EQ(position, 48000);
  card->StopAudio();
  card->GetAudioPosition(&position);
  EXPECT_EQ(position, 0);

  // The estimate stays right when the clock reads just before the latest top of frame.
  const uint64_t ticks = card->testTofTicks();
  {
    // One millisecond before the latest top of frame: the next is 40 + 1 = 41 ms away. An unsigned
    // "now minus latest" would wrap to a huge number here.
    oru::os::ScopedManualClock before(ticks - 1'000'000ull);
    double ms = 0;
    ASSERT_TRUE(card->GetEstimatedTimeToNextTOF(&ms));
    EXPECT_DOUBLE_EQ(ms, 41.0);
  }
}

}  // namespace
}  // namespace cardtest
