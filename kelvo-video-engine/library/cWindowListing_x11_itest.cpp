// Window listing, previews and window streaming against a real X server (Xvfb in CI), with
// the test's own windows of known colours.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "OruGstStaticPlugins.h"
#include "TestPorts.h"
#include "oru/desktop/testing/backends.h"
#include "cStreamingCfgFactory.h"
#include "cWindowCaptureAndStreamingPipelineBuilder.h"
#include "cWindowListing.h"
#include "oru/desktop/desktop.h"
#include "oru/os/oru_os.h"
#include "testsupport/JpegCheck.h"
#include "x_test_display.h"

using namespace qarn::oru;
using namespace std::chrono_literals;
namespace ts = oru::desktop::testsupport;

namespace {

// Colours are written as 0xRRGGBB. The same constants fill the windows and serve as the expected
// centre colours.
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kGreen = 0x00FF00;

// Every test starts with a red window of 320 x 240 and a green one of 160 x 120, side by side so
// that neither covers the other. The listing reaches them through the installed backend, not
// through mDisplay.
class WindowListingX11 : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { oru_gst_init_static_plugins(); }
  void SetUp() override {
    // A skip leaves mDisplay null and both windows 0, which TearDown has to cope with.
    ORU_OPEN_X11_OR_SKIP(mDisplay);
    auto backend = oru::desktop::detail::makeX11Backend(nullptr, nullptr);
    ASSERT_NE(backend, nullptr);
    oru::desktop::testing::install(backend);
    oru::os::testing::captureSystemLog([](const std::string&) {});
    mRed = ts::makeWindow(mDisplay, 10, 10, 320, 240, kRed, "Oru listing red", true);
    mGreen = ts::makeWindow(mDisplay, 400, 10, 160, 120, kGreen, "Oru listing green", true);
  }
  void TearDown() override {
    oru::os::testing::captureSystemLog(nullptr);
    oru::desktop::testing::reset();
    if (mDisplay) {
      for (::Window w : {mRed, mGreen})
        if (w) XDestroyWindow(mDisplay, w);
      XSync(mDisplay, False);
      XCloseDisplay(mDisplay);
    }
  }
  ::Display* mDisplay = nullptr;
  ::Window mRed = 0, mGreen = 0;
};

TEST_F(WindowListingX11, ListsTheTestsWindowsWithPicturesOfTheirColours) {
  // Pid 0 limits the listing to this process, so exactly the two windows of the fixture are
  // expected whatever else is on the server.
  auto listing = cWindowListing::getWindowListing(0, "", true, true, true);
  ASSERT_EQ(listing->size(), 2u);
  struct Expected {
    ::Window id;
    const char* title;
    uint32_t w, h, colour;
  };
  for (const Expected& e : {Expected{mRed, "Oru listing red", 320, 240, kRed},
                            Expected{mGreen, "Oru listing green", 160, 120, kGreen}}) {
    SCOPED_TRACE(e.title);
    auto it = listing->find(static_cast<long long>(e.id));
    ASSERT_NE(it, listing->end());
    cWindowPreview& preview = it->second;
    EXPECT_EQ(preview.getWindowLabel(false), e.title);
    EXPECT_EQ(preview.getWindowDimension(false), cWindowDimension(e.w, e.h));
    const auto jpeg = testsupport::decodeBase64Jpeg(preview.getWindowPreview(false));
    ASSERT_TRUE(jpeg.isJpeg());
    EXPECT_EQ(preview.getWindowPreviewSize(false), jpeg.bytes.size());
    EXPECT_EQ(jpeg.width, static_cast<int>(e.w));
    EXPECT_EQ(jpeg.height, static_cast<int>(e.h));
    // The pixel is compared with a tolerance, since JPEG does not keep colours exactly.
    EXPECT_TRUE(testsupport::nearColour(jpeg.centre(), e.colour, 32));
  }

  // The single preview must give the same label and colour as the listing, without going through
  // it.
  cWindowPreview single = cWindowListing::getWindowPreview(static_cast<long long>(mGreen), true, 1);
  EXPECT_EQ(single.getWindowLabel(false), "Oru listing green");
  EXPECT_TRUE(testsupport::nearColour(testsupport::decodeBase64Jpeg(single.getWindowPreview(false)).centre(), kGreen, 32));
}

TEST_F(WindowListingX11, AClosedWindowGetsEmptyAnswers) {
  const long long id = static_cast<long long>(mGreen);
  XDestroyWindow(mDisplay, mGreen);
  XSync(mDisplay, False);
  // Tells TearDown that this window is gone.
  mGreen = 0;
  EXPECT_FALSE(cWindowListing::isAvailableWindow(id));
  cWindowPreview preview = cWindowListing::getWindowPreview(id, true, 1);
  EXPECT_EQ(preview.getWindowLabel(false), "");
  EXPECT_EQ(preview.getWindowPreview(false), "");
  EXPECT_EQ(preview.getWindowDimension(false), cWindowDimension(0, 0));
  // Previews are wanted here as well; the red window must still be listed once the green one has
  // gone.
  auto listing = cWindowListing::getWindowListing(0, "", true, true, true);
  EXPECT_EQ(listing->size(), 1u);
  EXPECT_EQ(listing->count(static_cast<long long>(mRed)), 1u);
}

// Frames of the red window streamed over SRT to a listener that decodes them.
TEST_F(WindowListingX11, AWindowStreamReachesAnSrtListener) {
  // SRT runs over UDP, so a free UDP port is needed. The same address serves the receiver as
  // listener and the stream as sender.
  const int port = oru::test::freeUdpPort();
  ASSERT_GT(port, 0);
  const std::string uri = "srt://127.0.0.1:" + std::to_string(port);
  GError* error = nullptr;
  // Decodes the stream to packed RGB. With sync=false frames are handed over without waiting for
  // their time, and with max-buffers=2 and drop=true old frames give way, so the decoder does not
  // stall while the test is not pulling.
  GstElement* receiver = gst_parse_launch(
      ("srtsrc uri=\"" + uri + "?mode=listener\" ! tsdemux ! h264parse ! avdec_h264 ! videoconvert ! "
       "video/x-raw,format=RGB ! appsink name=out sync=false max-buffers=2 drop=true")
          .c_str(),
      &error);
  ASSERT_NE(receiver, nullptr) << (error ? error->message : "");
  // Returns a reference of its own, released at the end of the test.
  GstElement* sink = gst_bin_get_by_name(GST_BIN(receiver), "out");
  // The listener is started first, so that there is something to connect to when the window stream
  // begins.
  ASSERT_NE(gst_element_set_state(receiver, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);

  auto pipeline = cWindowCaptureAndStreamingPipelineBuilder(static_cast<long long>(mRed), 0)
                      .make(nullptr, nullptr, cStreamingCfgFactory().create(uri + "?streamid=t"));
  ASSERT_TRUE(pipeline->start()) << pipeline->getPipelineDescription();

  GstSample* sample = nullptr;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  // Pulls in slices of 200 ms, so the deadline of 5 s is overrun by one slice at most.
  while (!sample && std::chrono::steady_clock::now() < deadline)
    sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 200 * GST_MSECOND);
  // Stopped before the checks, because a failing ASSERT would leave the test with the stream still
  // running.
  pipeline->stop();
  ASSERT_NE(sample, nullptr) << "no frame within 5 s";
  GstVideoInfo info;
  ASSERT_TRUE(gst_video_info_from_caps(&info, gst_sample_get_caps(sample)));
  EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&info), 320);
  EXPECT_EQ(GST_VIDEO_INFO_HEIGHT(&info), 240);
  GstMapInfo map;
  GstBuffer* frame = gst_sample_get_buffer(sample);
  ASSERT_TRUE(gst_buffer_map(frame, &map, GST_MAP_READ));
  // Byte offset of the centre pixel: row 120 times the stride, plus column 160 times 3 bytes. With
  // a stride of 960 that is 115200 + 480 = 115680. The stride is read from the caps because rows
  // may be padded.
  const size_t at = static_cast<size_t>(GST_VIDEO_INFO_HEIGHT(&info) / 2) * GST_VIDEO_INFO_PLANE_STRIDE(&info, 0) +
                    static_cast<size_t>(GST_VIDEO_INFO_WIDTH(&info) / 2) * 3;
  // Copied out while the buffer is mapped; the pointer in map is not valid after the unmap.
  const std::vector<int> centre = {map.data[at], map.data[at + 1], map.data[at + 2]};
  gst_buffer_unmap(frame, &map);
  // The frame belongs to the sample, so it has to be unmapped before the sample is released.
  gst_sample_unref(sample);
  EXPECT_TRUE(testsupport::nearColour(centre, kRed, 32));

  // GStreamer requires an element to be in the NULL state before its last reference is dropped.
  gst_element_set_state(receiver, GST_STATE_NULL);
  gst_object_unref(sink);
  gst_object_unref(receiver);
}

}  // namespace
