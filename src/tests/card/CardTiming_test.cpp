// The frame clock in real time, alone on the machine.
#include <algorithm>
#include <vector>

#include "CardFixture.h"

namespace cardtest {
namespace {

class CardTiming : public CardTest {};

TEST_F(CardTiming, TwentyFiveFramesPerSecondForTwoSeconds) {
  MakeCard();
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
}

}  // namespace
}  // namespace cardtest
