// orusckvideosrc, orusckdeviceprovider and orusckaudiosrc in real pipelines over the
// framework stand-in and a scripted desktop.
#include <gst/app/gstappsink.h>
#include <gst/audio/audio.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "OruScreenCaptureKitInternal.h"
#include "WaitFor.h"
#include "gstorusck_sync.h"
#include "gstorusckaudiosrc.h"
#include "oru/desktop/testing/backend_fake.h"
#include "oru/os/oru_os.h"

extern "C" {
// Runs the video source, the audio source and the device provider in real GStreamer pipelines over
// a scripted desktop, and checks what leaves them: caps, buffer sizes, timestamps, log lines and
// property values. The fixture installs a new fake desktop before a test and resets the shim's
// process-wide state. A test then scripts the desktop, calls launch(), changes the pipeline state
// and pulls samples from the appsinks. The fixture holds a single pipeline pointer, so a test that
// launches again must release the earlier pipeline first; TearDown handles the last one.
void gst_plugin_orusckvideo_register(void);
void gst_plugin_orusckaudio_register(void);
}

namespace shim = sckshim::testing;
using oru::desktop::fake::ContentFault;
using oru::desktop::fake::FakeBackend;
using oru::desktop::fake::FakeWindow;

namespace {

// Collects the log lines of the given categories.
class LogCapture {
 public:
  // Swaps GStreamer's default logger for fn and raises the named categories to LOG. Messages sent
  // before construction are not collected, so tests create this before the action whose messages
  // they look for.
  explicit LogCapture(std::vector<const char*> categories) {
    gst_debug_remove_log_function(gst_debug_log_default);
    for (const char* c : categories) gst_debug_set_threshold_for_name(c, GST_LEVEL_LOG);
    gst_debug_add_log_function(&LogCapture::fn, this, nullptr);
  }
  // Removes the function by its user data, which is this object, since GStreamer would otherwise
  // keep calling fn with a dangling pointer. The default logger and quiet thresholds are then put
  // back for the next test.
  ~LogCapture() {
    gst_debug_remove_log_function_by_data(this);
    gst_debug_add_log_function(gst_debug_log_default, nullptr, nullptr);
    gst_debug_set_default_threshold(GST_LEVEL_NONE);
    gst_debug_set_threshold_from_string("*:0", TRUE);
  }
  // Matches a substring in everything collected so far. Lines are never cleared, so a text that
  // was logged once keeps matching for the rest of the object's life.
  bool has(const std::string& text) {
    std::lock_guard<std::mutex> lk(m_);
    for (const auto& l : lines_)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  static void fn(GstDebugCategory* cat, GstDebugLevel level, const gchar*, const gchar*, gint, GObject*,
                 GstDebugMessage* msg, gpointer data) {
    auto* self = static_cast<LogCapture*>(data);
    // Elements log from their streaming threads while the test thread searches, so both sides take
    // the mutex.
    std::lock_guard<std::mutex> lk(self->m_);
    self->lines_.push_back(std::string(gst_debug_category_get_name(cat)) + ":" + gst_debug_level_get_name(level) +
                           ":" + gst_debug_message_get(msg));
  }
  std::mutex m_;
  std::vector<std::string> lines_;
};

class Elements : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::once_flag once;
    // Features stay registered for the whole process, while SetUp runs before every test, hence
    // the once flag.
    std::call_once(once, [] {
      gst_plugin_orusckvideo_register();
      gst_plugin_orusckaudio_register();
    });
    for (const char* f : {"orusckvideosrc", "orusckaudiosrc"}) {
      // A failed assertion in SetUp skips the test body, so a missing element shows up here by
      // name and not as a parse error later. The find call returns a reference, which is dropped
      // below.
      GstElementFactory* factory = gst_element_factory_find(f);
      ASSERT_TRUE(factory) << f << " is not registered";
      gst_object_unref(factory);
    }
    desk = std::make_shared<FakeBackend>();
    shim::installDesktop(desk);
    // Pausing detaches the stream outputs from macOS 15 on, so the pinned version decides which
    // pause behaviour the tests run against.
    shim::setMacosVersion(15, 0, 0);
    shim::clearFaults();
    shim::setSampleMutator(nullptr);
    shim::resetCounters();
  }
  void TearDown() override {
    if (pipeline) {
      // GStreamer requires an element to be in the NULL state before its last reference goes.
      // Stopping first also ends the capture before the desktop it draws from is uninstalled
      // below.
      gst_element_set_state(pipeline, GST_STATE_NULL);
      gst_object_unref(pipeline);
    }
    shim::setSampleMutator(nullptr);
    shim::installDesktop(nullptr);
  }
  // Builds the pipeline and leaves it in the NULL state, so the probes below are in place before
  // any buffer flows. It overwrites the fixture's pointer without releasing an earlier pipeline.
  GstElement* launch(const std::string& desc) {
    GError* err = nullptr;
    pipeline = gst_parse_launch(desc.c_str(), &err);
    EXPECT_EQ(err, nullptr) << (err ? err->message : "");
    if (err) g_error_free(err);
    if (pipeline) {
      // appsink hands buffers over under GLib locks, which the thread sanitizer cannot
      // see: each buffer entering a sink is published to the thread that pulls it.
      GstIterator* it = gst_bin_iterate_sinks(GST_BIN(pipeline));
      GValue v = G_VALUE_INIT;
      while (gst_iterator_next(it, &v) == GST_ITERATOR_OK) {
        GstPad* pad = gst_element_get_static_pad(GST_ELEMENT(g_value_get_object(&v)), "sink");
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER,
                          [](GstPad*, GstPadProbeInfo* info, gpointer) {
                            (void)info;
                            // Pairs with the acquire in pull(), which names the same buffer
                            // address. The probe runs on the streaming thread before the sink
                            // queues the buffer.
                            ORU_TSAN_RELEASE(GST_PAD_PROBE_INFO_BUFFER(info));
                            return GST_PAD_PROBE_OK;
                          },
                          nullptr, nullptr);
        gst_object_unref(pad);
        // Drops the reference to this sink that the iterator put in the value, so the value can
        // take the next one.
        g_value_reset(&v);
      }
      g_value_unset(&v);
      gst_iterator_free(it);
    }
    return pipeline;
  }
  // Gives back a borrowed pointer: callers must not unref it, and it is valid only as long as the
  // pipeline.
  GstAppSink* sink(const char* name = "sink") {
    GstElement* e = gst_bin_get_by_name(GST_BIN(pipeline), name);
    gst_object_unref(e);  // the pipeline keeps it
    return GST_APP_SINK(e);
  }
  GstElement* byName(const char* name) {
    GstElement* e = gst_bin_get_by_name(GST_BIN(pipeline), name);
    gst_object_unref(e);
    return e;
  }
  // Returns null on timeout or end of stream, so a stalled source fails an assertion and does not
  // hang the test. A non-null sample belongs to the caller, who unrefs it.
  static GstSample* pull(GstAppSink* s, GstClockTime timeout = 2 * GST_SECOND) {
    GstSample* sample = gst_app_sink_try_pull_sample(s, timeout);
    if (sample) ORU_TSAN_ACQUIRE(gst_sample_get_buffer(sample));
    return sample;
  }
  std::shared_ptr<FakeBackend> desk;
  GstElement* pipeline = nullptr;
};

// Reads the frame number that the scripted desktop leaves in the first 8 bytes of a picture. Tests
// that rely on it ask for bgra, where those bytes are the first two pixels. It also returns 0 if
// the buffer is shorter than 8 bytes or cannot be mapped.
uint64_t counterOf(GstSample* s) {
  GstMapInfo map;
  GstBuffer* b = gst_sample_get_buffer(s);
  uint64_t n = 0;
  if (gst_buffer_map(b, &map, GST_MAP_READ)) {
    if (map.size >= 8) std::memcpy(&n, map.data, 8);
    gst_buffer_unmap(b, &map);
  }
  return n;
}

// ------------------------------------------------------------------ video source
TEST_F(Elements, WindowCaptureCapsAndTimestamps) {
  launch("orusckvideosrc captured-window-id=42 framerate=60/1 ! appsink name=sink sync=true");
  ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  // A live base source shifts every timestamp by the running time of its first buffer;
  // from there they advance by exactly one frame interval.
  GstClockTime first = GST_CLOCK_TIME_NONE;
  for (int i = 0; i < 4; ++i) {
    GstSample* s = pull(sink());
    ASSERT_TRUE(s);
    GstBuffer* b = gst_sample_get_buffer(s);
    if (i == 0) first = GST_BUFFER_PTS(b);
    EXPECT_LT(first, GST_SECOND);
    // One interval at 60/1 is 1000000000 / 60 truncated to 16666666 ns, and the offsets are
    // multiples of that truncated value: the fourth buffer sits at 49999998 ns, not 50000000.
    EXPECT_EQ(GST_BUFFER_PTS(b) - first, guint64(i) * 16666666u);
    EXPECT_EQ(GST_BUFFER_DURATION(b), 16666666u);
    if (i == 0) {
      GstStructure* st = gst_caps_get_structure(gst_sample_get_caps(s), 0);
      EXPECT_STREQ(gst_structure_get_string(st, "format"), "NV12");
      int w = 0, h = 0, n = 0, d = 0;
      gst_structure_get_int(st, "width", &w);
      gst_structure_get_int(st, "height", &h);
      gst_structure_get_fraction(st, "framerate", &n, &d);
      EXPECT_EQ(w, 640);
      EXPECT_EQ(h, 360);
      EXPECT_EQ(n, 60);
      EXPECT_EQ(d, 1);
      // The fields are range, matrix, transfer and primaries. No colorspace is set here; with
      // p3-pq, as in EveryPixelFormat, only the last two change, from 7:1 to 14:11.
      EXPECT_STREQ(gst_structure_get_string(st, "colorimetry"), "1:3:7:1");
    }
    gst_sample_unref(s);
  }
}

TEST_F(Elements, EveryPixelFormat) {
  struct Row {
    const char* nick;
    const char* format;
  };
  // Maps the property nick to the caps format. The 8-bit YUV nicks give semi-planar formats with
  // interleaved chroma, the 10-bit ones give fully planar little-endian formats.
  const Row rows[] = {{"bgra", "BGRA"},          {"420", "NV12"},         {"422", "NV16"},     {"444", "NV24"},
                      {"420-10", "I420_10LE"}, {"422-10", "I422_10LE"}, {"444-10", "Y444_10LE"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.nick);
    launch(std::string("orusckvideosrc captured-window-id=43 framerate=60/1 colorspace=p3-pq pixel-format=") +
           r.nick + " ! appsink name=sink sync=false");
    ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    GstSample* s = pull(sink());
    ASSERT_TRUE(s);
    GstVideoInfo info;
    ASSERT_TRUE(gst_video_info_from_caps(&info, gst_sample_get_caps(s)));
    EXPECT_STREQ(gst_video_format_to_string(GST_VIDEO_INFO_FORMAT(&info)), r.format);
    EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&info), 802);  // 801 rounded up to even
    EXPECT_EQ(GST_VIDEO_INFO_HEIGHT(&info), 602);
    // The buffer must have exactly the layout that GStreamer derives from the caps, padding
    // included. For NV12 at 802x602 a row pads to 804 bytes, so the size is 804 * 602 + 804 * 301
    // = 726012.
    EXPECT_EQ(gst_buffer_get_size(gst_sample_get_buffer(s)), GST_VIDEO_INFO_SIZE(&info));
    EXPECT_STREQ(gst_structure_get_string(gst_caps_get_structure(gst_sample_get_caps(s), 0), "colorimetry"),
                 "1:3:14:11");
    gst_sample_unref(s);
    // The next round's launch() overwrites the pointer, so this pipeline is released here.
    // Clearing the pointer keeps TearDown from releasing it a second time after the last round.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    pipeline = nullptr;
  }
}

TEST_F(Elements, ResizeRenegotiatesBeforeTheFirstBufferOfTheNewSize) {
  launch("orusckvideosrc captured-window-id=42 framerate=60/1 ! appsink name=sink sync=false");
  ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  GstSample* s = pull(sink());
  ASSERT_TRUE(s);
  gst_sample_unref(s);
  // Resizes the window while the pipeline is playing, after the first sample has shown that caps
  // for 640 wide are already settled.
  desk->updateWindow(42, [](FakeWindow& w) { w.window.frame.width = 1280; w.window.frame.height = 720; });
  // NV12 takes 12 bits per pixel: 1280 * 720 * 3 / 2 = 1382400 bytes.
  const gsize big = 1280 * 720 * 3 / 2;
  bool sawBig = false;
  // Frames of the old size may still be queued, so the switch can come at any pull; 200 pulls
  // bound the search.
  for (int i = 0; i < 200 && !sawBig; ++i) {
    s = pull(sink());
    ASSERT_TRUE(s);
    GstVideoInfo info;
    ASSERT_TRUE(gst_video_info_from_caps(&info, gst_sample_get_caps(s)));
    // The buffer's byte size tells which window size it was captured at, and the caps must agree.
    // Caps that changed one buffer too early or too late would fail one of the two branches.
    if (gst_buffer_get_size(gst_sample_get_buffer(s)) == big) {
      sawBig = true;
      EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&info), 1280);
      EXPECT_EQ(GST_VIDEO_INFO_HEIGHT(&info), 720);
    } else {
      EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&info), 640);
    }
    gst_sample_unref(s);
  }
  EXPECT_TRUE(sawBig);
}

TEST_F(Elements, FrozenGrabRepeatsTheFrameWithRisingTimestamps) {
  // Set before the launch, so that even the first grab sees the frozen picture and the counter
  // stays at 0 in all the samples.
  desk->setFrozen(true);
  launch("orusckvideosrc captured-window-id=42 framerate=60/1 pixel-format=bgra ! appsink name=sink sync=true");
  ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  GstClockTime last = GST_CLOCK_TIME_NONE;
  for (int i = 0; i < 6; ++i) {
    GstSample* s = pull(sink());
    ASSERT_TRUE(s);
    EXPECT_EQ(counterOf(s), 0u);
    GstClockTime pts = GST_BUFFER_PTS(gst_sample_get_buffer(s));
    // There is no earlier timestamp on the first round, so the comparison starts with the second
    // sample.
    if (GST_CLOCK_TIME_IS_VALID(last)) {
      EXPECT_GT(pts, last);
    }
    last = pts;
    gst_sample_unref(s);
  }
}

TEST_F(Elements, ClosedWindowRepeatsTheLastFrame) {
  launch("orusckvideosrc captured-window-id=42 framerate=60/1 pixel-format=bgra ! appsink name=sink sync=true");
  ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  GstSample* s = pull(sink());
  ASSERT_TRUE(s);
  gst_sample_unref(s);
  // Once a grab has found the window gone, no new frame follows.
  const uint64_t grabsBefore = desk->counters().grabs;
  desk->removeWindow(42);
  // Waits until the desktop counts another grab after the removal; without it, the drain below
  // could run while the window was still being captured.
  ASSERT_TRUE(orutest::waitFor([&] { return desk->counters().grabs > grabsBefore; }, std::chrono::seconds(5)));
  uint64_t first = 0;
  GstClockTime last = 0;
  // Both variables are overwritten on each round, so after the loop they describe the twentieth
  // sample, not the first. The samples that follow must repeat its counter with later timestamps.
  for (int i = 0; i < 20; ++i) {  // drain what was queued before the close
    s = pull(sink());
    ASSERT_TRUE(s);
    first = counterOf(s);
    last = GST_BUFFER_PTS(gst_sample_get_buffer(s));
    gst_sample_unref(s);
  }
  for (int i = 0; i < 5; ++i) {
    s = pull(sink());
    ASSERT_TRUE(s);
    EXPECT_EQ(counterOf(s), first);
    EXPECT_GT(GST_BUFFER_PTS(gst_sample_get_buffer(s)), last);
    last = GST_BUFFER_PTS(gst_sample_get_buffer(s));
    gst_sample_unref(s);
  }
  // A new start finds no window.
  gst_element_set_state(pipeline, GST_STATE_NULL);
  // Created only now, so the message checked below must come from this restart and not from the
  // earlier run.
  LogCapture logs({"orusckvideosrc"});
  // PAUSED is enough to see the failure, since a base source runs its start step on the way from
  // READY to PAUSED.
  EXPECT_EQ(gst_element_set_state(pipeline, GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
  EXPECT_TRUE(logs.has("Could not set the app filter"));
}

TEST_F(Elements, TinyFrameAfterCapsKeepsTheCapsAndSendsZeros) {
  // Atomic because the test thread sets it while the capture side reads it in the mutator. Being
  // static it needs no capture, but it keeps its value if the test is repeated, hence the reset
  // below.
  static std::atomic<bool> tiny{false};
  tiny = false;
  shim::setSampleMutator([](sckshim::CMSampleBuffer& s, sckshim::SCStreamOutputType t) {
    // Audio samples pass unchanged, and so do screen samples until the test raises the flag.
    if (t != sckshim::SCStreamOutputTypeScreen || !tiny) return;
    s.imageBuffer = sckshim::CVPixelBufferCreate(2, 2, sckshim::fourcc('4', '2', '0', 'f'));
    sckshim::CFDictionary a;
    // The content rectangle and scale are replaced together with the image, so that the sample
    // consistently describes a 2x2 picture.
    a[sckshim::SCStreamFrameInfoContentRect] = sckshim::CGRectCreateDictionaryRepresentation(sckshim::CGRect{0, 0, 2, 2});
    a[sckshim::SCStreamFrameInfoContentScale] = 1.0;
    s.attachments = std::vector<sckshim::CFDictionary>{a};
  });
  launch("orusckvideosrc captured-window-id=42 framerate=60/1 ! appsink name=sink sync=false");
  ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  GstSample* s = pull(sink());
  ASSERT_TRUE(s);
  gst_sample_unref(s);
  // Raised only after a normal sample has arrived, so the caps are already fixed at 640x360 when
  // the first tiny frame comes.
  tiny = true;
  bool sawZeros = false, sawPassThrough = false;
  for (int i = 0; i < 300 && !sawPassThrough; ++i) {
    s = pull(sink());
    ASSERT_TRUE(s);
    GstVideoInfo info;
    ASSERT_TRUE(gst_video_info_from_caps(&info, gst_sample_get_caps(s)));
    EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&info), 640);
    gsize size = gst_buffer_get_size(gst_sample_get_buffer(s));
    // Three sizes can turn up: full frames still queued at 640 * 360 * 3 / 2 = 345600 bytes, a
    // 16-byte buffer of zeros, and the 12-byte tiny frame itself. The caps must stay at 640 wide
    // through all of them.
    if (size == 16) {
      GstMapInfo map;
      ASSERT_TRUE(gst_buffer_map(gst_sample_get_buffer(s), &map, GST_MAP_READ));
      for (gsize k = 0; k < 16; ++k) EXPECT_EQ(map.data[k], 0);
      gst_buffer_unmap(gst_sample_get_buffer(s), &map);
      sawZeros = true;
    } else if (size == 12) {  // NV12 2x2: rows of 4 bytes, 2 + 1 of them
      // Fixes the order: a tiny frame may pass through only after a zeroed buffer has been seen.
      EXPECT_TRUE(sawZeros);
      sawPassThrough = true;
    }
    gst_sample_unref(s);
  }
  EXPECT_TRUE(sawZeros);
  EXPECT_TRUE(sawPassThrough);
  shim::setSampleMutator(nullptr);
}

TEST_F(Elements, WindowIdsBeyond32BitsNeverWrap) {
  LogCapture logs({"orusckvideosrc"});
  // The id is 2^32 + 42. Cut to 32 bits it would become 42, a window that exists on this desktop,
  // and the start would wrongly succeed.
  launch("orusckvideosrc captured-window-id=4294967338 ! appsink name=sink");
  EXPECT_EQ(gst_element_set_state(pipeline, GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
  EXPECT_TRUE(logs.has("Could not set the app filter"));
  // The id is turned down while the filter is being chosen, before any stream is created.
  EXPECT_EQ(shim::counters().createStream.load(), 0);
}

TEST_F(Elements, StartWithoutTargetOrWithAnUnknownWindowFails) {
  LogCapture logs({"orusckvideosrc"});
  launch("orusckvideosrc ! appsink name=sink");
  EXPECT_EQ(gst_element_set_state(pipeline, GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
  GstBus* bus = gst_element_get_bus(pipeline);
  // This pop does not wait. It finds the message because the error is posted during the state
  // change that has just failed.
  GstMessage* m = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
  ASSERT_TRUE(m);
  GError* err = nullptr;
  gchar* dbg = nullptr;
  gst_message_parse_error(m, &err, &dbg);
  EXPECT_TRUE(g_error_matches(err, GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NOT_FOUND));
  EXPECT_STREQ(err->message, "Invalid screen capture device index");
  EXPECT_TRUE(logs.has("Invalid configuration. No valid capture input found."));
  g_error_free(err);
  g_free(dbg);
  gst_message_unref(m);
  gst_object_unref(bus);
  // A failed change to PAUSED does not bring the pipeline back to NULL, so that is done before the
  // unref. The pointer is reused by the launch below.
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);

  launch("orusckvideosrc captured-window-id=999 ! appsink name=sink");
  EXPECT_EQ(gst_element_set_state(pipeline, GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
  bus = gst_element_get_bus(pipeline);
  m = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
  ASSERT_TRUE(m);
  gst_message_parse_error(m, &err, &dbg);
  // An unknown window must be told apart from a missing target: both fail the start, but only the
  // missing target reports NOT_FOUND.
  EXPECT_FALSE(g_error_matches(err, GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NOT_FOUND));
  EXPECT_TRUE(logs.has("Could not set the app filter"));
  g_error_free(err);
  g_free(dbg);
  gst_message_unref(m);
  gst_object_unref(bus);
}

// The property getter hands over a newly allocated string, so the caller frees it. Null means the
// property is unset, and g_free accepts null.
gchar* readString(GstElement* e, const char* prop) {
  gchar* v = nullptr;
  g_object_get(e, prop, &v, NULL);
  return v;
}

TEST_F(Elements, TargetPropertiesReadBackByKind) {
  LogCapture logs({"orusckvideosrc"});
  GstElement* e = gst_element_factory_make("orusckvideosrc", nullptr);
  ASSERT_TRUE(e);
  struct Read {
    const char* name;
    const char* idx;
    const char* id;
    const char* disp;
  };
  // Reads all four properties after each change, which shows that the element has one target:
  // setting one kind must make the other three read as null.
  auto expect = [&](const char* wname, const char* wid, const char* did, const char* didx) {
    const std::pair<const char*, const char*> props[] = {{"captured-window-name", wname},
                                                         {"captured-window-id", wid},
                                                         {"captured-display-id", did},
                                                         {"captured-display-idx", didx}};
    for (auto [p, want] : props) {
      gchar* v = readString(e, p);
      EXPECT_STREQ(v, want) << p;
      g_free(v);
    }
  };
  expect(nullptr, nullptr, nullptr, nullptr);
  g_object_set(e, "captured-window-id", "42", NULL);
  expect(nullptr, "42", nullptr, nullptr);
  // A rejected value logs a warning and leaves the previous target in place, so 42 still reads
  // back. The unknown display index 7 below behaves the same way.
  g_object_set(e, "captured-window-id", "0", NULL);
  EXPECT_TRUE(logs.has("Invalid Window id (0)"));
  expect(nullptr, "42", nullptr, nullptr);
  g_object_set(e, "captured-display-idx", "7", NULL);
  EXPECT_TRUE(logs.has("Invalid device index: 7. No matching device."));
  expect(nullptr, "42", nullptr, nullptr);
  // The index is resolved to display ID 1 at once, yet it reads back as the index 0 that was set.
  // Setting ID 1 afterwards names the same display but moves the value to the id property.
  g_object_set(e, "captured-display-idx", "0", NULL);
  expect(nullptr, nullptr, nullptr, "0");
  EXPECT_TRUE(logs.has("Converted display index 0 to display ID 1"));
  g_object_set(e, "captured-display-id", "1", NULL);
  expect(nullptr, nullptr, "1", nullptr);
  g_object_set(e, "captured-window-name", "Notes", NULL);
  expect("Notes", nullptr, nullptr, nullptr);

  // A fraction property takes two integers in the argument list. The zero numerator is refused and
  // the 30/1 already in force stays.
  g_object_set(e, "framerate", 0, 1, NULL);
  int n = 0, d = 0;
  g_object_get(e, "framerate", &n, &d, NULL);
  EXPECT_EQ(n, 30);
  EXPECT_EQ(d, 1);
  EXPECT_TRUE(logs.has("Invalid framerate 0/1, keeping 30/1"));
  gst_object_unref(e);
}

TEST_F(Elements, StopDuringAWaitingCreateReturnsPromptly) {
  for (int i = 0; i < 20; ++i) {
    // At 1/1 the source can wait up to a second for its next frame, so a stop sent 20 ms after the
    // start is likely to land inside that wait. Twenty rounds vary the exact moment.
    launch("orusckvideosrc captured-window-id=42 framerate=1/1 ! appsink name=sink sync=true");
    ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto t0 = std::chrono::steady_clock::now();
    gst_element_set_state(pipeline, GST_STATE_NULL);
    // The bound equals one frame interval, so a stop that had to sit out the whole wait would miss
    // it.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
    gst_object_unref(pipeline);
    pipeline = nullptr;
  }
}

TEST_F(Elements, PausedQueueKeepsOnlyTheNewestFrames) {
  launch("orusckvideosrc name=src captured-window-id=42 framerate=60/1 pixel-format=bgra ! appsink name=sink "
         "sync=true");
  // A live source does not push while PAUSED; the capture keeps delivering.
  ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
  // At 60 frames per second, 120 samples take about two seconds, far more than the queue may hold.
  ASSERT_TRUE(orutest::waitFor([] { return shim::counters().screenSamples >= 120; }, std::chrono::seconds(20)));
  ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  GstSample* s = pull(sink());
  ASSERT_TRUE(s);
  // If the queue kept everything, this would be close to 0. With the newest 8 of at least 120
  // frames it is about 112, and the limit of 90 below leaves slack.
  uint64_t firstCounter = counterOf(s);
  gst_sample_unref(s);
  // At least 120 frames were captured while paused; the first one out is among the newest 8
  // (plus the frames of the short start-up).
  EXPECT_GE(firstCounter, 90u);
}

TEST_F(Elements, RestartBeginsAtZeroAndSendsAtOnce) {
  // One description holds two separate chains, so both sources share a pipeline, a clock and a
  // restart.
  launch("orusckvideosrc captured-window-id=42 framerate=60/1 ! appsink name=v sync=true "
         "orusckaudiosrc ! appsink name=a sync=true");
  ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  // Both branches ran for 3 s of stream time, well past the bound checked after the restart.
  auto reached = [&](const char* name) {
    GstSample* last = nullptr;
    // Reads the latest sample the sink has rendered without taking it from the queue. It is null
    // until one has arrived, and otherwise comes with a reference that is dropped below.
    g_object_get(sink(name), "last-sample", &last, NULL);
    const bool far = last && GST_BUFFER_PTS_IS_VALID(gst_sample_get_buffer(last)) &&
                     GST_BUFFER_PTS(gst_sample_get_buffer(last)) >= 3 * GST_SECOND;
    if (last) gst_sample_unref(last);
    return far;
  };
  ASSERT_TRUE(orutest::waitFor([&] { return reached("v") && reached("a"); }, std::chrono::seconds(20)));
  gst_element_set_state(pipeline, GST_STATE_NULL);
  ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  auto t0 = std::chrono::steady_clock::now();
  for (const char* name : {"v", "a"}) {
    SCOPED_TRACE(name);
    GstSample* s = pull(sink(name));
    ASSERT_TRUE(s);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1500));
    // The first run went past 3 s, so a timestamp carried over from it would exceed this bound by
    // far.
    EXPECT_LT(GST_BUFFER_PTS(gst_sample_get_buffer(s)), 1500 * GST_MSECOND);
    gst_sample_unref(s);
  }
  // The audio source still delivers tone (not only silence) after the restart.
  bool tone = false;
  for (int i = 0; i < 200 && !tone; ++i) {
    GstSample* s = pull(sink("a"));
    ASSERT_TRUE(s);
    // A captured chunk is 1024 frames of two 4-byte float channels, 8192 bytes. Silence buffers
    // are 1920 bytes, so the size alone tells them apart.
    tone = gst_buffer_get_size(gst_sample_get_buffer(s)) == 1024 * 8;
    gst_sample_unref(s);
  }
  EXPECT_TRUE(tone);
}

// ------------------------------------------------------------------ device provider
TEST_F(Elements, DeviceProviderListsTheScreensInOrder) {
  // The ids 5 and 8 differ from the indexes 0 and 1, so a provider that mixed up id and index
  // would fail the checks below.
  desk->mutateScene([](oru::desktop::fake::FakeScene& sc) {
    sc.displays = {sckshim::DisplayInfo{5, sckshim::Rect{0, 0, 1920, 1080}, "Main", 1.0, 1.0},
                   sckshim::DisplayInfo{8, sckshim::Rect{1920, 0, 1280, 1024}, "Side", 1.0, 2.0}};
  });
  GstDeviceProvider* p = gst_device_provider_factory_get_by_name("orusckdeviceprovider");
  ASSERT_TRUE(p);
  GList* devices = gst_device_provider_get_devices(p);
  ASSERT_EQ(g_list_length(devices), 2u);
  const int ids[] = {5, 8}, widths[] = {1920, 1280};
  int i = 0;
  for (GList* l = devices; l; l = l->next, ++i) {
    GstDevice* dev = GST_DEVICE(l->data);
    gchar* cls = gst_device_get_device_class(dev);
    EXPECT_STREQ(cls, "Monitor/Source");
    g_free(cls);
    GstStructure* props = gst_device_get_properties(dev);
    // The index starts at -1 because 0 is a valid index: a missing field would otherwise pass for
    // the first screen.
    int id = 0, idx = -1, w = 0;
    gboolean hdr = FALSE;
    EXPECT_STREQ(gst_structure_get_name(props), "orusck-proplist");
    EXPECT_STREQ(gst_structure_get_string(props, "device.api"), "sck");
    gst_structure_get_int(props, "sck.id", &id);
    gst_structure_get_int(props, "sck.idx", &idx);
    gst_structure_get_int(props, "display.size.width", &w);
    gst_structure_get_boolean(props, "display.hdr", &hdr);
    EXPECT_EQ(id, ids[i]);
    EXPECT_EQ(idx, i);
    EXPECT_EQ(w, widths[i]);
    EXPECT_EQ(bool(hdr), i == 1);
    gst_structure_free(props);
    GstCaps* caps = gst_device_get_caps(dev);
    int cw = 0;
    gst_structure_get_int(gst_caps_get_structure(caps, 0), "width", &cw);
    EXPECT_EQ(cw, widths[i]);
    gst_caps_unref(caps);
    // The element made from a device must target the screen by its display id, which is why the id
    // property, not the index, is read back.
    GstElement* e = gst_device_create_element(dev, "from-device");
    ASSERT_TRUE(e);
    gchar* did = readString(e, "captured-display-id");
    EXPECT_EQ(std::string(did), std::to_string(ids[i]));
    g_free(did);
    gst_object_unref(e);
  }
  g_list_free_full(devices, gst_object_unref);
  gst_object_unref(p);
}

// ------------------------------------------------------------------ audio source
TEST_F(Elements, AudioSilenceFillsWhenNoChunkArrives) {
  desk->setAudioNoData(true);
  launch("orusckaudiosrc name=src ! appsink name=sink sync=true");
  ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  GstClockTime first = GST_CLOCK_TIME_NONE;
  for (int i = 0; i < 3; ++i) {
    GstSample* s = pull(sink());
    ASSERT_TRUE(s);
    GstBuffer* b = gst_sample_get_buffer(s);
    if (i == 0) first = GST_BUFFER_PTS(b);
    // A silence buffer lasts 5 ms. At 48000 Hz that is 240 frames of 8 bytes, which gives the 1920
    // bytes checked below.
    EXPECT_EQ(GST_BUFFER_PTS(b) - first, guint64(i) * 5000000u);
    EXPECT_EQ(GST_BUFFER_DURATION(b), 5000000u);
    ASSERT_EQ(gst_buffer_get_size(b), 1920u);
    GstMapInfo map;
    ASSERT_TRUE(gst_buffer_map(b, &map, GST_MAP_READ));
    for (gsize k = 0; k < map.size; ++k) ASSERT_EQ(map.data[k], 0);
    gst_buffer_unmap(b, &map);
    if (i == 0) {
      GstPad* pad = gst_element_get_static_pad(byName("src"), "src");
      GstCaps* tmpl = gst_pad_get_pad_template_caps(pad);
      GstCaps* cur = gst_sample_get_caps(s);
      EXPECT_TRUE(gst_caps_is_fixed(cur));
      // Being a subset in both directions means the two caps are equal, so the pad template offers
      // exactly one fixed format. The sample's caps are borrowed, while the template caps carry a
      // reference to drop.
      EXPECT_TRUE(gst_caps_is_subset(cur, tmpl) && gst_caps_is_subset(tmpl, cur));
      gst_caps_unref(tmpl);
      gst_object_unref(pad);
    }
    gst_sample_unref(s);
  }
}

// Counts sign changes, with zero treated as positive: -1, 0, 1, -1 gives 2. A tone crosses twice
// per cycle, so callers halve the count. Fewer than two values give 0.
int zeroCrossings(const std::vector<float>& v) {
  int n = 0;
  for (size_t i = 1; i < v.size(); ++i) n += (v[i - 1] < 0) != (v[i] < 0);
  return n;
}

TEST_F(Elements, AudioChunksCarryTonesPerChannel) {
  launch("orusckaudiosrc ! appsink name=sink sync=false");
  ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  std::vector<float> left, right;
  GstClockTime expected = GST_CLOCK_TIME_NONE;
  int chunks = 0;
  // Silence may be mixed in between chunks and does not count towards the 48, so the number of
  // pulls has its own limit.
  for (int i = 0; i < 2000 && chunks < 48; ++i) {
    GstSample* s = pull(sink());
    ASSERT_TRUE(s);
    GstBuffer* b = gst_sample_get_buffer(s);
    // Every buffer must begin exactly where the one before it ended, whether either holds sound or
    // silence.
    if (GST_CLOCK_TIME_IS_VALID(expected)) {
      EXPECT_EQ(GST_BUFFER_PTS(b), expected);
    }
    expected = GST_BUFFER_PTS(b) + GST_BUFFER_DURATION(b);
    if (gst_buffer_get_size(b) == 1024 * 8) {
      // 1024 frames at 48000 Hz last 21333333 ns, truncated.
      EXPECT_EQ(GST_BUFFER_DURATION(b), 21333333u);
      GstMapInfo map;
      ASSERT_TRUE(gst_buffer_map(b, &map, GST_MAP_READ));
      const float* f = reinterpret_cast<const float*>(map.data);
      for (int k = 0; k < 1024; ++k) {
        // Samples are interleaved, left at even positions and right at odd ones. Swapped or planar
        // data would show up as wrong frequencies below.
        left.push_back(f[2 * k]);
        right.push_back(f[2 * k + 1]);
      }
      gst_buffer_unmap(b, &map);
      ++chunks;
    }
    gst_sample_unref(s);
  }
  ASSERT_EQ(chunks, 48);
  const double seconds = double(left.size()) / 48000.0;
  // 48 chunks hold 49152 samples per channel, or 1.024 s, so 440 Hz gives about 901 crossings. The
  // tolerance of 15 Hz allows roughly 31 crossings either way.
  EXPECT_NEAR(zeroCrossings(left) / 2.0 / seconds, 440.0, 15.0);
  EXPECT_NEAR(zeroCrossings(right) / 2.0 / seconds, 880.0, 15.0);
}

TEST_F(Elements, AudioPropertiesShareOneTarget) {
  GstElement* e = gst_element_factory_make("orusckaudiosrc", nullptr);
  ASSERT_TRUE(e);
  for (const char* p :
       {"ignored-app-name", "captured-app-name", "captured-app-id", "captured-window-name", "captured-window-id"}) {
    gchar* v = readString(e, p);
    EXPECT_EQ(v, nullptr) << p;
    g_free(v);
  }
  g_object_set(e, "captured-app-name", "NoSuchApp", NULL);
  // Reading through a different property than the one set shows that the target string is shared
  // and returned whatever kind was chosen.
  gchar* v = readString(e, "ignored-app-name");
  EXPECT_STREQ(v, "NoSuchApp");
  g_free(v);
  auto* self = GST_ORU_SCK_AUDIO_SRC(e);
  // Setting the property alone has already built the capture and its filter; the element never
  // leaves the NULL state in this test.
  ASSERT_TRUE(self->capture && self->capture->filter);
  // An unknown application yields an including filter with an empty list, so nothing matches; an
  // excluding filter with an empty list would let every application through.
  EXPECT_EQ(self->capture->filter->mode, sckshim::SCContentFilter::Mode::DisplayIncludingApplications);
  EXPECT_TRUE(self->capture->filter->applications.empty());
  g_object_set(e, "captured-app-id", "4343", NULL);
  ASSERT_EQ(self->capture->filter->applications.size(), 1u);
  EXPECT_EQ(self->capture->filter->applications[0]->applicationName, "Notes");
  // One filter update for each of the two properties set; reading properties adds none.
  EXPECT_EQ(shim::counters().updateContentFilter.load(), 2);
  gst_object_unref(e);
}

TEST_F(Elements, AudioChunkWithRateZeroIsSkipped) {
  shim::setSampleMutator([](sckshim::CMSampleBuffer& s, sckshim::SCStreamOutputType t) {
    // Clears only the sample rate, and only where an audio format description is present; the rest
    // of the chunk stays as captured.
    if (t == sckshim::SCStreamOutputTypeAudio && s.asbd) s.asbd->mSampleRate = 0;
  });
  LogCapture logs({"orusckaudiosrc"});
  launch("orusckaudiosrc ! appsink name=sink sync=true");
  ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  // Thirty silence buffers cover 150 ms, the length of about seven chunks of 21 ms, so several
  // chunks should have been due and passed over by then.
  for (int i = 0; i < 30; ++i) {
    GstSample* s = pull(sink());
    ASSERT_TRUE(s);
    EXPECT_EQ(GST_BUFFER_DURATION(gst_sample_get_buffer(s)), 5000000u);
    gst_sample_unref(s);
  }
  EXPECT_TRUE(logs.has("Skipping an audio chunk with a sample rate of 0"));
}

TEST_F(Elements, AudioStartFailsPromptlyWithoutASoundServer) {
  desk->setAudioOpenFails(true);
  LogCapture logs({"orusckaudiosrc"});
  launch("orusckaudiosrc ! appsink name=sink");
  ::testing::internal::CaptureStdout();
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(gst_element_set_state(pipeline, GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
  // The glue's waits may last up to 5 s, so this bound fails if the error is only noticed when
  // such a wait runs out.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  // The glue's own message goes to standard output and not to the GStreamer log, so it is captured
  // separately from the element's log line checked last.
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Unable to start the capture: Audio capture unavailable"), std::string::npos) << out;
  EXPECT_TRUE(logs.has("Could not start audio capture"));
}

}  // namespace
