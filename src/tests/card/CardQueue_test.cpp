// The playback queue and the two frame copies: host frames come back once each, oldest
// first, the copies never see a frame the host owns again, and bad frames change nothing.
#include <algorithm>
#include <mutex>
#include <vector>

#include "CardFixture.h"

namespace cardtest {
namespace {

using State = hostsim::SimVideoBuffer::State;

bool TakenThenHandedBackOnce(const std::vector<State>& states) {
  return states.size() == 2 && states[0].state == 2 && states[0].value1 == 0 && states[0].value2 == 0 &&
         states[1].state == 3 && states[1].value1 == 0 && states[1].value2 == 0;
}

class CardQueue : public CardTest {
 protected:
  void SetUp() override {
    MakeCard();
    ASSERT_EQ(card->SetNotificationCallback(sink.get()), 0);
  }
  int Initialize720p25() {
    return card->Initialize(kGenericMode_Playback, kGenericVideoFormat_720p25, kGenericFrameBufferFormat_YCbCr10bits,
                            true);
  }
  // Frames handed to the card, kept with a reference to read their states afterwards.
  hostsim::SimVideoBuffer* QueueKept() {
    hostsim::SimVideoBuffer* buffer = pool->acquire();
    if (!buffer) return nullptr;
    auto* wrapper = new CGenericVideoBuffer;
    wrapper->Attach(buffer);
    EXPECT_TRUE(card->QueueBufferForVideoPlayback(wrapper));
    wrapper->Release();
    kept.push_back(buffer);
    return buffer;
  }
  void TearDown() override {
    card.reset();
    for (auto* b : kept) b->Release();
    kept.clear();
    CardTest::TearDown();
  }
  std::vector<hostsim::SimVideoBuffer*> kept;
  // What a notification hook records (the hook runs until the card is gone).
  std::mutex mutex;
  std::vector<int> order;
};

TEST_F(CardQueue, FramesComeBackOldestFirstOncePerTopOfFrame) {
  MakePool(4, 64, 36);
  sink->setHook([&](uint32_t code) {
    if (code != HWSDK::kNotify_TopOfFrame) return;
    std::lock_guard<std::mutex> lock(mutex);
    for (auto* b : kept)
      if (b->states().size() == 2 && std::find(order.begin(), order.end(), b->index()) == order.end())
        order.push_back(b->index());
  });
  ASSERT_EQ(Initialize720p25(), 0);
  std::vector<int> queued;
  {
    std::lock_guard<std::mutex> lock(mutex);  // the hook reads kept
    for (int i = 0; i < 3; ++i) queued.push_back(QueueKept()->index());
  }
  card->Start(0, false);
  ASSERT_TRUE(waitFor([&] { return pool->inFlight() == 0; }, 10s));
  ASSERT_TRUE(sink->WaitTof(sink->tofCount(), 5000));
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(order, queued);
  }
  for (auto* b : kept) EXPECT_TRUE(TakenThenHandedBackOnce(b->states())) << b->index();
  EXPECT_TRUE(card->testCurrentFrame()->describe().valid);
  EXPECT_EQ(card->testCurrentFrame()->describe().width, 64u);
}

TEST_F(CardQueue, StopKeepsQueuedFramesAndTheQueueCleanHandsThemBack) {
  MakePool(3, 64, 36);
  ASSERT_EQ(Initialize720p25(), 0);
  card->Start(0, false);
  card->Stop();
  QueueKept();
  QueueKept();
  const uint64_t seen = sink->tofCount();
  ASSERT_TRUE(sink->WaitTof(seen + 3, 5000));
  EXPECT_EQ(pool->inFlight(), 2);
  card->LockAndCleanVideoPbQueue();
  EXPECT_EQ(pool->inFlight(), 0);
  for (auto* b : kept) EXPECT_TRUE(TakenThenHandedBackOnce(b->states())) << b->index();
}

TEST_F(CardQueue, FramesQueuedAtTeardownAreHandedBack) {
  MakePool(3, 64, 36);
  ASSERT_EQ(Initialize720p25(), 0);
  card->Start(0, false);
  card->Stop();
  for (int i = 0; i < 3; ++i) QueueKept();
  EXPECT_EQ(pool->inFlight(), 3);
  card.reset();
  EXPECT_EQ(pool->inFlight(), 0);
  for (auto* b : kept) EXPECT_TRUE(TakenThenHandedBackOnce(b->states())) << b->index();
}

// Slow host data near a top of frame: the latest copy is made while the frame is still
// the card's, never from a picture the host already got back (which turns 0xEE).
TEST_F(CardQueue, TheLatestCopyIsMadeBeforeTheFrameCanBeHandedBack) {
  hostsim::SimFramePool::Options options;
  options.slowDataMs = 60;
  options.poisonOnReturn = true;
  MakePool(2, 96, 16, options);
  ASSERT_EQ(Initialize720p25(), 0);
  card->Start(0, false);
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(sink->WaitTof(sink->tofCount(), 5000));
    ASSERT_TRUE(QueueFrame(*card, *pool));
    const auto latest = card->testLatestFrame();
    const uint32_t bytes = latest->describe().byteLength;
    ASSERT_EQ(bytes, hostsim::v210ByteLength(96, 16));
    EXPECT_EQ(std::count(latest->data(), latest->data() + bytes, 0xEE), 0) << i;
  }
  ASSERT_TRUE(waitFor([&] { return pool->inFlight() == 0; }, 10s));
}

TEST_F(CardQueue, ARefusedPictureGivesZerosOfItsLength) {
  hostsim::SimFramePool::Options options;
  options.refuseData = true;
  MakePool(1, 64, 36, options);
  ASSERT_TRUE(QueueFrame(*card, *pool));
  const auto latest = card->testLatestFrame();
  const auto d = latest->describe();
  EXPECT_TRUE(d.valid);
  EXPECT_EQ(d.width, 64u);
  EXPECT_EQ(d.height, 36u);
  EXPECT_EQ(d.byteLength, hostsim::v210ByteLength(64, 36));
  EXPECT_EQ(d.pixelFormat, HWSDK::Video_Format::kPixelFormat_CbYCrY);
  EXPECT_EQ(std::count(latest->data(), latest->data() + d.byteLength, 0), d.byteLength);
  card->LockAndCleanVideoPbQueue();
}

TEST_F(CardQueue, AFrameLargerThanTheCopyChangesNothingAndGoesBack) {
  MakePool(1, 64, 36);
  ASSERT_TRUE(QueueFrame(*card, *pool));
  card->LockAndCleanVideoPbQueue();
  const auto before = card->testLatestFrame()->describe();
  pool->resize(5120, 2880);  // 39,444,480 bytes
  hostsim::SimVideoBuffer* big = QueueKept();
  ASSERT_EQ(big->GetByteLength(), 39444480u);
  const auto after = card->testLatestFrame()->describe();
  EXPECT_TRUE(after.valid);
  EXPECT_EQ(after.width, before.width);
  EXPECT_EQ(after.byteLength, before.byteLength);
  EXPECT_EQ(card->testOversizeFrames(), 1u);
  card->LockAndCleanVideoPbQueue();
  // The pool's one buffer made its second trip.
  const auto states = big->states();
  ASSERT_EQ(states.size(), 4u);
  EXPECT_TRUE(TakenThenHandedBackOnce({states[2], states[3]}));
}

}  // namespace
}  // namespace cardtest
