// A card made with the host simulator's objects for the control service's tests and
// benchmarks: the desktop is a fake scene (windows 12 and 40 of this process, 5 of another),
// the service pipe is a reader's FIFO, the host plays 720p25 with a sine on two channels and
// requests go over real HTTP through the Beast client.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "CardFixture.h"
#include "oru/desktop/testing/backend_fake.h"
#include "oru/desktop/testing/fake_scene.h"
#include "support/Harness.h"

namespace controltest {

using namespace std::chrono_literals;
using nlohmann::json;
namespace http = orutest::http;

constexpr char kScene[] =
    "window=12:Twelve:App:self:320x240;window=40:Forty:App:self:320x240;window=5:Five:Other:4343:320x240";

class ControlCardTest : public cardtest::CardStreamTest {
 protected:
  // The desktop the card's window listing and window sources see.
  virtual std::shared_ptr<oru::desktop::Backend> makeDesktop() {
    fakeDesktop = std::make_shared<oru::desktop::fake::FakeBackend>(oru::desktop::fake::parseScene(kScene).scene);
    return fakeDesktop;
  }

  // Where the card writes its service lines: the reader's FIFO.
  virtual std::string servicePipePath() { return reader.path(); }

  void SetUp() override {
    oru::desktop::testing::install(makeDesktop());
    cardtest::CardStreamTest::SetUp();
    ASSERT_FALSE(servicePipePath().empty());
    setenv("ORU_SIM_SERVICE_PIPE", servicePipePath().c_str(), 1);
    MakeCard();
    ASSERT_TRUE(orutest::waitFor([&] { return card->testListeningPort() != 0; }, 5000ms));
    port = card->testListeningPort();
  }
  void TearDown() override {
    feeder.reset();
    cardtest::CardStreamTest::TearDown();
    oru::desktop::testing::reset();
  }

  // The host plays 720p25: three frames queued ahead, then one per top of frame.
  void Play(bool feed = true) {
    MakePool(8, 1280, 720);
    ASSERT_EQ(card->SetNotificationCallback(sink.get()), 0);
    ASSERT_EQ(InitializeAt(kGenericVideoFormat_720p25), 0);
    InstallHostAudio(hostsim::SimAudioCallbacks::Content::kSine);
    card->StartAudio(0);
    card->Start(0, false);
    if (feed) Feed();
  }
  void Feed() {
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(cardtest::QueueFrame(*card, *pool));
    feeder = std::make_unique<cardtest::HostFeeder>(*card, *sink, *pool);
  }

  orutest::HttpAnswer get(const std::string& target) { return orutest::HttpCall(port, http::verb::get, target); }
  orutest::HttpAnswer post(const std::string& target, const std::string& body = "") {
    return orutest::HttpCall(port, http::verb::post, target, body, {{"Content-Type", "application/json"}});
  }
  // The answer's code, with the body beside it in the failure text.
  static int code(const orutest::HttpAnswer& a) { return a.ok ? static_cast<int>(a.response.result_int()) : -1; }
  static std::string errorMessage(const orutest::HttpAnswer& a) {
    const json doc = json::parse(a.response.body(), nullptr, false);
    return doc.is_object() && doc.contains("error") ? doc["error"].value("message", "") : "";
  }
  static json body(const orutest::HttpAnswer& a) { return json::parse(a.response.body(), nullptr, false); }
  // The JSON of the statistics page (a <pre> in an HTML page).
  static json statsJson(const orutest::HttpAnswer& a) {
    const std::string& page = a.response.body();
    const auto open = page.find("<pre>");
    const auto close = page.rfind("</pre>");
    if (open == std::string::npos || close == std::string::npos) return json();
    return json::parse(page.substr(open + 5, close - open - 5), nullptr, false);
  }
  // POST "stop" answers 200 and the service hears STOP after it.
  void StopAndHearStop() {
    const std::size_t before = reader.lines().size();
    ASSERT_EQ(code(post("/stop")), 200);
    ASSERT_TRUE(reader.waitForLines(before + 1, 5000ms));
    EXPECT_EQ(reader.lines().back(), "STOP");
  }
  // A stop inside the cool-down is refused.
  void ExpectStopOnCooldown() {
    const auto again = post("/stop");
    EXPECT_EQ(code(again), 500);
    EXPECT_EQ(errorMessage(again), "Could not process Stop request, webserver on cooldown");
  }
  static std::string startBody(int64_t windowId, const std::string& url, const std::string& room, bool audio) {
    return json{{"roomId", room}, {"url", url}, {"windowId", windowId}, {"audioEnabled", audio}}.dump();
  }

  std::shared_ptr<oru::desktop::fake::FakeBackend> fakeDesktop;  // the default desktop
  std::unique_ptr<cardtest::HostFeeder> feeder;
  unsigned short port = 0;
};

}  // namespace controltest
