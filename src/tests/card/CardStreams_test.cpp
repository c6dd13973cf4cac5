// Streams on real pipelines to discarding destinations: launch, replacement, relaunch,
// the control operations' checks, the cool-down, the service pipe and the audio pushes.
#include <condition_variable>
#include <functional>
#include <mutex>

#include "CardFixture.h"

namespace cardtest {
namespace {

// Shared ground for the stream tests. MakeStreamingCard leaves a card that is configured and
// started but has seen no frame, and OneFrame adds the frame that host playback (window id 0)
// needs before it can start.
class CardStreams : public CardStreamTest {
 protected:
  // The frames are 320x180 although the format is 720p, so a test can tell whether a stream took
  // its size from the queued frame or from the configured format.
  void MakeStreamingCard(GenericVideoFormat format = kGenericVideoFormat_720p25) {
    MakeCard();
    ASSERT_EQ(card->SetNotificationCallback(sink.get()), 0);
    ASSERT_EQ(InitializeAt(format), 0);
    MakePool(8, 320, 180);
    card->Start(0, false);
  }
  // One frame through a top of frame, so that the latest copy is valid.
  void OneFrame() {
    ASSERT_TRUE(QueueFrame(*card, *pool));
    // Nothing in flight means the card has handed the frame back to the pool.
    ASSERT_TRUE(waitFor([&] { return pool->inFlight() == 0; }, 10s));
  }
};

TEST_F(CardStreams, TheServerStartsOnceAndAnswersOnItsPort) {
  MakeCard();
  // The port reads 0 until the server listens, which can be some time after the card is made.
  ASSERT_TRUE(waitFor([&] { return card->testListeningPort() != 0; }, 10s));
  const unsigned short port = card->testListeningPort();
  EXPECT_FALSE(card->InitializeWebSrv());
  EXPECT_EQ(card->testListeningPort(), port);
}

TEST_F(CardStreams, HostPlaybackStartsAfterAFrameOnceAndStops) {
  MakeStreamingCard();
  // Before any frame: refused, START written all the same, the idle stream stays.
  Error e = card->StartStreamCB(*std::make_unique<OruStreamInformationWithId>(Info(0, "fake://x")));
  EXPECT_EQ(e.code, 500);
  EXPECT_EQ(e.message, "Could not stop start stream");
  ASSERT_TRUE(reader.waitForLines(1, 5s));
  EXPECT_FALSE(card->testStream(0)->isRunning());
  // The room is still the idle stream's own, so the refused request left no trace in it.
  EXPECT_EQ(card->testStream(0)->getStreamInformation().roomId, "0");
  EXPECT_FALSE(card->testStreamsActive());

  OneFrame();
  auto info = Info(0, "fake://x");
  e = card->StartStreamCB(info);
  EXPECT_EQ(e.code, 200) << e.message;
  auto stream = card->testStream(0);
  ASSERT_TRUE(stream && stream->isRunning());
  // 320 is the width of the queued frame; the 720p format would have given 1280.
  EXPECT_EQ(stream->getWidth(), 320u);
  EXPECT_EQ(stream->getFrameBytes(), static_cast<int32_t>(hostsim::v210ByteLength(320, 180)));
  EXPECT_GT(card->testLastStreamStartMs(), 0u);
  e = card->StartStreamCB(info);
  EXPECT_EQ(e.code, 500);
  EXPECT_EQ(e.message, "Stream already running, stop it first");

  // Frames reach the app source, frame-sized, about one per top of frame.
  {
    // Feeder and probe live in a block of their own, so both are gone before the stop below.
    HostFeeder feeder(*card, *sink, *pool);
    AppSrcProbe probe(stream->getVideoAppSrc());
    ASSERT_TRUE(waitFor([&] { return probe.buffers() >= 10; }, 10s));
    EXPECT_EQ(probe.lastSize(), hostsim::v210ByteLength(320, 180));
  }

  e = card->StopStreamsCB();
  EXPECT_EQ(e.code, 200) << e.message;
  EXPECT_FALSE(stream->isRunning());
  EXPECT_EQ(stream->getStreamInformation().url, "");
  // Three lines for four requests: the refused first start and the successful one each wrote
  // START, the start on a running stream wrote nothing, and the stop wrote STOP.
  ASSERT_TRUE(reader.waitForLines(3, 5s));
  EXPECT_EQ(Lines(), (std::vector<std::string>{"START", "START", "STOP"}));
}

TEST_F(CardStreams, AnUnavailableWindowGetsAnErrorPlaceholderAndNoStart) {
  MakeCard();
  auto info = Info(999999, "fake://x");
  Error e = card->StartStreamCB(info);
  EXPECT_EQ(e.code, 404);
  EXPECT_EQ(e.message, "Window with this ID unavailable to be started or not found");
  auto placeholder = card->testStream(999999);
  ASSERT_TRUE(placeholder);
  // The placeholder counts as running, which makes the streams active and gives the later stop
  // something to stop, hence its 200.
  EXPECT_TRUE(placeholder->isRunning());
  EXPECT_EQ(placeholder->getStatus().status, "error");
  EXPECT_EQ(placeholder->getStatus().outputBitrateKbps, -1);
  EXPECT_TRUE(card->testStreamsActive());
  // 4294967296 is 2 to the power of 32: cut to 32 bits it would become 0, the id of the host's
  // playback, so the id has to be checked at its full width.
  for (int64_t id : {int64_t{-1}, int64_t{4294967296}}) {
    auto other = Info(id, "fake://x");
    EXPECT_EQ(card->StartStreamCB(other).code, 404) << id;
  }
  e = card->StopStreamsCB();
  EXPECT_EQ(e.code, 200);
  EXPECT_EQ(placeholder->getStatus().status, "not-started");
  ASSERT_TRUE(reader.waitForLines(1, 5s));
  // None of the three refused starts reached the pipe, unlike the host playback's refusal for want
  // of a frame, which does write START.
  EXPECT_EQ(Lines(), (std::vector<std::string>{"STOP"}));
}

// Without a frame rate the cool-down never runs down.
TEST_F(CardStreams, TheCooldownWithoutAFrameRateHolds) {
  // InitializeAt is left out on purpose: without it the card has no frame rate to count the
  // cool-down with.
  MakeCard();
  auto info = Info(999999, "fake://x");
  card->StartStreamCB(info);
  EXPECT_EQ(card->StopStreamsCB().code, 200);
  // Puts a placeholder up again, so that the next stop is refused for the cool-down and not
  // because no stream is active.
  card->StartStreamCB(info);
  Error e = card->StopStreamsCB();
  EXPECT_EQ(e.code, 500);
  EXPECT_EQ(e.message, "Could not process Stop request, webserver on cooldown");
  const auto until = std::chrono::steady_clock::now() + 2500ms;
  // The wait is meant to time out: the cool-down must still be active after 2.5 seconds.
  ASSERT_FALSE(waitFor([&] { return !card->testCooldownActive(); }, 2500ms));
  EXPECT_GE(std::chrono::steady_clock::now(), until - 50ms);
  EXPECT_EQ(card->StopStreamsCB().code, 500);
}

// The top of frame held inside its notification and let go pass by pass.
TEST_F(CardStreams, TheCooldownRunsOutAfterItsLengthAndOnePass) {
  std::mutex mutex;
  std::condition_variable cv;
  uint64_t arrived = 0;
  uint64_t permits = 0;
  bool open = false;
  // Runs inside the card's notification, so waiting here holds up the pass that sent it. Each held
  // top of frame uses up one permit; once the gate is open, none are needed.
  auto hold = [&](uint32_t code) {
    if (code != HWSDK::kNotify_TopOfFrame) return;
    std::unique_lock<std::mutex> lock(mutex);
    ++arrived;
    cv.notify_all();
    cv.wait(lock, [&] { return open || permits > 0; });
    if (!open) --permits;
  };
  // Lets n held notifications go and returns when the n-th one after them has arrived and is held
  // in turn. With one arrived, release(2) waits for the third, so exactly two passes have been let
  // go and no permit is left over.
  auto release = [&](uint64_t n) {
    std::unique_lock<std::mutex> lock(mutex);
    const uint64_t target = arrived + n;
    permits += n;
    cv.notify_all();
    return cv.wait_for(lock, 10s, [&] { return arrived >= target; });
  };
  auto openGate = [&] {
    {
      std::lock_guard<std::mutex> lock(mutex);
      open = true;
    }
    cv.notify_all();
  };
  MakeCard();
  // The card goes before the gate it may be held at, whatever way the test ends.
  struct CardFirst {
    // A reference to the fixture's own pointer, so the reset below destroys the card itself and
    // leaves the fixture with an empty pointer.
    std::unique_ptr<CVelmoraTransmitterPlugin>& card;
    std::function<void()> open;
    ~CardFirst() {
      // The gate opens first so that a notification held in the hook can return before the card is
      // destroyed. Being declared after the mutex, the condition variable and the hook, this guard
      // is destroyed while they still exist.
      open();
      card.reset();
    }
  } cardFirst{card, openGate};
  // Set before the callback is registered and the card initialized, so that the very first top of
  // frame is already held.
  sink->setHook(hold);
  ASSERT_EQ(card->SetNotificationCallback(sink.get()), 0);
  ASSERT_EQ(InitializeAt(kGenericVideoFormat_720p25), 0);
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return arrived >= 1; }));
  }
  ASSERT_TRUE(release(2));  // past the frame-rate change
  // The length is counted in tops of frame: 50 at 25 fps here, 100 at 50 fps in a later test, two
  // seconds either way.
  EXPECT_EQ(card->testCooldownLength(), 50);
  auto info = Info(999999, "fake://x");
  card->StartStreamCB(info);
  ASSERT_EQ(card->StopStreamsCB().code, 200);
  card->StartStreamCB(info);
  // Fifty passes, the full length, are still one too few.
  ASSERT_TRUE(release(50));
  EXPECT_EQ(card->StopStreamsCB().message, "Could not process Stop request, webserver on cooldown");
  // One further pass is enough, so the stop refused just before must not have started the count
  // again.
  ASSERT_TRUE(release(1));
  EXPECT_EQ(card->StopStreamsCB().code, 200);
}

TEST_F(CardStreams, AWindowStreamStartsBeforeAnyConfiguration) {
  MakeCard();
  auto info = Info(42, "fake://x");
  Error e = card->StartStreamCB(info);
  EXPECT_EQ(e.code, 200) << e.message;
  auto stream = card->testStream(42);
  ASSERT_TRUE(stream && stream->isRunning());
  // With no format set there is no rate to put into the pipeline, and a literal 0/0 must not end
  // up there.
  EXPECT_EQ(stream->getPipelineDescription().find("framerate=0/0"), std::string::npos);
  EXPECT_EQ(card->StopStreamsCB().code, 200);
}

TEST_F(CardStreams, LocalPlaybackWithAudioLeavesTheSharedAudioEncoding) {
  MakeStreamingCard();
  OneFrame();
  auto play = Info(0, "play://x", true);
  ASSERT_EQ(card->StartStreamCB(play).code, 200);
  auto played = card->testStream(0);
  // Local playback carries audio without the AAC encoder, yet is still the card's audio stream
  // until it is stopped.
  EXPECT_EQ(played->getPipelineDescription().find("fdkaacenc"), std::string::npos);
  EXPECT_EQ(card->testAudioStream(), played);
  ASSERT_EQ(card->StopStreamsCB().code, 200);
  EXPECT_EQ(card->testAudioStream(), nullptr);
  ASSERT_TRUE(waitFor([&] { return !card->testCooldownActive(); }, 10s));
  auto next = Info(42, "fake://x", true);
  ASSERT_EQ(card->StartStreamCB(next).code, 200);
  // The encoder is back for the next stream, so local playback did without it for itself only and
  // left the common setting alone.
  EXPECT_NE(card->testStream(42)->getPipelineDescription().find("fdkaacenc"), std::string::npos);
  EXPECT_EQ(card->testAudioStream(), card->testStream(42));
}

TEST_F(CardStreams, RateAndSizeChangesRelaunchTheHostPlayback) {
  MakeStreamingCard();
  OneFrame();
  auto info = Info(0, "fake://x", false, "r1");
  ASSERT_EQ(card->StartStreamCB(info).code, 200);
  // Kept for comparison: a different pointer later shows that the relaunch put a new stream in
  // place instead of changing this one.
  auto first = card->testStream(0);
  ASSERT_TRUE(reader.waitForLines(1, 5s));

  ASSERT_EQ(InitializeAt(kGenericVideoFormat_720p50), 0);
  // Both conditions are needed: the new stream can be in place before the relaunch has finished.
  ASSERT_TRUE(waitFor([&] { return card->testStream(0) != first && card->testRelaunchIdle(); }, 30s));
  auto second = card->testStream(0);
  EXPECT_TRUE(second->isRunning());
  EXPECT_FALSE(first->isRunning());
  EXPECT_EQ(second->getStreamInformation().roomId, "r1");
  EXPECT_EQ(second->getStreamInformation().url, "fake://x");
  // A relaunch writes START again but no STOP, so the rate change makes two lines and the size
  // change below a third.
  ASSERT_TRUE(reader.waitForLines(2, 5s));

  // One frame of the new size, which the card then pushes at every top of frame.
  pool->resize(160, 90);
  ASSERT_TRUE(QueueFrame(*card, *pool));
  ASSERT_TRUE(waitFor([&] { return card->testStream(0)->getWidth() == 160u && card->testRelaunchIdle(); }, 30s));
  EXPECT_TRUE(card->testStream(0)->isRunning());
  EXPECT_EQ(card->testStream(0)->getFrameBytes(), static_cast<int32_t>(hostsim::v210ByteLength(160, 90)));
  EXPECT_EQ(Lines(), (std::vector<std::string>{"START", "START", "START"}));
}

TEST_F(CardStreams, NothingRunningMeansNoRelaunch) {
  MakeStreamingCard();
  ASSERT_EQ(InitializeAt(kGenericVideoFormat_720p50), 0);
  // The length of 100 shows that the card has taken up 50 fps. Checked any earlier, the absence of
  // a relaunch would prove nothing.
  ASSERT_TRUE(waitFor([&] { return card->testCooldownLength() == 100 && card->testRelaunchIdle(); }, 10s));
  EXPECT_TRUE(Lines().empty());
  EXPECT_FALSE(card->testStream(0)->isRunning());
}

// Each stream counts its time stamps from its own start.
TEST_F(CardStreams, AWindowStreamStartingLaterLeavesThePlaybackTimeBase) {
  MakeStreamingCard();
  OneFrame();
  auto playback = Info(0, "fake://x");
  ASSERT_EQ(card->StartStreamCB(playback).code, 200);
  HostFeeder feeder(*card, *sink, *pool);
  AppSrcProbe probe(card->testStream(0)->getVideoAppSrc());
  // One second of time stamps, about 25 frames, puts playback well away from zero, so that a time
  // base restarted by the window stream would show as a step back.
  ASSERT_TRUE(waitFor([&] { return probe.maxPts() >= 1'000'000'000ull; }, 20s))
      << probe.buffers() << " " << probe.maxPts();
  auto window = Info(42, "fake://y");
  ASSERT_EQ(card->StartStreamCB(window).code, 200);
  // Read after the window stream has started; the five further buffers must not fall behind this
  // value.
  const GstClockTime before = probe.maxPts();
  const int seen = probe.buffers();
  ASSERT_TRUE(waitFor([&] { return probe.buffers() >= seen + 5; }, 10s));
  EXPECT_GE(probe.lastPts(), before);
}

TEST_F(CardStreams, TheDefaultAudioEncodingBuildsWithSomeoneElsesGStreamer) {
  MakeStreamingCard();
  OneFrame();
  auto info = Info(0, "fake://x", true);
  ASSERT_EQ(card->StartStreamCB(info).code, 200);
  // No audio configuration is sent, so the encoder found here is the default one.
  EXPECT_NE(card->testStream(0)->getPipelineDescription().find("fdkaacenc"), std::string::npos);
  EXPECT_TRUE(card->testStream(0)->isRunning());
}

TEST_F(CardStreams, ASecondCardAfterTheFirstStillFindsItsElements) {
  // The second round builds a new card in the same process after the first was destroyed, and has
  // to start streams and local audio just as well.
  for (int round = 0; round < 2; ++round) {
    MakeStreamingCard();
    OneFrame();
    auto info = Info(0, "fake://x");
    EXPECT_EQ(card->StartStreamCB(info).code, 200) << round;
    ASSERT_TRUE(card->testLocalAudioPipeline());
    EXPECT_TRUE(card->testLocalAudioPipeline()->isRunning()) << round;
    // The card goes before the pool whose frames it was given.
    card.reset();
    pool.reset();
  }
}

TEST_F(CardStreams, LocalAudioGetsSilenceUntilTheHostStartsItsAudio) {
  MakeStreamingCard();
  auto local = card->testLocalAudioPipeline();
  ASSERT_TRUE(local && local->isRunning());
  AppSrcProbe probe(local->getAudioAppSrc());
  // The host's audio callback is in place from here on, so it is the missing StartAudio, not a
  // missing callback, that keeps the pulls at 0.
  InstallHostAudio();
  ASSERT_TRUE(waitFor([&] { return probe.buffers() >= 3; }, 10s));
  // Silence comes in blocks of full length, 3840 samples each, the same count that a pull asks of
  // the host.
  EXPECT_EQ(probe.lastSize(), 3840u * 2 * 4);
  EXPECT_EQ(relay->pulls(), 0u);
  card->StartAudio(0);
  ASSERT_TRUE(waitFor([&] { return relay->pulls() >= 3; }, 10s));
  EXPECT_EQ(relay->samplesRequested(), relay->pulls() * 3840);
  EXPECT_GT(callbacks->samplesDelivered(), 0u);
  // 3840 samples at 48 kHz last 80 ms, so a block's time stamp is a multiple of 80,000,000 ns.
  EXPECT_EQ(probe.lastPts() % 80'000'000ull, 0u);  // whole blocks of 3840 samples
  card->Stop();
  // Stop ends the host's playback, not the local audio pipeline.
  EXPECT_TRUE(card->testLocalAudioPipeline()->isRunning());
  card->SetAudioCallback(nullptr, nullptr);  // returns once no pull is under way
  const uint64_t pulls = relay->pulls();
  // A block covers two tops of frame at 25 fps, so this wait is long enough for another pull to
  // show up if the callback were still in use.
  ASSERT_TRUE(sink->WaitTof(sink->tofCount() + 2, 5000));
  EXPECT_EQ(relay->pulls(), pulls);
}

}  // namespace
}  // namespace cardtest
