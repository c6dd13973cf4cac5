// Real-time factor of the vtenc_h264 stand-in (openh264enc inside) beside bare
// openh264enc: 1080p at 5000 kbit/s among others. Prints figures; asserts nothing about time.
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "OruGstStaticPlugins.h"

namespace {

// User plus system time of the whole process, all threads included, so work done on GStreamer's
// streaming threads is counted. Only the difference between two readings is meaningful.
double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

// Renders the pictures ahead of the measurement so that drawing them costs the encoders nothing.
// num-buffers makes the source end by itself, after which the pull returns null and the loop
// stops. The caller owns one reference to each returned buffer.
std::vector<GstBuffer*> renderFrames(int width, int height, int count) {
  const std::string d = "videotestsrc pattern=ball num-buffers=" + std::to_string(count) +
                        " ! video/x-raw,format=I420,width=" + std::to_string(width) +
                        ",height=" + std::to_string(height) + ",framerate=30/1 ! appsink name=out sync=false";
  GstElement* p = gst_parse_launch(d.c_str(), nullptr);
  GstElement* sink = gst_bin_get_by_name(GST_BIN(p), "out");
  gst_element_set_state(p, GST_STATE_PLAYING);
  std::vector<GstBuffer*> frames;
  while (GstSample* s = gst_app_sink_pull_sample(GST_APP_SINK(sink))) {
    // The sample owns its buffer, so a reference is taken here before the sample is released on
    // the next line.
    frames.push_back(gst_buffer_ref(gst_sample_get_buffer(s)));
    gst_sample_unref(s);
  }
  gst_element_set_state(p, GST_STATE_NULL);
  gst_object_unref(sink);
  gst_object_unref(p);
  return frames;
}

struct Figures {
  double realTime;      // media seconds per wall second
  double cpuPerMedia;   // CPU seconds per media second
};

// Feeds total frames through one encoder, cycling over the given ones, and measures from the first
// push until the pipeline reports its end.
Figures encode(const std::string& encoder, int width, int height, const std::vector<GstBuffer*>& frames, int total) {
  const std::string d = "appsrc name=in format=time caps=video/x-raw,format=I420,width=" + std::to_string(width) +
                        ",height=" + std::to_string(height) + ",framerate=30/1 ! " + encoder +
                        " ! h264parse ! fakesink sync=false";
  GstElement* p = gst_parse_launch(d.c_str(), nullptr);
  GstElement* in = gst_bin_get_by_name(GST_BIN(p), "in");
  // Makes a push wait once about 64 MB are queued. A 1080p I420 frame is 3,110,400 bytes, so
  // roughly 20 frames wait at a time instead of the whole run piling up in memory.
  g_object_set(in, "block", TRUE, "max-bytes", G_GUINT64_CONSTANT(64000000), nullptr);
  gst_element_set_state(p, GST_STATE_PLAYING);
  const auto t0 = std::chrono::steady_clock::now();
  const double c0 = cpuSeconds();
  for (int i = 0; i < total; ++i) {
    // Each pass needs its own buffer because the timestamps differ: with 60 frames, i = 60 uses
    // frame 0 again but at 2 s. The push below takes ownership of the copy.
    GstBuffer* b = gst_buffer_copy(frames[i % frames.size()]);
    // Scaling from i avoids adding up rounding: frame 3 lands on exactly 100,000,000 ns, where
    // three steps of 33,333,333 would fall one short.
    GST_BUFFER_PTS(b) = gst_util_uint64_scale(i, GST_SECOND, 30);
    GST_BUFFER_DURATION(b) = GST_SECOND / 30;
    gst_app_src_push_buffer(GST_APP_SRC(in), b);
  }
  // Without the end of stream the untimed wait below would not return on a good run. It reaches
  // the bus only after the sink has seen it, so frames still inside the encoder are part of the
  // time.
  gst_app_src_end_of_stream(GST_APP_SRC(in));
  GstBus* bus = gst_element_get_bus(p);
  GstMessage* m = gst_bus_timed_pop_filtered(bus, GST_CLOCK_TIME_NONE,
                                             (GstMessageType)(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  if (m) gst_message_unref(m);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = cpuSeconds() - c0;
  gst_element_set_state(p, GST_STATE_NULL);
  gst_object_unref(bus);
  gst_object_unref(in);
  gst_object_unref(p);
  const double media = total / 30.0;
  // 600 frames are 20 s of media: 5 s of wall time gives 4x real time, and 10 s of CPU gives 0.5
  // CPU seconds per media second.
  return {media / wall, cpu / media};
}

TEST(EncoderBench, Vtenc264StandInRealTimeFactor) {
  oru_gst_init_static_plugins();
  // Both strings ask for the same rate in different units, 5000 kbit/s here and 5,000,000 bit/s
  // below, and for a key frame every 30 frames. Change them together or the comparison no longer
  // holds.
  const std::string standin = "vtenc_h264 max-keyframe-interval=30 bitrate=5000 realtime=true allow-frame-reordering=false";
  const std::string bare = "openh264enc rate-control=bitrate bitrate=5000000 gop-size=30 complexity=low";
  struct Size {
    int w, h, frames;
  };
  for (const Size& s : {Size{1280, 720, 600}, Size{1920, 1080, 600}, Size{3840, 2160, 150}}) {
    const auto frames = renderFrames(s.w, s.h, 60);
    ASSERT_EQ(frames.size(), 60u);
    for (const auto& [name, encoder] : {std::pair<const char*, std::string>{"vtenc_h264", standin},
                                        std::pair<const char*, std::string>{"openh264enc", bare}}) {
      const Figures f = encode(encoder, s.w, s.h, frames, s.frames);
      std::printf("encoder %-12s %4dx%-4d %3d frames: %.2fx real time, %.3f CPU s per media s\n", name, s.w, s.h,
                  s.frames, f.realTime, f.cpuPerMedia);
    }
    for (GstBuffer* b : frames) gst_buffer_unref(b);
  }
}

}  // namespace
