// Every thread of the card at once: two host threads queueing frames and switching
// playback, the server's operations starting and stopping streams, the frame clock at
// 59.94 fps pushing frames and pulling audio.
#include <atomic>
#include <thread>
#include <vector>

#include "CardFixture.h"

namespace cardtest {
namespace {

class CardConcurrency : public CardStreamTest {};

TEST_F(CardConcurrency, HostServerAndFrameClockThreadsTogether) {
  MakeCard();
  ASSERT_EQ(card->SetNotificationCallback(sink.get()), 0);
  ASSERT_EQ(InitializeAt(kGenericVideoFormat_720p59_94), 0);
  MakePool(24, 96, 54);
  InstallHostAudio();
  card->StartAudio(0);
  card->Start(0, false);
  ASSERT_TRUE(QueueFrame(*card, *pool));

  std::atomic<bool> stop{false};
  std::atomic<int> queued{0};
  std::atomic<int> starts{0};
  std::vector<std::thread> threads;
  for (int h = 0; h < 2; ++h) {
    threads.emplace_back([&, h] {
      uint64_t seen = sink->tofCount();
      int n = 0;
      while (!stop.load()) {
        if (!sink->WaitTof(seen, 50)) continue;
        seen = sink->tofCount();
        if (QueueFrame(*card, *pool)) queued.fetch_add(1);
        if (h == 1 && ++n % 40 == 0) {
          card->Stop();
          card->Start(0, false);
        }
      }
    });
  }
  threads.emplace_back([&] {
    int n = 0;
    while (!stop.load()) {
      OruStreamInformationWithId info;
      info.windowId = (n % 3 == 2) ? 999999 : 0;
      info.url = "fake://x";
      info.roomId = "r";
      info.audioEnabled = n % 2 == 0;
      if (card->StartStreamCB(info).code == 200) starts.fetch_add(1);
      waitFor([&] { return stop.load(); }, 300ms);
      card->StopStreamsCB();
      ++n;
    }
  });
  waitFor([&] { return stop.load(); }, 10s);  // the run's length
  stop.store(true);
  for (auto& t : threads) t.join();
  card->LockAndCleanVideoPbQueue();
  EXPECT_GT(queued.load(), 100);
  EXPECT_GT(starts.load(), 0);
  EXPECT_GT(relay->pulls(), 10u);
  EXPECT_GT(sink->tofCount(), 300u);
}

}  // namespace
}  // namespace cardtest
