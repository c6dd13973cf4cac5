// The control operations called directly on a card made with the host simulator's
// objects, with no stream launched: configuration, statuses, lists, previews of desktop
// windows, plug-in information and statistics of the idle card.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ControlFixture.h"
#include "JpegCheck.h"
#include "WaitFor.h"
#include "cCaptureAndStreamingPipeline.h"
#include "cEncodingAudioAacCfg.h"
#include "cEncodingAudioCfg.h"
#include "cEncodingAudioOpusCfg.h"
#include "cEncodingVideoCfg.h"
#include "parser/JsonParser.h"

namespace {

using namespace std::chrono_literals;
using qarn::oru::testsupport::decodeBase64Jpeg;

// Calls the card's callbacks directly, with no HTTP in between. The base SetUp still runs for each
// test, so each begins with a fresh card that is already listening, and settings or streams left
// by one test do not reach the next.
class ControlOps : public controltest::ControlCardTest {
 protected:
  // Text goes through JsonParser first, so keys left out of the body reach the card as the
  // parser's result for them. A parse answer other than 200 is recorded without ending the call;
  // the Error returned is the card's, not the parser's.
  Error configure(std::string body) {
    OruConfig config;
    const Error parsed = JsonParser().ParseTo(body, config);
    EXPECT_EQ(parsed.code, 200) << parsed.message << " for " << body;
    return card->UpdateConfigCB(config);
  }

  // The list goes in holding only window ids and comes back filled by the card. No ids at all asks
  // for the card's own list. The Error is dropped unless the caller passes a place for it.
  std::vector<OruStatus> statuses(std::vector<int64_t> ids, Error* answer = nullptr) {
    std::vector<OruStatus> list;
    for (const int64_t id : ids) {
      OruStatus s;
      s.windowId = id;
      list.push_back(s);
    }
    const Error e = card->GetStatusCB(list);
    if (answer) *answer = e;
    return list;
  }

  Error start(int64_t windowId, const std::string& room) {
    OruStreamInformationWithId info = Info(windowId, "fake://" + room, false, room);
    return card->StartStreamCB(info);
  }
};

// Takes the inside of each JSON object without its braces. An empty argument gives an empty object
// such as "video":{}, which is how a row leaves out all settings of one kind.
std::string configBody(const std::string& audio, const std::string& video) {
  return R"({"audio":{)" + audio + R"(},"video":{)" + video + "}}";
}

// Each row starts from the same configuration (AAC at 128 kbit/s, 4000 kbit/s, 50/1,
// 1280 x 720) and applies its own.
TEST_F(ControlOps, ConfigurationSetsTheSharedSettings) {
  // These values differ from those expected for left-out keys (5000 kbit/s, 30/1, 720 x 480), so a
  // setting that was kept can be told from one that fell back to a default.
  const std::string baseline = configBody(R"("codec":"aac","bandwidth":"","frameSize":20,"bitrateKbps":128)",
                                          R"("bitrateKbps":4000,"framerate":"50/1","width":1280,"height":720)");
  // kKept means the very same settings object as before the row; the other two mean a new object
  // of the named class.
  enum class Audio { kKept, kAac, kOpus };
  struct Row {
    const char* name;
    std::string audio;
    std::string video;
    Audio audioClass;
    unsigned audioBps;
    std::string opusEncoder;  // the new Opus setting's encoder text
    unsigned videoKbps, num, den, width, height;
  };
  // Left-out video keys do not keep the baseline: an empty video object expects 5000 kbit/s at
  // 30/1 and 720 x 480. An explicit bit rate of 0 or a rate of 0/1 does keep it, hence 4000 and
  // 50/1 in that row. Audio goes in as kbit/s and is read back as bit/s, so 96 becomes 96000.
  const std::vector<Row> rows = {
      {"empty codec leaves audio alone", R"("codec":"","bandwidth":"","frameSize":20,"bitrateKbps":32)",
       R"("bitrateKbps":3000,"framerate":"25/1","width":640,"height":360)", Audio::kKept, 128000, "", 3000, 25, 1, 640,
       360},
      {"aac", R"("codec":"aac","bandwidth":"","frameSize":20,"bitrateKbps":96)", "", Audio::kAac, 96000, "", 5000, 30,
       1, 720, 480},
      {"opus auto is fullband", R"("codec":"opus","bandwidth":"auto","type":"generic","frameSize":20,"bitrateKbps":64)",
       R"("width":640,"height":360)", Audio::kOpus, 64000,
       "opusenc bitrate=64000 bitrate-type=constrained-vbr audio-type=generic bandwidth=fullband frame-size=20", 5000,
       30, 1, 640, 360},
      {"opus settings pass through",
       R"("codec":"opus","bandwidth":"wideband","bitrateType":"cbr","type":"voice","frameSize":10,"bitrateKbps":48)",
       "", Audio::kOpus, 48000,
       "opusenc bitrate=48000 bitrate-type=cbr audio-type=voice bandwidth=wideband frame-size=10", 5000, 30, 1, 720,
       480},
      {"opus without bandwidth keeps the default",
       R"("codec":"opus","bandwidth":"","bitrateType":"","type":"","frameSize":0,"bitrateKbps":40)", "", Audio::kOpus,
       40000, "opusenc bitrate=40000 bitrate-type=constrained-vbr audio-type=generic bandwidth=fullband frame-size=20",
       5000, 30, 1, 720, 480},
      {"unknown codec keeps the class", R"("codec":"AAC","bandwidth":"","frameSize":20,"bitrateKbps":32)", "",
       Audio::kKept, 32000, "", 5000, 30, 1, 720, 480},
      {"rate 0/1 and bit rate 0 keep theirs", R"("codec":"","bandwidth":"","frameSize":20)",
       R"("bitrateKbps":0,"framerate":"0/1","width":320,"height":240)", Audio::kKept, 128000, "", 4000, 50, 1, 320,
       240},
      {"fractional rate", R"("codec":"","bandwidth":"","frameSize":20)",
       R"("framerate":"30000/1001","width":1920,"height":1080)", Audio::kKept, 128000, "", 5000, 30000, 1001, 1920,
       1080},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(configure(baseline).code, 200);
    // Taken between the baseline and the row, because the check below compares object identity.
    // Holding this pointer also keeps the old object alive, so a new one cannot turn up at the
    // same address.
    const auto before = card->testAudioEncoding();
    const Error e = configure(configBody(row.audio, row.video));
    EXPECT_EQ(e.code, 200);
    const auto audio = card->testAudioEncoding();
    ASSERT_TRUE(audio);
    switch (row.audioClass) {
      case Audio::kKept:
        // Same object, though not necessarily the same values: the row with codec "AAC" in
        // capitals keeps the object while its bit rate goes from 128000 to 32000.
        EXPECT_EQ(audio, before);
        break;
      case Audio::kAac:
        EXPECT_NE(audio, before);
        EXPECT_TRUE(std::dynamic_pointer_cast<qarn::oru::cEncodingAudioAacCfg>(audio));
        break;
      case Audio::kOpus: {
        const auto opus = std::dynamic_pointer_cast<qarn::oru::cEncodingAudioOpusCfg>(audio);
        ASSERT_TRUE(opus);
        EXPECT_EQ(opus->buildEncodingPlugin(), row.opusEncoder);
        break;
      }
    }
    EXPECT_EQ(audio->getBitrate(), row.audioBps);
    // The blank at the end of the searched text matters: without it a queue of 100 buffers would
    // match as well.
    EXPECT_NE(audio->build().find("queue max-size-buffers=10 "), std::string::npos) << audio->build();
    const auto video = card->testVideoEncoding();
    EXPECT_EQ(video->getBitrate(), row.videoKbps);
    EXPECT_EQ(video->getVideoFramerateNum(), row.num);
    EXPECT_EQ(video->getFramerateDenom(), row.den);
    EXPECT_EQ(video->getVideoWidth(), row.width);
    EXPECT_EQ(video->getVideoHeight(), row.height);
    // The maximum size has to follow the configured size, also when it shrinks from the baseline's
    // 1280 x 720 to 320 x 240.
    EXPECT_EQ(video->getVideoMaxWidth(), row.width);
    EXPECT_EQ(video->getVideoMaxHeight(), row.height);
  }
}

// The record goes in empty, so all five texts come from the call. The version is the same one the
// statistics records must carry as pluginVersion.
TEST_F(ControlOps, PluginInformationAnswersTheFixedTexts) {
  OruPluginInformation info;
  EXPECT_EQ(card->GetPluginInformationCB(info).code, 200);
  EXPECT_EQ(info.version, "26.2.1");
  EXPECT_EQ(info.id, "Avid");
  EXPECT_EQ(info.runner, "Avid Media Composer");
  EXPECT_EQ(info.description, "Velmora Transmitter Plugin for Avid Media Composer");
  EXPECT_EQ(info.requirements, "Avid Media Composer 2021+");
}

// The record of window 0 when nothing is streamed. Its bit rate of 0 and room "0" set it apart
// from an "error" record, which has -1 and an empty room.
void expectIdle(const OruStatus& s) {
  EXPECT_EQ(s.windowId, 0);
  EXPECT_EQ(s.roomId, "0");
  EXPECT_EQ(s.url, "");
  EXPECT_FALSE(s.audioEnabled);
  EXPECT_EQ(s.outputBitrateKbps, 0);
  EXPECT_EQ(s.status, "not-started");
}

// Unknown ids answer 404 with an empty "error" record each and add nothing to the table;
// ids outside the desktop's range are unknown like any other.
TEST_F(ControlOps, StatusesOfTheIdleCard) {
  // An empty request to an idle card does not give an empty list: one record for window 0 stands
  // in.
  auto list = statuses({});
  ASSERT_EQ(list.size(), 1u);
  expectIdle(list[0]);

  Error e;
  // 4294967301 is 2^32 + 5, so cutting it to 32 bits would give 5, a window the scene does have.
  // Id 0 is known and sits among the unknown ones to show that its record is filled although the
  // whole call answers 404.
  list = statuses({7, 0, -1, 4294967301LL}, &e);
  EXPECT_EQ(e.code, 404);
  EXPECT_EQ(e.message, "One or more stream with given ID was not found");
  ASSERT_EQ(list.size(), 4u);
  expectIdle(list[1]);
  // Records stay at the position of the id that asked for them; index 1 is window 0 and was
  // checked above.
  for (const std::size_t i : {0u, 2u, 3u}) {
    SCOPED_TRACE(list[i].windowId);
    EXPECT_EQ(list[i].status, "error");
    EXPECT_EQ(list[i].outputBitrateKbps, -1);
    EXPECT_EQ(list[i].url, "");
    EXPECT_EQ(list[i].roomId, "");
  }
  EXPECT_EQ(list[0].windowId, 7);
  // Asking about an id must not create a stream for it, otherwise the next unfiltered list would
  // grow.
  EXPECT_FALSE(card->testStream(7));
  ASSERT_EQ(statuses({}).size(), 1u);

  // With the toggle off, "inactive" takes precedence over the other statuses, even for the unknown
  // id 7 that gave "error" before. Switching it on again brings back the idle record unchanged.
  card->SetHWSWToggle(false);
  list = statuses({0, 7});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].status, "inactive");
  EXPECT_EQ(list[1].status, "inactive");
  card->SetHWSWToggle(true);
  list = statuses({});
  ASSERT_EQ(list.size(), 1u);
  expectIdle(list[0]);
}

TEST_F(ControlOps, StreamListOfAnUnknownIdAnswers404) {
  std::vector<OruStreamInformationWithPreview> list(2);
  list[0].windowId = 7;
  // 2^32, which would become 0, the host playback, if cut to 32 bits.
  list[1].windowId = 4294967296LL;
  const Error e = card->GetStreamInformationsCB(list);
  EXPECT_EQ(e.code, 404);
  EXPECT_EQ(e.message, "a stream with given windowId was not found");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].windowId, 7);
  EXPECT_EQ(list[0].image, "");
  // Labels are numbered by position in the request, counting from 1, and are set even though the
  // call answers 404.
  EXPECT_EQ(list[0].label, "Input #1");
  EXPECT_EQ(list[1].label, "Input #2");
  EXPECT_FALSE(card->testStream(7));
}

// Requested previews of desktop windows: JPEGs of the windows' size, sorted by id; ids
// that name no window of the desktop are refused and left as they were.
TEST_F(ControlOps, PreviewsOfRequestedWindows) {
  OruPreviewsInformation info;
  // Sent out of order so that the ascending result below proves a sort. Window 5 belongs to
  // another process in the scene and is previewed like the card's own.
  for (const int64_t id : {40, 5, 12}) {
    OruPreview p;
    p.windowId = id;
    info.previews.push_back(p);
  }
  EXPECT_EQ(card->GetPreviewsCB(info).code, 200);
  ASSERT_EQ(info.previews.size(), 3u);
  const int64_t expected[] = {5, 12, 40};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(expected[i]);
    EXPECT_EQ(info.previews[i].windowId, expected[i]);
    EXPECT_EQ(info.previews[i].label, "");
    const auto jpeg = decodeBase64Jpeg(info.previews[i].image);
    EXPECT_TRUE(jpeg.isJpeg());
    EXPECT_EQ(jpeg.width, 320);
    EXPECT_EQ(jpeg.height, 240);
  }

  // One id per request, so each refusal is seen by itself. Cut to 32 bits, the last two would be 0
  // and 5, which both name something that exists.
  for (const int64_t id : {int64_t{999999}, int64_t{-1}, int64_t{4294967296LL}, int64_t{4294967301LL}}) {
    SCOPED_TRACE(id);
    OruPreviewsInformation refused;
    OruPreview p;
    p.windowId = id;
    p.label = "as sent";
    refused.previews.push_back(p);
    const Error e = card->GetPreviewsCB(refused);
    EXPECT_EQ(e.code, 404);
    EXPECT_EQ(e.message, "Specified window ID not available");
    ASSERT_EQ(refused.previews.size(), 1u);
    EXPECT_EQ(refused.previews[0].windowId, id);
    EXPECT_EQ(refused.previews[0].label, "as sent");
    EXPECT_EQ(refused.previews[0].image, "");
  }
}

TEST_F(ControlOps, StatisticsOfTheIdleCard) {
  // Three records go in and one comes out: the call replaces the caller's list instead of
  // appending to it or filling it in place.
  std::vector<OruPipelineStatistics> list(3);
  EXPECT_EQ(card->StatisticsCB(list).code, 200);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].pluginConfig.roomId, "0");
  EXPECT_EQ(list[0].pluginConfig.url, "");
  EXPECT_EQ(list[0].pluginConfig.pluginVersion, "26.2.1");
  EXPECT_EQ(list[0].pluginConfig.bitrateKbps, 0u);
  EXPECT_EQ(list[0].pluginConfig.framerateNum, 0u);
  EXPECT_EQ(list[0].pluginConfig.framerateDenom, 0u);
  EXPECT_EQ(list[0].windowLabel, "Unknown");
  EXPECT_EQ(list[0].runningtime.pipeline, "99:99:99.99");

  // The configuration shows in the idle record as soon as it is applied, with no stream started;
  // the zeros above were the state before any update.
  ASSERT_EQ(
      configure(configBody(R"("codec":"","bandwidth":"","frameSize":20)", R"("bitrateKbps":2000,"framerate":"25/1")"))
          .code,
      200);
  list.clear();
  card->StatisticsCB(list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].pluginConfig.bitrateKbps, 2000u);
  EXPECT_EQ(list[0].pluginConfig.framerateNum, 25u);
  EXPECT_EQ(list[0].pluginConfig.framerateDenom, 1u);
}

// Streams of windows 12 and 40, the idle host playback and a placeholder of a window that
// is not there: the listings, the labels an unfiltered preview gave, the host's release.
TEST_F(ControlOps, ListsOfStreams) {
  Play();
  ASSERT_EQ(start(12, "r12").code, 200);
  ASSERT_EQ(start(40, "r40").code, 200);
  // The refused start still leaves an entry for 999999, which is listed with status "error" from
  // here on.
  ASSERT_EQ(start(999999, "gone").code, 404);

  auto list = statuses({});
  ASSERT_EQ(list.size(), 3u);
  std::map<int64_t, OruStatus> byId;
  // Keyed by id because the order of the list is not part of this check; the size check after it
  // catches an id listed twice.
  for (const auto& s : list) byId[s.windowId] = s;
  ASSERT_EQ(byId.size(), 3u);
  EXPECT_EQ(byId[12].roomId, "r12");
  EXPECT_EQ(byId[12].url, "fake://r12");
  EXPECT_EQ(byId[12].status, "connected");
  EXPECT_EQ(byId[12].outputBitrateKbps, -1);  // a fake destination has no streaming metric
  EXPECT_EQ(byId[40].roomId, "r40");
  EXPECT_EQ(byId[999999].status, "error");
  EXPECT_EQ(byId[999999].outputBitrateKbps, -1);

  // This unfiltered preview has to come before the stream list, since the list shows the labels it
  // gave.
  OruPreviewsInformation previews;
  ASSERT_EQ(card->GetPreviewsCB(previews).code, 200);
  std::vector<OruStreamInformationWithPreview> streamsList;
  ASSERT_EQ(card->GetStreamInformationsCB(streamsList).code, 200);
  const auto order = card->testStreamOrder();
  ASSERT_EQ(streamsList.size(), order.size());
  // Four entries against three statuses above: the table also holds window 0, the idle playback,
  // which the unfiltered statuses leave out while other records exist.
  ASSERT_EQ(order.size(), 4u);
  for (std::size_t i = 0; i < order.size(); ++i) {
    SCOPED_TRACE(order[i]);
    EXPECT_EQ(streamsList[i].windowId, order[i]);
    // The label of 999999 follows its place in the list, so at index 3 it is "Input #4". The label
    // of 40 is "Input #3" wherever the entry stands. An id outside this map makes at() throw and
    // fails the test.
    const std::map<int64_t, std::string> labelOf = {{0, "Playback"},
                                                    {12, "Fullscreen (Avid Media Composer)"},
                                                    {40, "Input #3"},
                                                    {999999, "Input #" + std::to_string(i + 1)}};
    EXPECT_EQ(streamsList[i].label, labelOf.at(order[i]));
    if (order[i] == 12 || order[i] == 40) {
      EXPECT_EQ(decodeBase64Jpeg(streamsList[i].image).width, 320);
      EXPECT_EQ(streamsList[i].roomId, order[i] == 12 ? "r12" : "r40");
    }
  }

  card->SetHWSWToggle(false);
  for (const auto& s : statuses({})) EXPECT_EQ(s.status, "inactive") << s.windowId;
  card->SetHWSWToggle(true);

  // Stopping removes the running streams but not the placeholder. As that one is still listed, no
  // idle record for window 0 is added.
  ASSERT_EQ(card->StopStreamsCB().code, 200);
  list = statuses({});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].windowId, 999999);
  EXPECT_EQ(list[0].url, "fake://gone");
  EXPECT_EQ(list[0].status, "error");
  EXPECT_EQ(list[0].outputBitrateKbps, -1);
}

// Starts, statuses and stops from the server's side while the top-of-frame thread pushes
// the host's frames into the playback stream.
TEST_F(ControlOps, StartStopStatusStress) {
  Play();
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(start(0, "r0").code, 200);
    ASSERT_EQ(start(12, "r12").code, 200);
    for (int i = 0; i < 20; ++i) {
      const auto list = statuses({});
      // Exactly two in every round: a stream left over from the round before would show up here as
      // a third.
      ASSERT_EQ(list.size(), 2u);
      for (const auto& s : list) EXPECT_EQ(s.status, "connected") << s.windowId;
      EXPECT_EQ(statuses({0, 12}).size(), 2u);
    }
    ASSERT_EQ(card->StopStreamsCB().code, 200);
    const auto idle = statuses({});
    ASSERT_EQ(idle.size(), 1u);
    EXPECT_EQ(idle[0].status, "not-started");
    // A stop inside the cool-down is refused, so the next round may only begin once it is over.
    ASSERT_TRUE(orutest::waitFor([&] { return !card->testCooldownActive(); }, 10000ms));
  }
}

// Statistics of running streams: the host playback's first, the record it displaced last,
// the others in the table's order; the configuration and the hardware in every record.
TEST_F(ControlOps, StatisticsOfRunningStreams) {
  Play();
  ASSERT_EQ(
      configure(configBody(R"("codec":"","bandwidth":"","frameSize":20)", R"("bitrateKbps":2000,"framerate":"25/1")"))
          .code,
      200);
  ASSERT_EQ(start(12, "r12").code, 200);
  ASSERT_EQ(start(40, "r40").code, 200);
  ASSERT_EQ(start(0, "r0").code, 200);

  // The expected order is derived from the table itself. Window 0 trades places with the first
  // entry and the rest stay put: {12, 40, 0} becomes {0, 40, 12}, not {0, 12, 40}.
  std::vector<int64_t> expected = card->testStreamOrder();
  ASSERT_EQ(expected.size(), 3u);
  const auto zero = std::find(expected.begin(), expected.end(), 0) - expected.begin();
  if (zero > 0) {
    const int64_t first = expected[0];
    expected[0] = 0;
    expected[static_cast<std::size_t>(zero)] = first;
  }
  std::vector<OruPipelineStatistics> list;
  ASSERT_EQ(card->StatisticsCB(list).code, 200);
  ASSERT_EQ(list.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list[i].pluginConfig.roomId, "r" + std::to_string(expected[i]));
    EXPECT_EQ(list[i].pluginConfig.url, "fake://r" + std::to_string(expected[i]));
    EXPECT_EQ(list[i].pluginConfig.protocol, "fake");
    EXPECT_EQ(list[i].pluginConfig.pluginVersion, "26.2.1");
    EXPECT_EQ(list[i].pluginConfig.bitrateKbps, 2000u);
    EXPECT_EQ(list[i].pluginConfig.framerateNum, 25u);
    EXPECT_EQ(list[i].pluginConfig.framerateDenom, 1u);
    EXPECT_GT(list[i].hardware.numberOfLogicalCores, 0u);
    EXPECT_FALSE(list[i].hardware.processorArchitecture.empty());
    EXPECT_EQ(list[i].windowLabel, "Unknown");
  }

  // Read again while the control loops tick: the figures move and every read answers.
  const std::string firstTime = list[0].runningtime.pipeline;
  int reads = 0;
  // A read that does not answer 200 with three records is not counted, and the wait goes on until
  // the pipeline's time differs from the first one or 10 s have passed.
  EXPECT_TRUE(orutest::waitFor([&] {
    std::vector<OruPipelineStatistics> again;
    if (card->StatisticsCB(again).code != 200 || again.size() != 3u) return false;
    ++reads;
    return again[0].runningtime.pipeline != firstTime;
  }, 10s)) << "after " << reads << " reads";
}

// A pipeline whose published figures the test chooses, standing in for a control loop that
// ticks as fast as it can: tick n gives every figure of a statistics record a value made of n.
class TickingPipeline : public qarn::oru::cCaptureAndStreamingPipeline {
 public:
  // A hundredth of a second in nanoseconds, the smallest step the time texts show, so tick n reads
  // as n hundredths.
  static constexpr int64_t kHundredthNs = 10000000;

  void publishTick(uint32_t n) {
    qarn::oru::sStreamingStatsSnapshot s;
    // The constant is 64 bits wide, which makes the product 64-bit too; tick 999999 gives about
    // 10^13 ns, far beyond 32 bits.
    for (int64_t& position : s.positions) position = n * kHundredthNs;
    // A flag cannot hold n, so it holds its parity: two ticks in a row differ in every flag, and
    // mixing them in one record shows.
    const bool odd = n % 2 == 1;
    s.alerts = {n * kHundredthNs, odd, odd, odd, odd, odd, 1};
    for (qarn::oru::sQueueFigures* q :
         {&s.videoCaptureQueue, &s.videoEncodingQueue, &s.audioCaptureQueue, &s.audioEncodingQueue}) {
      q->bufferLevel = q->maxBuffers = n;
      q->inWidth = q->inHeight = n;
    }
    s.videoCapture = qarn::oru::eVideoCaptureFigure::appSrcQueue;
    s.videoCaptureBuffers = s.videoCaptureBytes = n;
    s.videoEncodingFps = n;
    s.videoInWidth = s.videoInHeight = n;
    s.audioAppSrc = true;
    s.audioCaptureBuffers = s.audioCaptureBytes = n;
    s.videoRateInFrames = s.videoRateOutFrames = s.videoRateDroppedFrames = s.videoRateDuplicatedFrames = n;
    s.audioRateInSamples = s.audioRateOutSamples = s.audioRateDroppedSamples = n;
    s.streaming.present = true;
    s.streaming.bitrateKbps = n;
    // The record shows kilobytes of 1000 bytes, so this comes out as n again.
    s.streaming.totalBytesSent = int64_t{n} * 1000;
    // The snapshot is built completely in a local and handed over in one call, so no reader meets
    // a half-filled one.
    publish(std::move(s));
  }
};

// Fails unless every figure of the record that a tick gives is that of the same tick.
void expectOneTick(const OruPipelineStatistics& r) {
  // The tick is read from the record itself, since the caller cannot know which one it caught; all
  // other fields are then measured against this one.
  const std::string n = r.rate.video.in;
  const unsigned long tick = std::stoul(n);
  char time[32];
  // Hours, minutes, seconds and hundredths from a count of hundredths: tick 366101 gives
  // 1:01:01.01, and the highest tick used, 999999, gives 2:46:39.99.
  std::snprintf(time, sizeof time, "%lu:%02lu:%02lu.%02lu", tick / 360000, tick / 6000 % 60, tick / 100 % 60,
                tick % 100);
  const std::string yes = tick % 2 == 1 ? "yes" : "no";
  const std::string level = n + "/" + n + " buffers";
  const std::string size = "(" + n + " x " + n + ")";
  // Texts are compared to the letter, including the blank before the comma that the video capture
  // text has and the audio one lacks.
  const std::pair<std::string, std::string> fields[] = {
      {r.rate.video.out, n},
      {r.rate.video.dropped, n},
      {r.rate.video.duplicated, n},
      {r.rate.audio.in, n},
      {r.rate.audio.out, n},
      {r.rate.audio.dropped, n},
      {r.streaming.totalKbytes, n},
      {r.streaming.bitrateKbps, n},
      {r.queues.video.buffersCaptureOut, level},
      {r.queues.video.buffersEncodingOut, level},
      {r.queues.audio.buffersCaptureOut, level},
      {r.queues.audio.buffersEncodingOut, level},
      {r.video.videoCapture, n + " buffers , " + n + " bytes"},
      {r.video.videoInResolution, size},
      {r.video.videoEncoding, n + " fps"},
      {r.video.videoOutResolution, size},
      {r.audio.audioCapture, n + " buffers, " + n + " bytes"},
      {r.status.avDrift, yes},
      {r.status.framerateUnderrun, yes},
      {r.status.videoEncoderTooSlow, yes},
      {r.status.bufferQueueOverflowing, yes},
      {r.status.networkTooSlow, yes},
      {r.runningtime.video.capture, time},
      {r.runningtime.video.encoding, time},
      {r.runningtime.video.encodingOut, time},
      {r.runningtime.audio.capture, time},
      {r.runningtime.audio.encoding, time},
      {r.runningtime.audio.encodingOut, time},
      {r.runningtime.avDrift, std::string("+") + time},
  };
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    EXPECT_EQ(fields[i].first, fields[i].second) << "field " << i << " of the record of tick " << n;
  }
}

// Records filled while the figures are published again and again: each record is one
// tick's, also when a new tick was published while it was being filled.
TEST_F(ControlOps, StatisticsRecordIsOneTicksFigures) {
  TickingPipeline pipeline;
  std::atomic<bool> ticking{true};
  std::thread loop([&] {
    // Ticks run from 1 to 999999 and start over at 1. Tick 0 is never published, because the wait
    // below takes "0" to mean that nothing has been published yet.
    for (uint32_t i = 0; ticking; ++i) pipeline.publishTick(i % 999999 + 1);
  });
  // Records are filled only after the first tick; before it there is no tick whose figures they
  // could show.
  const bool ticked = orutest::waitFor([&] { return pipeline.getStatsRateVideoIn() != "0"; }, 5s);
  int records = 0;
  int overtaken = 0;  // records during whose filling a new tick was published
  const auto fillOne = [&] {
    // Compared with the snapshot after filling: if they differ, a tick was published in between
    // and the record was put to the real test.
    const auto before = pipeline.statsSnapshot();
    OruPipelineStatistics record;
    card->oruWebStatisticsPipeline(record, "ticking", &pipeline);
    ++records;
    if (pipeline.statsSnapshot() != before) ++overtaken;
    EXPECT_EQ(record.windowLabel, "ticking");
    expectOneTick(record);
    // Ends after 100 overtaken records, or at the first failure so that one mixed record does not
    // repeat its errors for 20 s.
    return overtaken >= 100 || HasFailure();
  };
  // Overtaken records are counted, not made: a busy machine seldom lets the loop publish
  // while a record is filled, so past the time a few of them are enough.
  const bool many = ticked && orutest::waitFor(fillOne, 20s);
  // The loop is stopped and joined before the first ASSERT: a fatal failure returns from the test,
  // and destroying a thread that is still joinable would terminate the whole program.
  ticking = false;
  loop.join();
  ASSERT_TRUE(ticked);
  EXPECT_TRUE(many || overtaken >= 3) << overtaken << " of " << records << " records overtaken by a tick";
}

// A preview worker that throws answers an empty picture; the operation still returns and
// the worker is joined.
TEST_F(ControlOps, ThrowingPreviewWorkerGivesAnEmptyImage) {
  Play();
  // Atomic because the hook counts from the preview worker's thread while the test reads from its
  // own.
  std::atomic<int> calls{0};
  card->testSetPreviewWorkerHook([&] {
    ++calls;
    throw std::runtime_error("snapshot failure");
  });
  OruPreviewsInformation info;
  info.previews.resize(1);
  info.previews[0].windowId = 0;
  ASSERT_EQ(card->GetPreviewsCB(info).code, 200);
  ASSERT_EQ(info.previews.size(), 1u);
  EXPECT_EQ(info.previews[0].label, "Playback");
  EXPECT_EQ(info.previews[0].image, "");
  // One preview requested, one worker run: the failed picture is not tried again.
  EXPECT_EQ(calls.load(), 1);

  // With the hook gone the same request gives a picture of the host's 1280-wide frame, so the
  // earlier exception left nothing broken behind.
  card->testSetPreviewWorkerHook(nullptr);
  // A new record drops the label and image of the first answer, so what is checked next comes from
  // the second call.
  info.previews[0] = OruPreview();
  info.previews[0].windowId = 0;
  ASSERT_EQ(card->GetPreviewsCB(info).code, 200);
  EXPECT_EQ(decodeBase64Jpeg(info.previews[0].image).width, 1280);
}

// A final stop that throws: the card's destruction still completes and closes the port.
TEST_F(ControlOps, ThrowingFinalStopStillEndsTheCard) {
  Play();
  ASSERT_EQ(start(12, "r12").code, 200);
  card->testSetFinalStopHook([] { throw std::runtime_error("final stop failure"); });
  // The feeder was made with a reference to the card and must end before the card does. TearDown
  // resets it again, which does nothing on an empty pointer.
  feeder.reset();
  orutest::WithinOrAbort(
      std::chrono::seconds(30), [&] { card.reset(); }, "card destruction");
  // The port number was saved in SetUp, as the card can no longer be asked. A refused connection
  // shows that the listener went away with the card despite the exception.
  EXPECT_EQ(orutest::RawCall(port, "GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").close,
            orutest::RawAnswer::Close::kConnectFailed);
}

}  // namespace
