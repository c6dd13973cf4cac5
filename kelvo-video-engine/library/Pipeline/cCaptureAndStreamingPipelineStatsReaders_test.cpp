// The statistics getters and texts read from another thread while the control loop ticks:
// every reading comes whole from one tick.
#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <atomic>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include "OruGstStaticPlugins.h"
#include "WaitFor.h"
#include "cAutoAppCaptureAndAppStreamingPipeline.h"
#include "testsupport/HostSettings.h"

namespace qarn::oru {
namespace {

using namespace std::chrono_literals;

// Reads every statistics getter and both texts once; fails on a reading that no tick
// could have produced. Returns the video rate's input count.
std::string readEverything(cAutoAppCaptureAndAppStreamingPipeline& p) {
  // The number after the slash is the queue's limit: 3 for the video queues and 10 for the audio
  // ones, as the JSON checks below expect, with 0 admitted as well. regex_match has to cover the
  // whole text, so "2/3 buffers" passes and "2/30 buffers" fails.
  static const std::regex queue("[0-9]+/(0|3|10) buffers");
  EXPECT_TRUE(std::regex_match(p.getStatsQueuesVideoCapture(), queue)) << p.getStatsQueuesVideoCapture();
  EXPECT_TRUE(std::regex_match(p.getStatsQueuesVideoEnc(), queue));
  EXPECT_TRUE(std::regex_match(p.getStatsQueuesAudioCapture(), queue));
  EXPECT_TRUE(std::regex_match(p.getStatsQueuesAudioEnc(), queue));
  // The video text has a space before its comma and the audio text has none, so the two patterns
  // can't be shared.
  EXPECT_TRUE(std::regex_match(p.getStatsVideoCapture(), std::regex("[0-9]+ buffers , [0-9]+ bytes")));
  EXPECT_TRUE(std::regex_match(p.getStatsAudioCapture(), std::regex("[0-9]+ buffers, [0-9]+ bytes")));
  EXPECT_TRUE(std::regex_match(p.getStatsVideoEncoding(), std::regex("[0-9.e+-]+ fps")));
  EXPECT_EQ(p.getVideoResolutionIn(), "(320 x 240)");
  // The output size may still read "(? x ?)", while the input size must already be known. For the
  // same reason the next check fixes just the part up to the arrow; rfind with position 0 tests
  // for a prefix.
  EXPECT_TRUE(std::regex_match(p.getVideoResolutionOut(), std::regex("\\((\\? x \\?|320 x 240)\\)")));
  EXPECT_EQ(p.getStatsVideoResolution().rfind("(320 x 240)->", 0), 0u);
  // Kept in a variable because it is also the return value, by which the caller tells one tick
  // from another.
  const std::string rateIn = p.getStatsRateVideoIn();
  for (const std::string& count :
       {rateIn, p.getStatsRateVideoOut(), p.getStatsRateVideoDropped(), p.getStatsRateVideoDupplicate(),
        p.getStatsRateAudioIn(), p.getStatsRateAudioOut(), p.getStatsRateAudioDropped()}) {
    EXPECT_TRUE(std::regex_match(count, std::regex("[0-9]+"))) << count;
  }
  static const std::regex yesNo("yes|no");
  for (const std::string& alert :
       {p.getStatsStatusAVDrift(), p.getStatsStatusFramerateUnderrun(), p.getStatsStatusVideoEncoderTooSlow(),
        p.getStatsStatusBufferOverflowing(), p.getStatsStatusNetworkTooSlow()}) {
    EXPECT_TRUE(std::regex_match(alert, yesNo)) << alert;
  }
  // Holds only once the stream runs, so the caller has to wait for that before its first call.
  EXPECT_EQ(p.getStatsStatusStatus(), "Running");
  // The hours may have one digit or more. "99:99:99.99", the text of a pipeline that was never
  // started, matches as well, so this checks the form and not that a position is known.
  static const std::regex time("[0-9]+:[0-9]{2}:[0-9]{2}\\.[0-9]{2}");
  for (const std::string& position :
       {p.getStatsRunningTimePipeline(), p.getStatsRunningTimeVideoCapture(), p.getStatsRunningTimeVideoEnc(),
        p.getStatsRunningTimeVideoEncQueueOut(), p.getStatsRunningTimeAudioCapture(), p.getStatsRunningTimeAudioEnc(),
        p.getStatsRunningTimeAudioEncQueueOut()}) {
    EXPECT_TRUE(std::regex_match(position, time)) << position;
  }
  // Empty is a valid answer here; otherwise the sign is required, as in "+0:00:00.02".
  const std::string drift = p.getStatsRunningTimeAVDrift();
  EXPECT_TRUE(drift.empty() || std::regex_match(drift, std::regex("[+-][0-9]+:[0-9]{2}:[0-9]{2}\\.[0-9]{2}"))) << drift;
  EXPECT_EQ(p.getStatsStreamingBitrate(), "");  // discarding output: no streaming metric
  EXPECT_EQ(p.getStatsStreamingOut(), "");
  uint64_t frames = 0;
  EXPECT_TRUE(p.getVideoRateOutFrames(frames));
  uint64_t samples = 0;
  EXPECT_TRUE(p.getAudioRateOutSamples(samples));
  // Starts at 0 so that the -1 below proves the call writes its argument even when it answers
  // false.
  int64_t kbps = 0;
  EXPECT_FALSE(p.getCurrentStreamingBitrate(kbps));
  EXPECT_EQ(kbps, -1);
  // Read for the race detector: any answer is one a tick could give.
  (void)p.lastAlerts();
  (void)p.isAudioVideoOutOfSync();
  (void)p.isVideoFramerateUnderun();
  (void)p.isVideoEncoderTooSlow();
  (void)p.isNetworkTooSlow();

  // Each getter formats the figures published last, as its form given those figures does;
  // read again when a tick came in between.
  using P = cCaptureAndStreamingPipeline;
  // Pairs the two overloads of one getter. The type of the member being initialised selects the
  // overload, which is why a row can name the same function twice: the first entry takes no
  // argument, the second takes the figures to format.
  struct Forms {
    std::string (P::*now)();
    std::string (P::*of)(const sStreamingStatsSnapshot&) const;
  };
  static const Forms forms[] = {
      {&P::getStatsVideoCapture, &P::getStatsVideoCapture},
      {&P::getStatsAudioCapture, &P::getStatsAudioCapture},
      {&P::getStatsVideoEncoding, &P::getStatsVideoEncoding},
      {&P::getVideoResolutionIn, &P::getVideoResolutionIn},
      {&P::getVideoResolutionOut, &P::getVideoResolutionOut},
      {&P::getStatsVideoResolution, &P::getStatsVideoResolution},
      {&P::getStatsQueuesVideoCapture, &P::getStatsQueuesVideoCapture},
      {&P::getStatsQueuesVideoEnc, &P::getStatsQueuesVideoEnc},
      {&P::getStatsQueuesAudioCapture, &P::getStatsQueuesAudioCapture},
      {&P::getStatsQueuesAudioEnc, &P::getStatsQueuesAudioEnc},
      {&P::getStatsRateVideoIn, &P::getStatsRateVideoIn},
      {&P::getStatsRateVideoOut, &P::getStatsRateVideoOut},
      {&P::getStatsRateVideoDropped, &P::getStatsRateVideoDropped},
      {&P::getStatsRateVideoDupplicate, &P::getStatsRateVideoDupplicate},
      {&P::getStatsRateAudioIn, &P::getStatsRateAudioIn},
      {&P::getStatsRateAudioOut, &P::getStatsRateAudioOut},
      {&P::getStatsRateAudioDropped, &P::getStatsRateAudioDropped},
      {&P::getStatsStreamingOut, &P::getStatsStreamingOut},
      {&P::getStatsStreamingBitrate, &P::getStatsStreamingBitrate},
      {&P::getStatsStatusAVDrift, &P::getStatsStatusAVDrift},
      {&P::getStatsStatusFramerateUnderrun, &P::getStatsStatusFramerateUnderrun},
      {&P::getStatsStatusVideoEncoderTooSlow, &P::getStatsStatusVideoEncoderTooSlow},
      {&P::getStatsStatusBufferOverflowing, &P::getStatsStatusBufferOverflowing},
      {&P::getStatsStatusNetworkTooSlow, &P::getStatsStatusNetworkTooSlow},
      {&P::getStatsRunningTimeVideoCapture, &P::getStatsRunningTimeVideoCapture},
      {&P::getStatsRunningTimeVideoEnc, &P::getStatsRunningTimeVideoEnc},
      {&P::getStatsRunningTimeVideoEncQueueOut, &P::getStatsRunningTimeVideoEncQueueOut},
      {&P::getStatsRunningTimeAudioCapture, &P::getStatsRunningTimeAudioCapture},
      {&P::getStatsRunningTimeAudioEnc, &P::getStatsRunningTimeAudioEnc},
      {&P::getStatsRunningTimeAudioEncQueueOut, &P::getStatsRunningTimeAudioEncQueueOut},
      {&P::getStatsRunningTimeAVDrift, &P::getStatsRunningTimeAVDrift},
  };
  for (std::size_t i = 0; i < std::size(forms); ++i) {
    // Holding the shared pointer keeps this snapshot alive, so its address can't be reused by a
    // later one and comparing pointers is enough to notice a new publication.
    std::shared_ptr<const sStreamingStatsSnapshot> figures;
    std::string text;
    // If a tick publishes B after A was fetched, the text may come from B; the second
    // statsSnapshot() then differs from A and the round is repeated. Equal pointers mean the text
    // was formatted from the figures held here.
    do {
      figures = p.statsSnapshot();
      text = (p.*forms[i].now)();
    } while (p.statsSnapshot() != figures);
    EXPECT_EQ(text, (p.*forms[i].of)(*figures)) << "getter " << i;
  }

  // Both texts, formatted here while the loop publishes the next figures.
  p.formatJsonStats();
  // With the console metric off the loop makes no text of its own, so getStats() returns what this
  // thread has just formatted. parse() throws on malformed JSON, so a torn text can't pass
  // unnoticed.
  const auto json = nlohmann::json::parse(p.getStats());
  EXPECT_EQ(json["stats"]["video"]["encoderQueueBufferMax"], 3);
  EXPECT_EQ(json["stats"]["audio"]["streamerQueueBufferMax"], 10);
  p.formatLegacyStats();
  const std::string legacy = p.getStats();
  EXPECT_EQ(legacy.rfind("\t=================================== Statistics", 0), 0u) << legacy;
  EXPECT_NE(legacy.find("\tQueues:\t\t\tvideo-capture-out ["), std::string::npos) << legacy;
  const std::string metrics = p.exportMetricsAsString();
  EXPECT_NE(metrics.find("\tVideo capture:\t\tnum-buffers ["), std::string::npos) << metrics;
  EXPECT_NE(metrics.find("\tRate: \t\t\tvideo: In: ["), std::string::npos) << metrics;
  return rateIn;
}

// Three threads work beside the test's own: the pipeline's control loop publishes figures, the
// pusher feeds both app sources, and the reader calls readEverything() until enough ticks were
// seen.
TEST(StatsReaders, EveryGetterAndBothTextsWhileTheLoopTicks) {
  oru_gst_init_static_plugins();
  cAutoAppCaptureAndAppStreamingPipeline pipeline;
  pipeline.showMetricInConsole(false);
  testsupport::HostSettings s = testsupport::hostPlayback("udp://x");
  // This size is written into the expected texts of readEverything(), and the pushed frames must
  // have it too.
  s.videoSource->setResolution(320, 240);
  // The buffers pushed below carry no time stamps, so the sources have to make them.
  s.videoSource->setGenerateTimestamp(true);
  s.audioSource->setGenerateTimestamp(true);
  s.addTo(pipeline);
  ASSERT_TRUE(pipeline.build());
  ASSERT_TRUE(pipeline.start());
  GstVideoInfo info;
  gst_video_info_set_format(&info, GST_VIDEO_FORMAT_v210, 320, 240);
  // v210 packs 48 pixels into 128 bytes and rounds the line up: 320 pixels take 7 groups, 896
  // bytes, and 240 lines make 215040 bytes.
  const gsize frameSize = GST_VIDEO_INFO_SIZE(&info);
  std::atomic<bool> pushing{true};
  std::thread pusher([&] {
    for (int i = 0; pushing; ++i) {
      // One pass takes about 10 ms, so every third one gives roughly 30 frames per second beside
      // an audio block in each pass.
      if (i % 3 == 0) {
        GstBuffer* frame = gst_buffer_new_allocate(nullptr, frameSize, nullptr);
        gst_buffer_memset(frame, 0, 0x40, frameSize);
        // The push takes over the buffer, so a new one is allocated for the next push and none is
        // released here.
        gst_app_src_push_buffer(GST_APP_SRC(pipeline.getVideoAppSrc()), frame);
      }
      GstBuffer* block = gst_buffer_new_allocate(nullptr, 480 * 8, nullptr);
      gst_buffer_memset(block, 0, 0, 480 * 8);
      gst_app_src_push_buffer(GST_APP_SRC(pipeline.getAudioAppSrc()), block);
      std::this_thread::sleep_for(10ms);
    }
  });
  // From the first tick that saw the queues on: their limits are known.
  ASSERT_TRUE(orutest::waitFor(
      [&] {
        // "/3 " shows that a tick has read the queue limit, and a status other than 0 that the
        // stream was judged; readEverything() relies on a running stream.
        return pipeline.getStatsQueuesVideoEnc().find("/3 ") != std::string::npos && pipeline.getStreamingStatus() != 0;
      },
      10s));

  // The reader runs until it has seen the figures of three different ticks.
  std::set<std::string> ticksSeen;
  std::thread reader([&] {
    orutest::waitFor(
        [&] {
          // The set keeps distinct input counts. The count grows while frames arrive and changes
          // with a tick, so three different values stand for three ticks. A failed check ends the
          // wait early.
          ticksSeen.insert(readEverything(pipeline));
          return ticksSeen.size() >= 3 || ::testing::Test::HasFailure();
        },
        15s);
  });
  // The reader is joined first, because without new frames the count would stop changing. The
  // pusher ends before the pipeline stops, since it uses the pipeline's app sources. After the
  // join ticksSeen can be read without a lock.
  reader.join();
  pushing = false;
  pusher.join();
  pipeline.stop();
  // The result of the reader's wait is not used there, so a timeout shows up here.
  EXPECT_GE(ticksSeen.size(), 3u);
}

}  // namespace
}  // namespace qarn::oru
