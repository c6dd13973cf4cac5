// The capture elements on a real X server (Xvfb in CI): windows of known colour made
// with Xlib are captured through the framework stand-in and the desktop layer's x11 backend.
#include "x_test_display.h"  // first: gtest before Xlib

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "WaitFor.h"
#include "oru/desktop/testing/backends.h"
#include "sckshim/sckshim.h"

extern "C" {
// These names follow GStreamer's scheme for statically linked plugins and need C linkage to
// resolve. Both must be called before a pipeline description can name the elements.
void gst_plugin_orusckvideo_register(void);
void gst_plugin_orusckaudio_register(void);
}

namespace {

using namespace oru::desktop::testsupport;

// Collects debug messages while in scope, in place of the default log output. Create it just
// before the step whose messages matter, since anything logged earlier is lost.
class LogCapture {
 public:
  explicit LogCapture(const char* category) {
    gst_debug_remove_log_function(gst_debug_log_default);
    gst_debug_set_threshold_for_name(category, GST_LEVEL_LOG);
    gst_debug_add_log_function(&LogCapture::fn, this, nullptr);
  }
  ~LogCapture() {
    // Removal goes by the user data pointer, so it takes out this object's own function. It has to
    // happen before the mutex and the lines are destroyed.
    gst_debug_remove_log_function_by_data(this);
    gst_debug_add_log_function(gst_debug_log_default, nullptr, nullptr);
    // TRUE clears the earlier thresholds first, so the LOG level set in the constructor does not
    // outlive the object.
    gst_debug_set_threshold_from_string("*:0", TRUE);
  }
  // Finds the text anywhere within a collected message. The lock is needed because elements may
  // log from their own threads.
  bool has(const std::string& text) {
    std::lock_guard<std::mutex> lk(m_);
    for (const auto& l : lines_)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  static void fn(GstDebugCategory*, GstDebugLevel, const gchar*, const gchar*, gint, GObject*, GstDebugMessage* msg,
                 gpointer data) {
    auto* self = static_cast<LogCapture*>(data);
    std::lock_guard<std::mutex> lk(self->m_);
    // The message object is valid just during this call, so its text is formatted and copied here.
    self->lines_.push_back(gst_debug_message_get(msg));
  }
  std::mutex m_;
  std::vector<std::string> lines_;
};

// Tests make windows with window(), start a pipeline with launch() and take frames with pull().
// The installed desktop outlives the fixture object, so TearDown has to take it out again.
class SckX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    ORU_OPEN_X11_OR_SKIP(dpy);
    static std::once_flag once;
    // The fixture is rebuilt for each test, but plugin registration belongs to the process and
    // runs once.
    std::call_once(once, [] {
      gst_plugin_orusckvideo_register();
      gst_plugin_orusckaudio_register();
    });
    std::string name;
    auto backend = oru::desktop::detail::makeX11Backend(nullptr, &name);
    ASSERT_TRUE(backend) << "no x11 backend on " << name;
    sckshim::testing::installDesktop(backend);
    sckshim::testing::setMacosVersion(15, 0, 0);
  }
  // googletest calls this even when SetUp skipped or failed, so dpy and pipeline may be null here.
  // The capture stops first, before its windows and the connection go away.
  void TearDown() override {
    dropPipeline();
    for (::Window w : windows) XDestroyWindow(dpy, w);
    if (dpy) {
      XSync(dpy, False);
      XCloseDisplay(dpy);
    }
    sckshim::testing::installDesktop(nullptr);
  }
  // Stops the pipeline and finalizes it on this thread: GStreamer's own threads may hold it
  // briefly after the state change and would otherwise close the capture after the test.
  void dropPipeline() {
    // Lets TearDown call this again after a test has already dropped its pipeline.
    if (!pipeline) return;
    gst_element_set_state(pipeline, GST_STATE_NULL);
    // At a count of 1 the fixture holds the last reference, so the unref below is the one that
    // finalizes. A timeout fails the test but still releases it.
    EXPECT_TRUE(orutest::waitFor([&] { return GST_OBJECT_REFCOUNT_VALUE(pipeline) == 1; }, std::chrono::seconds(10)));
    gst_object_unref(pipeline);
    pipeline = nullptr;
  }
  ::Window window(int x, int y, int w, int h, unsigned long rgb) {
    ::Window win = makeWindow(dpy, x, y, w, h, rgb, "Oru capture test", true);
    windows.push_back(win);
    return win;
  }
  // The assertion returns from this helper, not from the calling test. A second launch needs
  // dropPipeline() first, because the pointer is overwritten.
  void launch(const std::string& desc) {
    GError* err = nullptr;
    pipeline = gst_parse_launch(desc.c_str(), &err);
    ASSERT_EQ(err, nullptr) << err->message;
  }
  // The lookup returns a new reference, which is given back at once. The bin's own reference keeps
  // the sink alive, so the result is good for as long as the pipeline is.
  GstAppSink* sink() {
    GstElement* e = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    gst_object_unref(e);
    return GST_APP_SINK(e);
  }
  // Waits at most 2 seconds and gives null on a timeout or end of stream. The caller must unref
  // the sample.
  GstSample* pull() { return gst_app_sink_try_pull_sample(sink(), 2 * GST_SECOND); }
  // Hiding the cursor keeps it out of the colour checks, and sync=false hands frames over without
  // waiting for the clock. The extra text holds further source properties and may be empty.
  std::string capture(::Window w, const char* extra) {
    return "orusckvideosrc captured-window-id=" + std::to_string(w) + " framerate=60/1 show-cursor=false " + extra +
           " ! appsink name=sink sync=false";
  }

  ::Display* dpy = nullptr;
  std::vector<::Window> windows;
  GstElement* pipeline = nullptr;
};

// Keeps a sample's buffer mapped for its own lifetime; check ok before reading. The mapped frame
// holds its own buffer reference, so it may outlast the sample. Don't copy it: both copies would
// unmap.
struct Mapped {
  GstVideoFrame frame;
  GstVideoInfo info;
  bool ok = false;
  explicit Mapped(GstSample* s) {
    ok = gst_video_info_from_caps(&info, gst_sample_get_caps(s)) &&
         gst_video_frame_map(&frame, &info, gst_sample_get_buffer(s), GST_MAP_READ);
  }
  ~Mapped() {
    if (ok) gst_video_frame_unmap(&frame);
  }
  // x and y count samples of the chosen plane, not picture pixels: in NV12, picture point
  // (160,120) is the chroma pair (80,60), 2 bytes wide. Rows are stepped by stride because they
  // may carry padding.
  const uint8_t* at(int plane, int x, int y, int bytesPerSample) const {
    return static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, plane)) +
           y * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane) + x * bytesPerSample;
  }
};

TEST_F(SckX11, RedWindowArrivesRedAtItsSize) {
  ::Window red = window(40, 40, 320, 240, 0xFF0000);
  launch(capture(red, "pixel-format=bgra"));
  ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  GstSample* s = pull();
  ASSERT_TRUE(s);
  {
    Mapped m(s);
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(GST_VIDEO_INFO_FORMAT(&m.info), GST_VIDEO_FORMAT_BGRA);
    EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&m.info), 320);
    EXPECT_EQ(GST_VIDEO_INFO_HEIGHT(&m.info), 240);
    const uint8_t* p = m.at(0, 160, 120, 4);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[2], 255);
    EXPECT_EQ(p[3], 255);
  }
  gst_sample_unref(s);
  dropPipeline();

  launch(capture(red, "pixel-format=420"));
  ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  s = pull();
  ASSERT_TRUE(s);
  {
    Mapped m(s);
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(GST_VIDEO_INFO_FORMAT(&m.info), GST_VIDEO_FORMAT_NV12);
    // Pure red in full-range BT.709: Y = 0.2126 * 255 = 54, Cb = 128 - 29 = 99, and Cr = 128 +
    // 127.5, which is clamped to 255. Hence the one-sided check on the last value.
    EXPECT_NEAR(*m.at(0, 160, 120, 1), 54, 2);
    const uint8_t* uv = m.at(1, 80, 60, 2);
    EXPECT_NEAR(uv[0], 99, 2);
    EXPECT_GE(uv[1], 254);
  }
  gst_sample_unref(s);
}

TEST_F(SckX11, OddWindowIsPaddedWithBlack) {
  ::Window w = window(60, 60, 321, 241, 0x00FF00);
  launch(capture(w, "pixel-format=bgra"));
  ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  GstSample* s = pull();
  ASSERT_TRUE(s);
  Mapped m(s);
  ASSERT_TRUE(m.ok);
  EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&m.info), 322);
  EXPECT_EQ(GST_VIDEO_INFO_HEIGHT(&m.info), 242);
  EXPECT_EQ(m.at(0, 320, 100, 4)[1], 255);  // inside: green
  // 321x241 is rounded up to even sizes, so column 321 and row 241 are the padding. Green reads
  // 255 inside the window and 0 in black, which makes that byte enough to tell them apart.
  for (int y = 0; y < 242; y += 17) EXPECT_EQ(m.at(0, 321, y, 4)[1], 0) << y;
  for (int x = 0; x < 322; x += 13) EXPECT_EQ(m.at(0, x, 241, 4)[1], 0) << x;
  gst_sample_unref(s);
}

TEST_F(SckX11, ResizeRenegotiates) {
  ::Window w = window(80, 80, 320, 240, 0x0000FF);
  launch(capture(w, ""));
  ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  GstSample* s = pull();
  ASSERT_TRUE(s);
  gst_sample_unref(s);
  XResizeWindow(dpy, w, 400, 300);
  XSync(dpy, False);
  // Size of an 8-bit 4:2:0 frame: 180000 bytes, against 115200 for the first 320x240 frames.
  const gsize big = 400 * 300 * 3 / 2;
  bool sawBig = false;
  // Frames of the old size may still arrive after the resize, so up to 300 samples are looked
  // through, about 5 seconds at 60/1.
  for (int i = 0; i < 300 && !sawBig; ++i) {
    s = pull();
    ASSERT_TRUE(s);
    GstVideoInfo info;
    ASSERT_TRUE(gst_video_info_from_caps(&info, gst_sample_get_caps(s)));
    // The new size is recognised by the buffer, then the caps of that same sample must agree with
    // it.
    if (gst_buffer_get_size(gst_sample_get_buffer(s)) == big) {
      sawBig = true;
      EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&info), 400);
      EXPECT_EQ(GST_VIDEO_INFO_HEIGHT(&info), 300);
    }
    gst_sample_unref(s);
  }
  EXPECT_TRUE(sawBig);
}

TEST_F(SckX11, ClosedWindowKeepsThePipelineRunning) {
  ::Window w = window(100, 100, 160, 120, 0xFF00FF);
  launch(capture(w, "pixel-format=bgra"));
  ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  GstSample* s = pull();
  ASSERT_TRUE(s);
  gst_sample_unref(s);
  XDestroyWindow(dpy, w);
  XSync(dpy, False);
  // The window is already gone. Destroying it again in TearDown would raise an X error, which ends
  // the process under Xlib's default handler.
  windows.clear();
  // 300 ms at 60/1 is about 18 frames, so the 20 pulls that follow reach past this pause.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (int i = 0; i < 20; ++i) {  // whatever was queued before the close
    s = pull();
    ASSERT_TRUE(s);
    gst_sample_unref(s);
  }
  GstClockTime last = 0;
  for (int i = 0; i < 10; ++i) {
    s = pull();
    ASSERT_TRUE(s) << "the pipeline stalled after the window closed";
    GstClockTime pts = GST_BUFFER_PTS(gst_sample_get_buffer(s));
    EXPECT_GT(pts, last);
    last = pts;
    Mapped m(s);
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(m.at(0, 80, 60, 4)[2], 255);  // the last frame, repeated
    gst_sample_unref(s);
  }
  gst_element_set_state(pipeline, GST_STATE_NULL);
  // Created after the stop, so it sees the restart alone. A running capture outlives its window,
  // but a new start on the vanished id must fail.
  LogCapture logs("orusckvideosrc");
  EXPECT_EQ(gst_element_set_state(pipeline, GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
  EXPECT_TRUE(logs.has("Could not set the app filter"));
}

TEST_F(SckX11, CoveredAndPartlyOffScreenWindowsStillCapture) {
  int op = 0, ev = 0, err = 0;
  // Without Composite the server need not keep the pixels of hidden window areas, so there would
  // be nothing dependable to compare. The three output arguments are required by the call and not
  // used.
  if (!XQueryExtension(dpy, "Composite", &op, &ev, &err)) GTEST_SKIP() << "the X server has no Composite extension";
  int rw = DisplayWidth(dpy, DefaultScreen(dpy));
  struct Row {
    const char* name;
    int x, y;
    bool cover;
  };
  // The cover spans 180..460 by 180..380 and so hides the red window, 200..440 by 200..360, with
  // 20 pixels to spare. In the second row just the left 100 columns are on screen.
  const Row rows[] = {{"covered", 200, 200, true}, {"partly off-screen", rw - 100, 50, false}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ::Window red = window(r.x, r.y, 240, 160, 0xFF0000);
    if (r.cover) window(r.x - 20, r.y - 20, 280, 200, 0x00FF00);  // on top
    launch(capture(red, "pixel-format=bgra"));
    ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    GstSample* s = pull();
    ASSERT_TRUE(s);
    {
      Mapped m(s);
      ASSERT_TRUE(m.ok);
      // For the off-screen row, (120,80) and (220,150) lie beyond the screen edge and (10,10) is
      // visible. A green byte of 255 would mean the cover was captured.
      for (auto [x, y] : {std::pair<int, int>{120, 80}, {220, 150}, {10, 10}}) {
        const uint8_t* p = m.at(0, x, y, 4);
        EXPECT_EQ(p[2], 255) << x << "," << y;
        EXPECT_EQ(p[1], 0) << x << "," << y;
      }
    }
    gst_sample_unref(s);
    dropPipeline();
  }
}

TEST_F(SckX11, DisplayDeviceHasTheRootSize) {
  int rw = DisplayWidth(dpy, DefaultScreen(dpy)), rh = DisplayHeight(dpy, DefaultScreen(dpy));
  GstDeviceProvider* p = gst_device_provider_factory_get_by_name("orusckdeviceprovider");
  ASSERT_TRUE(p);
  GList* devices = gst_device_provider_get_devices(p);
  ASSERT_GE(g_list_length(devices), 1u);
  GstStructure* props = gst_device_get_properties(GST_DEVICE(devices->data));
  int w = 0, h = 0;
  // Starts as TRUE because a missing field leaves the variable untouched; the check below then
  // fails instead of passing by default.
  gboolean hdr = TRUE;
  gst_structure_get_int(props, "display.size.width", &w);
  gst_structure_get_int(props, "display.size.height", &h);
  gst_structure_get_boolean(props, "display.hdr", &hdr);
  EXPECT_EQ(w, rw);
  EXPECT_EQ(h, rh);
  EXPECT_FALSE(hdr);
  gst_structure_free(props);
  g_list_free_full(devices, gst_object_unref);
  gst_object_unref(p);

  launch("orusckvideosrc captured-display-idx=0 framerate=30/1 ! appsink name=sink sync=false");
  ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  GstSample* s = pull();
  ASSERT_TRUE(s);
  GstVideoInfo info;
  ASSERT_TRUE(gst_video_info_from_caps(&info, gst_sample_get_caps(s)));
  // Rounds up to an even number: 1365 becomes 1366, and 1366 stays.
  EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&info), (rw + 1) & ~1);
  EXPECT_EQ(GST_VIDEO_INFO_HEIGHT(&info), (rh + 1) & ~1);
  gst_sample_unref(s);
}

TEST_F(SckX11, AudioWithoutASoundServerFailsPromptly) {
  LogCapture logs("orusckaudiosrc");
  launch("orusckaudiosrc ! appsink name=sink");
  ::testing::internal::CaptureStdout();
  auto t0 = std::chrono::steady_clock::now();
  GstStateChangeReturn r = gst_element_set_state(pipeline, GST_STATE_PAUSED);
  auto took = std::chrono::steady_clock::now() - t0;
  // Read before the skip, so that stdout is restored on both paths.
  std::string out = ::testing::internal::GetCapturedStdout();
  if (r != GST_STATE_CHANGE_FAILURE) GTEST_SKIP() << "a sound server is reachable here";
  EXPECT_LT(took, std::chrono::seconds(2));
  EXPECT_NE(out.find("Unable to start the capture:"), std::string::npos) << out;
  EXPECT_TRUE(logs.has("Could not start audio capture"));
}

}  // namespace
