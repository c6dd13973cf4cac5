// The pushing rates over a few seconds, counted where the buffers leave the pipeline.
// Wall-clock figures: this binary runs alone.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "cAutoAppCaptureAndStreamingPipeline.h"
#include "testsupport/AutoAppTestRig.h"
#include "WaitFor.h"

using namespace qarn::oru;
using namespace qarn::oru::testsupport;
using orutest::waitFor;
using namespace std::chrono_literals;

namespace {

// Buffers that arrived within `window` of the first one.
long countWithin(const StampRecorder& recorder, std::chrono::nanoseconds window) {
  const auto stamps = recorder.stamps();
  if (stamps.empty()) return 0;
  long count = 0;
  for (const auto& stamp : stamps) count += (stamp.arrival - stamps.front().arrival) < window ? 1 : 0;
  return count;
}

}  // namespace

TEST(AutoAppPipelineRate, FramesAndBlocksArriveAtTheConfiguredRates) {
  AutoAppRig rig = makeAutoAppRig(true, true, 30000, 1001, 48000);
  ASSERT_TRUE(rig.pipeline->build());
  GstElement* videoOut = gst_bin_get_by_name(GST_BIN(rig.pipeline->element()), "streaming-out-element");
  GstElement* audioOut = gst_bin_get_by_name(GST_BIN(rig.pipeline->element()), "audio-encoding-queue-out");
  ASSERT_NE(videoOut, nullptr);
  ASSERT_NE(audioOut, nullptr);
  StampRecorder video;
  StampRecorder audio;
  video.attach(videoOut);
  audio.attach(audioOut);
  ASSERT_TRUE(rig.pipeline->start());
  ASSERT_TRUE(waitFor([&] { return video.count() > 0 && audio.count() > 0; }, 5000ms));
  std::this_thread::sleep_for(3300ms);
  EXPECT_TRUE(rig.pipeline->stop());
  video.detach();
  audio.detach();
  gst_object_unref(videoOut);
  gst_object_unref(audioOut);

  // 3 s hold 90 frames of 33.37 ms and 141 blocks of 21.33 ms, the first of each at once.
  const long frames = countWithin(video, 3s);
  const long blocks = countWithin(audio, 3s);
  std::printf("frames in 3 s: %ld (expected 90), audio blocks in 3 s: %ld (expected 141)\n", frames, blocks);
  EXPECT_LE(std::labs(frames - 90), 3);
  EXPECT_LE(std::labs(blocks - 141), 3);
  EXPECT_EQ(rig.pipeline->getVideoTimestamp(), static_cast<uint64_t>(rig.video->script.calls()));
}
