// The frame clock in real time, alone on the machine.
#include <algorithm>
#include <vector>

#include "CardFixture.h"
#include "MediaReceiver.h"
#include "TestPorts.h"

namespace cardtest {
namespace {

class CardTiming : public CardTest {};

TEST_F(CardTiming, TwentyFiveFramesPerSecondForTwoSeconds) {
  MakeCard();
  card->SetPassTimingRecord(true);
  ASSERT_EQ(card->SetNotificationCallback(sink.get()), 0);
  ASSERT_EQ(card->Initialize(kGenericMode_Playback, kGenericVideoFormat_720p25, kGenericFrameBufferFormat_YCbCr10bits,
                             true),
            0);
  ASSERT_TRUE(sink->WaitTof(0, 5000));
  const uint64_t first = sink->tops().front().arrivalNs;
  ASSERT_TRUE(waitFor([&] { return sink->tops().back().arrivalNs - first >= 2'000'000'000ull; }, 10s));
  card->CloseCard();
  std::vector<uint64_t> gaps;
  uint64_t inTwoSeconds = 0;
  const auto tops = sink->tops();
  for (size_t i = 0; i < tops.size(); ++i) {
    if (tops[i].arrivalNs - first < 2'000'000'000ull) ++inTwoSeconds;
    if (i) gaps.push_back(tops[i].arrivalNs - tops[i - 1].arrivalNs);
  }
  EXPECT_NEAR(static_cast<double>(inTwoSeconds), 50.0, 5.0);
  std::sort(gaps.begin(), gaps.end());
  EXPECT_NEAR(static_cast<double>(gaps[gaps.size() / 2]) / 1e6, 40.0, 1.0);
  EXPECT_LE(gaps.back(), 60'000'000ull);
  // The pass record: each top of frame signalled at or after its due time, 40 ms apart.
  const auto passes = card->TakePassTimings();
  ASSERT_GE(passes.size(), 45u);
  for (size_t i = 0; i < passes.size(); ++i) {
    EXPECT_GE(passes[i].signalNs, passes[i].targetNs) << i;
    if (i) {
      EXPECT_EQ(passes[i].targetNs - passes[i - 1].targetNs, 40'000'000ull) << i;
    }
  }
  EXPECT_TRUE(card->TakePassTimings().empty());
}

class CardTimingStreams : public CardStreamTest {};

// A window stream carries the audio while the host-playback stream is idle: the pull
// keeps the pace of real time, and local playback gets every block.
TEST_F(CardTimingStreams, AWindowStreamWithAudioPullsInRealTime) {
  MakeCard();
  ASSERT_EQ(card->SetNotificationCallback(sink.get()), 0);
  ASSERT_EQ(InitializeAt(kGenericVideoFormat_720p25), 0);
  card->Start(0, false);
  InstallHostAudio();
  auto info = Info(42, "fake://x", true);
  ASSERT_EQ(card->StartStreamCB(info).code, 200);
  ASSERT_EQ(card->testAudioStream(), card->testStream(42));
  AppSrcProbe local(card->testLocalAudioPipeline()->getAudioAppSrc());
  card->StartAudio(0);
  ASSERT_TRUE(waitFor([&] { return relay->pulls() >= 2; }, 5s));
  const uint64_t samples0 = callbacks->samplesDelivered();
  const uint64_t pulls0 = relay->pulls();
  const int local0 = local.buffers();
  const uint64_t tops0 = sink->tofCount();
  const uint64_t ns0 = sink->tops().back().arrivalNs;
  ASSERT_TRUE(sink->WaitTof(tops0 + 74, 10000));  // 3 s of tops of frame
  const uint64_t samples = callbacks->samplesDelivered() - samples0;
  const uint64_t pulls = relay->pulls() - pulls0;
  const int localBlocks = local.buffers() - local0;
  const double seconds = static_cast<double>(sink->tops()[tops0 + 74].arrivalNs - ns0) / 1e9;
  EXPECT_NEAR(seconds, 3.0, 0.1);
  EXPECT_NEAR(static_cast<double>(samples), 48000.0 * seconds, 7680.0);
  EXPECT_NEAR(static_cast<double>(localBlocks), static_cast<double>(pulls), 2.0);
}

// Relaunches run beside the frame clock: tops of frame keep their period through a
// frame-rate change and a size change of a stream to a real listener.
TEST_F(CardTimingStreams, RelaunchesDoNotDelayTheFrameClock) {
  const int port = oru::test::freeUdpPort();
  oru::test::MediaReceiver receiver(oru::test::MediaReceiver::srtListener(port, true));
  std::string error;
  ASSERT_TRUE(receiver.start(&error)) << error;
  MakeCard();
  ASSERT_EQ(card->SetNotificationCallback(sink.get()), 0);
  ASSERT_EQ(InitializeAt(kGenericVideoFormat_720p25), 0);
  MakePool(8, 640, 360);
  card->Start(0, false);
  auto feeder = std::make_unique<HostFeeder>(*card, *sink, *pool);
  ASSERT_TRUE(waitFor([&] { return feeder->queued() >= 2; }, 10s));
  auto info = Info(0, "srt://127.0.0.1:" + std::to_string(port) + "?streamid=card");
  ASSERT_EQ(card->StartStreamCB(info).code, 200);
  ASSERT_TRUE(receiver.waitForDecoded(10, 0, 20s)) << receiver.error();

  const size_t from = sink->tops().size();
  ASSERT_EQ(InitializeAt(kGenericVideoFormat_720p50), 0);
  ASSERT_TRUE(waitFor([&] { return receiver.callers().connections == 2 && card->testRelaunchIdle(); }, 20s));
  const size_t rateChanged = sink->tops().size();
  feeder.reset();
  ASSERT_TRUE(waitFor([&] { return pool->inFlight() == 0; }, 10s));
  pool->resize(480, 270);
  ASSERT_TRUE(QueueFrame(*card, *pool));
  ASSERT_TRUE(waitFor([&] { return receiver.callers().connections == 3 && card->testRelaunchIdle(); }, 20s));
  ASSERT_TRUE(sink->WaitTof(sink->tofCount() + 5, 5000));
  const auto tops = sink->tops();
  // No period stalls past one and a half of the slower rate; once at 50 fps, none past
  // one and a half of the faster one.
  for (size_t i = from + 1; i < tops.size(); ++i) {
    const uint64_t gap = tops[i].arrivalNs - tops[i - 1].arrivalNs;
    EXPECT_LT(gap, 60'000'000ull) << i;
    if (i > rateChanged) {
      EXPECT_LT(gap, 30000000ull) << i;
    }
  }
  EXPECT_EQ(card->GetUnderrunFrameCount(), 0u);
}

}  // namespace
}  // namespace cardtest
