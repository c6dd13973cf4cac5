// Streams of the card to peers that never answer, as the three streaming protocols meet
// them, over the control service's real HTTP: a stop or the card's destruction answers within
// a generous bound and leaves no control loop or state change behind, where a wait for the
// peer would take minutes or for ever.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "ControlFixture.h"
#include "FreezingRelay.h"
#include "RtmpFixture.h"
#include "RtspRecordServer.h"
#include "SilentPeer.h"
#include "cPipeline.h"
#include "cPipelineReaper.h"

namespace {

using namespace controltest;
using qarn::oru::cPipeline;
using qarn::oru::cPipelineReaper;

struct SilentRow {
  const char* scheme;
  oru::test::SilentPeer::Kind kind;
  const char* rest;  // after the port
};
const SilentRow kSilentRows[] = {
    {"rtmp", oru::test::SilentPeer::Kind::kTcpAcceptsSilently, "/live/key"},
    {"rtmp", oru::test::SilentPeer::Kind::kTcpNeverAccepts, "/live/key"},
    {"rtsp", oru::test::SilentPeer::Kind::kTcpAcceptsSilently, "/live"},
    {"rtsp", oru::test::SilentPeer::Kind::kTcpNeverAccepts, "/live"},
    {"srt", oru::test::SilentPeer::Kind::kUdpDropsAll, "?streamid=quiet"},
};
constexpr auto kStopBound = 15000ms;

class ControlSilentPeers : public ControlCardTest {
 protected:
  std::string rowName(const SilentRow& row) {
    return std::string(row.scheme) + " / " + oru::test::SilentPeer::name(row.kind);
  }
  // Starts the host's playback with audio towards `peer` and waits until the stream (after the
  // relaunch the host's first frames bring) is waiting on it.
  void StartTowards(const SilentRow& row, oru::test::SilentPeer& peer) {
    std::string error;
    ASSERT_TRUE(peer.start(&error)) << error;
    const std::string url = std::string(row.scheme) + "://127.0.0.1:" + std::to_string(peer.port()) + row.rest;
    const std::size_t lines = reader.lines().size();
    const auto t0 = orutest::Clock::now();
    ASSERT_EQ(code(post("/start", startBody(0, url, "quiet", true))), 200);
    std::printf("%s: start answered in %lld ms\n", rowName(row).c_str(), msSince(t0));
    ASSERT_TRUE(reader.waitForLines(lines + 1, 5000ms));
    ASSERT_TRUE(orutest::waitFor([&] { return card->testRelaunchIdle() && peer.contacts() >= 1; }, 10000ms))
        << peer.contacts();
  }
  // The host-playback stream's status on the control interface.
  std::string streamStatus() {
    const json list = body(get("/status?windowId=0"));
    return list.is_array() && list.size() == 1 ? list[0].value("status", "") : "";
  }
  static long long msSince(orutest::Clock::time_point t0) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(orutest::Clock::now() - t0).count();
  }
  // No control loop beyond the `loops` that ran before, and no change left to the reaper (one
  // handed over at the stop deadline has its own time-out to run).
  static bool NothingLeft(int loops) {
    return orutest::waitFor(
        [&] {
          return cPipeline::liveControlLoopCount() == loops && cPipelineReaper::pendingCount() == 0 &&
                 !cPipelineReaper::isRunning();
        },
        10000ms);
  }
};

// Stopped while the sink waits on the peer, and again once the sink gave up on it (its own
// time-out): the stop route answers 200, the service hears STOP and the stream is stopped.
TEST_F(ControlSilentPeers, StopAnswers) {
  Play();
  const int loops = cPipeline::liveControlLoopCount();  // the local audio pipeline's
  for (const SilentRow& row : kSilentRows) {
    for (const bool gaveUp : {false, true}) {
      SCOPED_TRACE(rowName(row) + (gaveUp ? ", after the sink gave up" : ", while the sink waits"));
      oru::test::SilentPeer peer(row.kind);
      StartTowards(row, peer);
      if (gaveUp) {
        const auto waited = orutest::Clock::now();
        ASSERT_TRUE(orutest::waitFor([&] { return streamStatus() == "error"; }, 20000ms)) << streamStatus();
        std::printf("%s: the sink gave up after %lld ms\n", rowName(row).c_str(), msSince(waited));
      }
      const std::size_t lines = reader.lines().size();
      const auto t0 = orutest::Clock::now();
      const auto stopped = post("/stop");
      const long long took = msSince(t0);
      std::printf("%s%s: stop answered in %lld ms\n", rowName(row).c_str(), gaveUp ? " (after the sink gave up)" : "",
                  took);
      ASSERT_TRUE(stopped.ok) << stopped.error;
      EXPECT_EQ(code(stopped), 200) << stopped.response.body();
      EXPECT_LT(took, kStopBound.count());
      ASSERT_TRUE(reader.waitForLines(lines + 1, 5000ms));
      EXPECT_EQ(reader.lines().back(), "STOP");
      EXPECT_FALSE(card->testStream(0)->isRunning());
      EXPECT_FALSE(card->testStreamsActive());
      EXPECT_TRUE(NothingLeft(loops));
      ASSERT_TRUE(orutest::waitFor([&] { return !card->testCooldownActive(); }, 10000ms));
    }
  }
}

// The card destroyed while its stream waits on the peer: the destruction returns, its final
// stop is heard, and no control loop is left.
TEST_F(ControlSilentPeers, DestructionReturns) {
  for (const SilentRow& row : kSilentRows) {
    SCOPED_TRACE(rowName(row));
    if (!card) {
      MakeCard();
      ASSERT_TRUE(orutest::waitFor([&] { return card->testListeningPort() != 0; }, 5000ms));
      port = card->testListeningPort();
    }
    Play();
    oru::test::SilentPeer peer(row.kind);
    StartTowards(row, peer);
    feeder.reset();
    const auto t0 = orutest::Clock::now();
    card.reset();
    const long long took = msSince(t0);
    std::printf("%s: card destroyed in %lld ms\n", rowName(row).c_str(), took);
    EXPECT_LT(took, kStopBound.count());
    ASSERT_FALSE(reader.lines().empty());
    EXPECT_EQ(reader.lines().back(), "STOP");
    EXPECT_TRUE(NothingLeft(0));
  }
}

// A server that was receiving the stream falls silent without closing (its relay stops
// reading and writing): the stop still answers within the bound and leaves nothing running.
TEST_F(ControlSilentPeers, StopAnswersAfterTheServerFellSilent) {
  Play();
  const int loops = cPipeline::liveControlLoopCount();
  oru::test::RtspRecordServer rtsp;
  ASSERT_TRUE(rtsp.start());
  const int rtmpPort = oru::test::rtmpFixturePort();
  ASSERT_GT(rtmpPort, 0);
  const struct {
    const char* name;
    int serverPort;
    std::string rest;
  } rows[] = {
      {"rtsp", rtsp.port(), "/live"},
      {"rtmp", rtmpPort, "/live/" + oru::test::uniqueStreamKey("ControlSilentPeers")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    oru::test::FreezingRelay relay(row.serverPort);
    std::string error;
    ASSERT_TRUE(relay.start(&error)) << error;
    const std::string url = std::string(row.name) + "://127.0.0.1:" + std::to_string(relay.port()) + row.rest;
    ASSERT_EQ(code(post("/start", startBody(0, url, "frozen", true))), 200);
    ASSERT_TRUE(orutest::waitFor([&] { return card->testRelaunchIdle() && streamStatus() == "connected"; }, 20000ms))
        << streamStatus();
    const long long before = relay.bytesUp();
    ASSERT_TRUE(orutest::waitFor([&] { return relay.bytesUp() > before + 100000; }, 10000ms));
    relay.freeze();
    const auto frozen = orutest::Clock::now();
    // The sink backs up: what it wrote waits in the kernel, which the server no longer takes.
    ASSERT_TRUE(orutest::waitFor([&] { return relay.clientBacklog() > 48 * 1024; }, 30000ms))
        << relay.clientBacklog();
    std::printf("%s: %lld bytes backed up %lld ms after the server fell silent; status \"%s\"\n", row.name,
                relay.clientBacklog(), msSince(frozen), streamStatus().c_str());
    const auto t0 = orutest::Clock::now();
    const auto stopped = post("/stop");
    const long long took = msSince(t0);
    std::printf("%s: stop answered in %lld ms\n", row.name, took);
    ASSERT_TRUE(stopped.ok) << stopped.error;
    EXPECT_EQ(code(stopped), 200) << stopped.response.body();
    EXPECT_LT(took, kStopBound.count());
    EXPECT_FALSE(card->testStream(0)->isRunning());
    EXPECT_TRUE(NothingLeft(loops));
    std::printf("%s: nothing left %lld ms after the stop began\n", row.name, msSince(t0));
    ASSERT_TRUE(orutest::waitFor([&] { return !card->testCooldownActive(); }, 10000ms));
  }
}

}  // namespace
