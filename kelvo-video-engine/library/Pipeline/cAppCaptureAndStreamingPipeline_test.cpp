// App sources that generate their time stamps, against the moment the pipeline goes to
// PLAYING: the elements have the pipeline's clock but not yet its base time.
#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <atomic>

#include "OruGstStaticPlugins.h"
#include "cAutoAppCaptureAndAppStreamingPipeline.h"
#include "testsupport/HostSettings.h"
#include "WaitFor.h"

namespace qarn::oru {
namespace {

using namespace std::chrono_literals;

struct FirstBuffer {
  std::atomic<bool> seen{false};
  GstClockTime pts = GST_CLOCK_TIME_NONE;
  GstClockTime runningTime = GST_CLOCK_TIME_NONE;
};

// Records the first buffer leaving the app source and the running time at that moment.
GstPadProbeReturn recordFirst(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
  auto* first = static_cast<FirstBuffer*>(data);
  if (first->seen.load()) return GST_PAD_PROBE_OK;
  GstElement* appsrc = GST_ELEMENT(GST_OBJECT_PARENT(pad));
  GstClock* clock = gst_element_get_clock(appsrc);
  if (clock != nullptr) {
    first->runningTime = gst_clock_get_time(clock) - gst_element_get_base_time(appsrc);
    gst_object_unref(clock);
  }
  first->pts = GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info));
  first->seen.store(true);
  return GST_PAD_PROBE_OK;
}

TEST(AppSourceTimestamps, ABufferPushedBeforeTheBaseTimeIsStampedWithinTheStream) {
  oru_gst_init_static_plugins();
  testsupport::HostSettings s = testsupport::hostPlayback("udp://x");
  s.videoSource->setResolution(320, 240);
  s.videoSource->setGenerateTimestamp(true);
  s.audioSource->setGenerateTimestamp(true);
  cAutoAppCaptureAndAppStreamingPipeline pipeline;
  s.addTo(pipeline);
  ASSERT_TRUE(pipeline.build());
  GstElement* appsrc = pipeline.getVideoAppSrc();
  ASSERT_NE(appsrc, nullptr);
  GstElement* top = GST_ELEMENT(GST_OBJECT_PARENT(appsrc));
  ASSERT_NE(top, nullptr);

  FirstBuffer first;
  GstPad* pad = gst_element_get_static_pad(appsrc, "src");
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &recordFirst, &first, nullptr);
  gst_object_unref(pad);

  ASSERT_EQ(gst_element_set_state(top, GST_STATE_PAUSED), GST_STATE_CHANGE_NO_PREROLL);
  // The state of the app source in the middle of the change to PLAYING.
  GstClock* clock = gst_system_clock_obtain();
  gst_element_set_clock(appsrc, clock);
  gst_object_unref(clock);
  ASSERT_EQ(gst_element_get_base_time(appsrc), 0u);
  GstVideoInfo info;
  gst_video_info_set_format(&info, GST_VIDEO_FORMAT_v210, 320, 240);
  ASSERT_EQ(gst_app_src_push_buffer(GST_APP_SRC(appsrc), gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info),
                                                                                   nullptr)),
            GST_FLOW_OK);

  ASSERT_NE(gst_element_set_state(top, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  ASSERT_TRUE(orutest::waitFor([&] { return first.seen.load(); }, 5000ms));
  ASSERT_TRUE(GST_CLOCK_TIME_IS_VALID(first.pts));
  EXPECT_LE(first.pts, first.runningTime) << "stamped " << GST_TIME_AS_MSECONDS(first.pts) << " ms, left at "
                                          << GST_TIME_AS_MSECONDS(first.runningTime) << " ms";
  gst_element_set_state(top, GST_STATE_NULL);
}

}  // namespace
}  // namespace qarn::oru
