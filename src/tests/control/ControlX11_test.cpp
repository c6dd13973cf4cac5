// A desktop window of the test's own process on the X server (Xvfb in CI): listed with a
// picture of its size and colour, and streamed to an SRT listener.
#include <string>

#include "ControlFixture.h"
#include "JpegCheck.h"
#include "MediaReceiver.h"
#include "TestPorts.h"
#include "oru/desktop/testing/backends.h"
#include "x_test_display.h"  // last: Xlib's macros clash with the headers above

namespace {

using namespace controltest;
using qarn::oru::testsupport::decodeBase64Jpeg;

// Swaps the fixture's desktop for the X11 backend, so that the control routes work on real
// windows. The test's one window ties the steps together: its X id is looked up in the previews
// answer and then sent as the window to stream.
class ControlX11 : public ControlCardTest {
 protected:
  std::shared_ptr<oru::desktop::Backend> makeDesktop() override {
    return oru::desktop::detail::makeX11Backend(nullptr, nullptr);
  }
};

TEST_F(ControlX11, DesktopWindowPreviewAndStream) {
  ::Display* dpy = nullptr;
  ORU_OPEN_X11_OR_SKIP(dpy);
  const ::Window win = oru::desktop::testsupport::makeWindow(dpy, 40, 40, 320, 240, 0x3060c0, "Control X11", true);
  Play();

  const json previews = body(get("/previews"));
  ASSERT_TRUE(previews.is_array());
  const json* listed = nullptr;
  // X ids are unsigned, so the id is cast to the signed 64-bit type read from the JSON. `listed`
  // points into `previews`, which must outlive it.
  for (const auto& p : previews)
    if (p["windowId"].get<int64_t>() == static_cast<int64_t>(win)) listed = &p;
  ASSERT_NE(listed, nullptr) << previews.dump().substr(0, 300);
  const auto jpeg = decodeBase64Jpeg((*listed)["image"].get<std::string>());
  ASSERT_TRUE(jpeg.isJpeg());
  EXPECT_EQ(jpeg.width, 320);
  EXPECT_EQ(jpeg.height, 240);
  const auto centre = jpeg.centre();
  ASSERT_EQ(centre.size(), 3u);
  // The window's colour 0x3060c0 split into its bytes; JPEG is lossy, so red 0x30 (48) may read 36
  // to 60.
  EXPECT_NEAR(centre[0], 0x30, 12);
  EXPECT_NEAR(centre[1], 0x60, 12);
  EXPECT_NEAR(centre[2], 0xc0, 12);

  const int srtPort = oru::test::freeUdpPort();
  ASSERT_GT(srtPort, 0);
  oru::test::MediaReceiver receiver(oru::test::MediaReceiver::srtListener(srtPort, true));
  // The receiver is the listening end, so it is up before the card is told to connect.
  ASSERT_TRUE(receiver.start());
  const std::string url = "srt://127.0.0.1:" + std::to_string(srtPort) + "?streamid=x11";
  const auto started = post("/start", startBody(static_cast<int64_t>(win), url, "x11", false));
  ASSERT_EQ(code(started), 200) << started.response.body();
  EXPECT_TRUE(receiver.waitForDecoded(20, 0, 15000ms)) << receiver.error();
  EXPECT_NE(receiver.video().encodedCaps.find("video/x-h264"), std::string::npos);
  // The stream ends before its window is destroyed, so capture never loses its source midway.
  StopAndHearStop();
  XDestroyWindow(dpy, win);
  XCloseDisplay(dpy);
}

}  // namespace
