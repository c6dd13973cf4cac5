// The control service end to end over real HTTP: streams go to a real SRT listener, and
// every start and stop is seen on the service pipe.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ControlFixture.h"
#include "JpegCheck.h"
#include "MediaReceiver.h"
#include "TestPorts.h"

namespace {

using namespace controltest;
using qarn::oru::testsupport::decodeBase64Jpeg;

using ControlE2E = ControlCardTest;

// Configuration, start of the host's playback to an SRT listener with audio, statuses,
// statistics, the stream list's preview, stop and the refused second stop.
TEST_F(ControlE2E, PlaybackStreamsToSrt) {
  Play();
  auto version = get("/apiVersion");
  ASSERT_EQ(code(version), 200);
  EXPECT_EQ(version.response.body(), "\"1.3.0\"");
  auto information = get("/pluginInformation");
  ASSERT_EQ(code(information), 200);
  EXPECT_EQ(body(information), (json{{"version", "26.2.1"},
                                     {"id", "Avid"},
                                     {"runner", "Avid Media Composer"},
                                     {"description", "Velmora Transmitter Plugin for Avid Media Composer"},
                                     {"requirements", "Avid Media Composer 2021+"}}));

  ASSERT_EQ(code(post("/avConfig", R"({"audio":{"codec":"opus","bandwidth":"auto","frameSize":20,"bitrateKbps":64},)"
                                   R"("video":{"bitrateKbps":2000,"framerate":"25/1",)"
                                   R"("width":640,"height":360}})")),
            200);
  const int srtPort = oru::test::freeUdpPort();
  ASSERT_GT(srtPort, 0);
  oru::test::MediaReceiver receiver(oru::test::MediaReceiver::srtListener(srtPort, true));
  std::string error;
  ASSERT_TRUE(receiver.start(&error)) << error;
  const std::string url = "srt://127.0.0.1:" + std::to_string(srtPort) + "?streamid=r1";
  auto started = post("/start", startBody(0, url, "r1", true));
  ASSERT_EQ(code(started), 200) << started.response.body();
  ASSERT_TRUE(reader.waitForLines(1, 5000ms));
  EXPECT_EQ(reader.lines()[0], "START");

  ASSERT_TRUE(receiver.waitForDecoded(100, 1, 15000ms)) << receiver.error();
  EXPECT_NE(receiver.video().encodedCaps.find("video/x-h264"), std::string::npos);
  EXPECT_EQ(receiver.pictures().width, 640);
  EXPECT_EQ(receiver.pictures().height, 360);
  EXPECT_NE(receiver.audio().encodedCaps.find("audio/x-opus"), std::string::npos) << receiver.audio().encodedCaps;
  EXPECT_GT(receiver.audio().decodedBuffers, 0);

  ASSERT_TRUE(orutest::waitFor(
      [&] {
        const json s = body(get("/status"));
        return s.is_array() && s.size() == 1 && s[0].value("outputBitrateKbps", -1) > 0;
      },
      10000ms));
  const json status = body(get("/status"));
  EXPECT_EQ(status[0]["windowId"], 0);
  EXPECT_EQ(status[0]["roomId"], "r1");
  EXPECT_EQ(status[0]["url"], url);
  EXPECT_EQ(status[0]["audioEnabled"], true);
  const std::string state = status[0]["status"];
  EXPECT_TRUE(state == "connected" || state == "warning") << state;

  auto stats1 = get("/stats");
  ASSERT_EQ(code(stats1), 200);
  EXPECT_EQ(stats1.header(http::field::content_type), "text/html");
  std::this_thread::sleep_for(2s);  // the rates are counts over time
  const json first = statsJson(stats1);
  const json second = statsJson(get("/stats"));
  ASSERT_TRUE(first.is_array() && !first.empty());
  ASSERT_TRUE(second.is_array() && !second.empty());
  EXPECT_EQ(second[0]["pluginConfig"]["roomId"], "r1");
  EXPECT_EQ(second[0]["pluginConfig"]["url"], url);
  EXPECT_EQ(second[0]["pluginConfig"]["protocol"], "srt");
  EXPECT_EQ(second[0]["pluginConfig"]["bitrateKbps"], 2000);
  EXPECT_EQ(second[0]["pluginConfig"]["framerateNum"], 25);
  EXPECT_GT(second[0]["hardware"]["numberOfLogicalCores"].get<int>(), 0);
  EXPECT_GT(std::stoll(second[0]["rate"]["video"]["in"].get<std::string>()),
            std::stoll(first[0]["rate"]["video"]["in"].get<std::string>()));
  EXPECT_GT(std::stoll(second[0]["rate"]["video"]["out"].get<std::string>()),
            std::stoll(first[0]["rate"]["video"]["out"].get<std::string>()));

  const json list = body(get("/streamInformations?windowId=0"));
  ASSERT_TRUE(list.is_array() && list.size() == 1) << list.dump().substr(0, 200);
  EXPECT_EQ(list[0]["label"], "Playback");
  EXPECT_EQ(list[0]["roomId"], "r1");
  const auto jpeg = decodeBase64Jpeg(list[0]["image"].get<std::string>());
  EXPECT_TRUE(jpeg.isJpeg());
  EXPECT_EQ(jpeg.width, 1280);
  EXPECT_EQ(jpeg.height, 720);

  StopAndHearStop();
  const std::size_t afterStop = reader.lines().size();
  ExpectStopOnCooldown();
  EXPECT_TRUE(orutest::waitFor([&] { return receiver.callers().disconnections >= 1; }, 10000ms));
  const auto callers = receiver.callers();
  ASSERT_FALSE(callers.streamIds.empty());  // a relaunch of the stream calls again
  for (const auto& id : callers.streamIds) EXPECT_EQ(id, "r1");
  EXPECT_EQ(reader.lines().size(), afterStop);
}

// Each refusal with its text, and nothing written to the pipe for the refused starts.
TEST_F(ControlE2E, RefusalsOverHttp) {
  Play(false);
  // The clock's first top of frame takes up the host's rate and asks for a relaunch; it is
  // over before the first start, so no relaunch of the streams below races the counts.
  ASSERT_TRUE(orutest::waitFor([&] { return card->testFrameIndex() >= 2 && card->testRelaunchIdle(); }, 5000ms));
  auto stop = post("/stop");
  EXPECT_EQ(code(stop), 500);
  EXPECT_EQ(errorMessage(stop), "Could not stop streaming as no stream is currently active");
  auto noFrame = post("/start", startBody(0, "fake://x", "a", false));
  EXPECT_EQ(code(noFrame), 500);
  EXPECT_EQ(errorMessage(noFrame), "Could not stop start stream");
  ASSERT_TRUE(reader.waitForLines(1, 5000ms));

  Feed();
  ASSERT_EQ(code(post("/start", startBody(0, "fake://x", "a", false))), 200);
  ASSERT_TRUE(reader.waitForLines(2, 5000ms));
  // A relaunch of the new stream (the host's first frames) goes through the start
  // operation and writes its own line; the refusals below must add none.
  ASSERT_TRUE(orutest::waitFor([&] { return card->testRelaunchIdle(); }, 5000ms));
  const std::size_t launched = reader.lines().size();
  auto twice = post("/start", startBody(0, "fake://y", "b", false));
  EXPECT_EQ(code(twice), 500);
  EXPECT_EQ(errorMessage(twice), "Stream already running, stop it first");
  const uint64_t grabbers = fakeDesktop->counters().openGrabber;
  for (const int64_t id : {int64_t{999999}, int64_t{-1}, int64_t{4294967301LL}}) {
    SCOPED_TRACE(id);
    auto refused = post("/start", startBody(id, "fake://z", "c", false));
    EXPECT_EQ(code(refused), 404);
    EXPECT_EQ(errorMessage(refused), "Window with this ID unavailable to be started or not found");
  }
  EXPECT_EQ(fakeDesktop->counters().openGrabber, grabbers);  // window 5 was not captured
  const json placeholder = body(get("/status?windowId=999999"));
  ASSERT_TRUE(placeholder.is_array() && placeholder.size() == 1);
  EXPECT_EQ(placeholder[0]["status"], "error");
  EXPECT_EQ(placeholder[0]["outputBitrateKbps"], -1);

  const struct {
    const char* target;
    const char* message;
  } lists[] = {{"/streamInformations?windowId=7", "a stream with given windowId was not found"},
               {"/status?windowId=7", "One or more stream with given ID was not found"},
               {"/previews?windowId=999999", "Specified window ID not available"}};
  for (const auto& l : lists) {
    SCOPED_TRACE(l.target);
    auto a = get(l.target);
    EXPECT_EQ(code(a), 404);
    EXPECT_EQ(errorMessage(a), l.message);
  }
  EXPECT_FALSE(card->testStream(7));

  EXPECT_EQ(reader.lines().size(), launched);
  for (const auto& line : reader.lines()) EXPECT_EQ(line, "START");
  StopAndHearStop();
  ExpectStopOnCooldown();
}

// The unfiltered listing: the host's playback and this process's windows, labelled; a
// filtered one takes the labels it gave.
TEST_F(ControlE2E, PreviewsOfPlaybackAndWindows) {
  Play();
  const json all = body(get("/previews"));
  ASSERT_TRUE(all.is_array());
  ASSERT_EQ(all.size(), 3u) << all.dump().substr(0, 300);
  const int64_t ids[] = {0, 12, 40};
  const char* labels[] = {"Playback", "Fullscreen (Avid Media Composer)", "Input #3"};
  const int widths[] = {1280, 320, 320};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(ids[i]);
    EXPECT_EQ(all[i]["windowId"], ids[i]);
    EXPECT_EQ(all[i]["label"], labels[i]);
    const auto jpeg = decodeBase64Jpeg(all[i]["image"].get<std::string>());
    EXPECT_TRUE(jpeg.isJpeg());
    EXPECT_EQ(jpeg.width, widths[i]);
  }
  const json some = body(get("/previews?windowId=40&windowId=0"));
  ASSERT_TRUE(some.is_array());
  ASSERT_EQ(some.size(), 2u);
  EXPECT_EQ(some[0]["windowId"], 0);
  EXPECT_EQ(some[0]["label"], "Playback");
  EXPECT_EQ(some[1]["windowId"], 40);
  EXPECT_EQ(some[1]["label"], "Input #3");
}

// A service pipe nobody reads (a FIFO without a reader, or no file at all): every start
// and stop still answers within the client's bound, and no file is made.
class ControlUnreadPipe : public ControlCardTest {
 protected:
  virtual bool withFifo() const = 0;
  std::string servicePipePath() override {
    char pattern[] = "/tmp/control_pipe_XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) return "";
    folder = made;
    const std::string path = folder + (withFifo() ? "/fifo" : "/missing");
    if (withFifo() && mkfifo(path.c_str(), 0600) != 0) return "";
    return path;
  }
  void TearDown() override {
    ControlCardTest::TearDown();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  void StartsAndStopsAnswer() {
    Play();
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      const auto started = post("/start", startBody(0, "fake://unread", "u", false));
      ASSERT_TRUE(started.ok) << started.error;
      EXPECT_EQ(code(started), 200);
      const auto stopped = post("/stop");
      ASSERT_TRUE(stopped.ok) << stopped.error;
      EXPECT_EQ(code(stopped), 200);
      ASSERT_TRUE(orutest::waitFor([&] { return !card->testCooldownActive(); }, 10000ms));
    }
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    EXPECT_EQ(names, withFifo() ? std::vector<std::string>{"fifo"} : std::vector<std::string>{});
  }

  std::string folder;
};

class ControlFifoWithoutReader : public ControlUnreadPipe {
  bool withFifo() const override { return true; }
};
class ControlMissingPipe : public ControlUnreadPipe {
  bool withFifo() const override { return false; }
};

TEST_F(ControlFifoWithoutReader, StartsAndStopsAnswer) { StartsAndStopsAnswer(); }
TEST_F(ControlMissingPipe, StartsAndStopsAnswer) { StartsAndStopsAnswer(); }

// The card's destruction while a preview holds the operations: it waits for the preview,
// the service hears STOP last, and the port is closed after it.
TEST_F(ControlE2E, DestructionBesideALongPreview) {
  const int srtPort = oru::test::freeUdpPort();
  ASSERT_GT(srtPort, 0);
  oru::test::MediaReceiver receiver(oru::test::MediaReceiver::srtListener(srtPort, true));
  ASSERT_TRUE(receiver.start());
  const std::string url = "srt://127.0.0.1:" + std::to_string(srtPort) + "?streamid=e4";
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    if (round > 0) {
      MakeCard();
      ASSERT_TRUE(orutest::waitFor([&] { return card->testListeningPort() != 0; }, 5000ms));
      port = card->testListeningPort();
    }
    Play();
    ASSERT_EQ(code(post("/start", startBody(0, url, "e4", false))), 200);
    std::atomic<bool> entered{false};
    std::atomic<bool> destroying{false};
    card->testSetPreviewWorkerHook([&] {
      entered = true;
      if (orutest::waitFor([&] { return destroying.load(); }, 10000ms)) std::this_thread::sleep_for(500ms);
    });
    orutest::HttpAnswer preview;
    std::thread client([&] { preview = get("/previews?windowId=0"); });
    ASSERT_TRUE(orutest::waitFor([&] { return entered.load(); }, 10000ms));
    feeder.reset();
    const auto begun = orutest::Clock::now();
    std::thread destroyer([&] {
      destroying = true;
      card.reset();
    });
    destroyer.join();
    client.join();
    EXPECT_GE(orutest::Clock::now() - begun, 500ms);  // it waited for the preview
    ASSERT_FALSE(reader.lines().empty());
    EXPECT_EQ(reader.lines().back(), "STOP");
    EXPECT_EQ(orutest::RawCall(port, "GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").close,
              orutest::RawAnswer::Close::kConnectFailed);
  }
}

}  // namespace
