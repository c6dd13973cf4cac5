// The card end to end: the host-playback stream to a real SRT listener (H.264 and AAC
// decoded there), its relaunches, the control server over HTTP while cards come and go,
// and teardown during a start.
#include <atomic>
#include <thread>

#include "CardFixture.h"
#include "Harness.h"
#include "MediaReceiver.h"
#include "TestPorts.h"

namespace cardtest {
namespace {

namespace http = boost::beast::http;
using oru::test::MediaReceiver;

class CardE2E : public CardStreamTest {
 protected:
  void MakePlayingCard(uint32_t w, uint32_t h) {
    MakeCard();
    ASSERT_EQ(card->SetNotificationCallback(sink.get()), 0);
    ASSERT_EQ(InitializeAt(kGenericVideoFormat_720p25), 0);
    MakePool(8, w, h);
    card->Start(0, false);
    ASSERT_TRUE(QueueFrame(*card, *pool));
    ASSERT_TRUE(waitFor([&] { return pool->inFlight() == 0; }, 30s));
  }
  static std::string SrtUrl(int port) { return "srt://127.0.0.1:" + std::to_string(port) + "?streamid=card"; }
};

TEST_F(CardE2E, HostPlaybackReachesAnSrtListenerWithSoundAndRelaunchesOnChanges) {
  const int port = oru::test::freeUdpPort();
  MediaReceiver receiver(MediaReceiver::srtListener(port, true));
  std::string error;
  ASSERT_TRUE(receiver.start(&error)) << error;
  MakePlayingCard(640, 360);
  InstallHostAudio(hostsim::SimAudioCallbacks::Content::kSine);
  card->StartAudio(0);
  auto feeder = std::make_unique<HostFeeder>(*card, *sink, *pool);

  auto info = Info(0, SrtUrl(port), true);
  ASSERT_EQ(card->StartStreamCB(info).code, 200);
  ASSERT_TRUE(receiver.waitForDecoded(25, 10, 30s)) << receiver.error();
  ASSERT_TRUE(waitFor([&] { return receiver.pictures().lumaLevels >= 3; }, 30s)) << receiver.pictures().lumaLevels;
  EXPECT_EQ(receiver.pictures().width, 640);
  EXPECT_EQ(receiver.pictures().height, 360);
  EXPECT_GT(receiver.sound().samples, 0);
  EXPECT_EQ(receiver.callers().connections, 1);

  // A frame-rate change: the stream is relaunched to the same listener.
  auto first = card->testStream(0);
  ASSERT_EQ(InitializeAt(kGenericVideoFormat_720p50), 0);
  ASSERT_TRUE(waitFor([&] { return receiver.callers().connections == 2; }, 30s));
  ASSERT_TRUE(waitFor([&] { return card->testRelaunchIdle() && card->testStream(0) != first; }, 30s));
  // A size change: decoded at the new size.
  // The host's last frame before the change is handed back first, then one frame of the
  // new size, which the card pushes again at every top of frame.
  feeder.reset();
  ASSERT_TRUE(waitFor([&] { return pool->inFlight() == 0; }, 30s));
  pool->resize(480, 270);
  ASSERT_TRUE(QueueFrame(*card, *pool));
  ASSERT_TRUE(waitFor([&] { return receiver.pictures().width == 480 && receiver.pictures().height == 270; }, 30s))
      << receiver.pictures().width << "x" << receiver.pictures().height;
  EXPECT_EQ(receiver.callers().connections, 3);
  EXPECT_TRUE(card->testStream(0)->isRunning());
  EXPECT_EQ(Lines(), (std::vector<std::string>{"START", "START", "START"}));
  ASSERT_EQ(card->StopStreamsCB().code, 200);
  ASSERT_TRUE(waitFor([&] { return receiver.callers().disconnections == 3; }, 30s));
}

// The server answers only once everything it reads exists: requests from before the
// card exists on, through many constructions, get documents (or a refused connection).
TEST_F(CardE2E, TheServerAnswersOnlyFromAFinishedCard) {
  const int base = oru::test::freeTcpPort();
  setenv("ORU_SIM_CONTROL_BASE_PORT", std::to_string(base).c_str(), 1);
  std::atomic<bool> done{false};
  std::atomic<int> answers{0};
  std::atomic<int> bad{0};
  std::thread client([&] {
    const std::string body = R"({"roomId":"r","url":"fake://x","windowId":0})";
    while (!done.load()) {
      for (int i = 0; i < 2; ++i) {
        auto a = i == 0 ? orutest::HttpCall(static_cast<unsigned short>(base), http::verb::get, "/status")
                        : orutest::HttpCall(static_cast<unsigned short>(base), http::verb::post, "/start", body,
                                            {{"Content-Type", "application/json"}});
        if (!a.ok) continue;
        answers.fetch_add(1);
        const int status = static_cast<int>(a.response.result_int());
        if (status < 200 || status >= 600 || a.response.body().empty()) bad.fetch_add(1);
      }
    }
  });
  for (int round = 0; round < 20; ++round) {
    MakeCard();
    ASSERT_TRUE(waitFor([&] { return card->testListeningPort() != 0; }, 30s));
    const int before = answers.load();
    waitFor([&] { return answers.load() > before + 1; }, 2s);
    card.reset();
  }
  done.store(true);
  client.join();
  setenv("ORU_SIM_CONTROL_BASE_PORT", "0", 1);
  EXPECT_GT(answers.load(), 0);
  EXPECT_EQ(bad.load(), 0);
}

// Teardown right after a start was asked for: the pipe ends in STOP whenever START went
// out, the listener sees the caller leave, and the port then refuses connections.
TEST_F(CardE2E, TeardownDuringAStartEndsWithStop) {
  const int port = oru::test::freeUdpPort();
  MediaReceiver receiver(MediaReceiver::srtListener(port, true));
  std::string error;
  ASSERT_TRUE(receiver.start(&error)) << error;
  const std::string body = R"({"roomId":"r","url":")" + SrtUrl(port) + R"(","windowId":0})";
  for (int round = 0; round < 20; ++round) {
    hostsim::ServicePipeReader pipe;
    setenv("ORU_SIM_SERVICE_PIPE", pipe.path().c_str(), 1);
    MakePlayingCard(320, 180);
    ASSERT_TRUE(waitFor([&] { return card->testListeningPort() != 0; }, 30s));
    const unsigned short serverPort = card->testListeningPort();
    std::thread client([&] {
      orutest::HttpCall(serverPort, http::verb::post, "/start", body, {{"Content-Type", "application/json"}});
    });
    waitFor([&] { return !pipe.lines().empty(); }, 2s);
    card.reset();
    client.join();
    if (!pipe.lines().empty()) {
      EXPECT_TRUE(waitFor([&] { return pipe.lines().back() == "STOP"; }, 5s)) << round;
    }
    EXPECT_FALSE(orutest::HttpCall(serverPort, http::verb::get, "/status").ok) << round;
    pool.reset();
  }
  ASSERT_TRUE(waitFor([&] { return receiver.callers().disconnections == receiver.callers().connections; }, 30s));
  EXPECT_GT(receiver.callers().connections, 0);
  setenv("ORU_SIM_SERVICE_PIPE", reader.path().c_str(), 1);
}

}  // namespace
}  // namespace cardtest
