// Native window access over the x11 desktop backend, with the test's own windows on the X
// server of $DISPLAY (Xvfb in CI).
#include <gtest/gtest.h>
#include <unistd.h>

#include "x_test_display.h"
#include "oru/desktop/testing/backends.h"
#include "cWindowCaptureNative.h"
#include "oru/desktop/desktop.h"
#include "oru/os/oru_os.h"

using namespace qarn::oru;
namespace ts = oru::desktop::testsupport;

// The test draws its windows through its own X connection, while the window access goes through
// the installed backend.
class WindowCaptureNativeX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without a usable display the test is skipped here. TearDown still runs then, hence its check
    // of dpy_.
    ORU_OPEN_X11_OR_SKIP(dpy_);
    auto backend = oru::desktop::detail::makeX11Backend(nullptr, nullptr);
    ASSERT_NE(backend, nullptr);
    oru::desktop::testing::install(backend);
    oru::os::testing::captureSystemLog([](const std::string&) {});
  }
  void TearDown() override {
    oru::os::testing::captureSystemLog(nullptr);
    oru::desktop::testing::reset();
    if (dpy_) XCloseDisplay(dpy_);
  }
  ::Display* dpy_ = nullptr;
};

TEST_F(WindowCaptureNativeX11, ListsTheTestsWindowsWithTheirNamesAndSizes) {
  ::Window a = ts::makeWindow(dpy_, 10, 10, 200, 100, 0xFF0000, "Oru A", true);
  ::Window b = ts::makeWindow(dpy_, 40, 30, 120, 80, 0x00FF00, "Oru B", true);
  ::Window c = ts::makeWindow(dpy_, 300, 10, 30, 30, 0x0000FF, nullptr, true);
  ::Window d = ts::makeWindow(dpy_, 400, 10, 50, 40, 0x0000FF, "Oru D", false);
  // Raising b fixes the stacking order, which the listing must follow with the topmost window
  // first. XSync returns once the server has handled the requests, so the listing sees all four
  // windows.
  XRaiseWindow(dpy_, b);
  XSync(dpy_, False);

  // The untitled c and the unmapped d are left out, so two of the four windows remain.
  auto infos = cWindowCaptureNative::retrieveWindowInfos(0, "", false);
  ASSERT_EQ(infos.size(), 2u);
  EXPECT_EQ(infos[0].getWindowId(), static_cast<long long>(b));
  EXPECT_EQ(infos[0].getWindowName(), "Oru B");
  EXPECT_EQ(infos[1].getWindowId(), static_cast<long long>(a));
  EXPECT_EQ(infos[1].getWindowName(), "Oru A");
  EXPECT_EQ(cWindowCaptureNative::retrieveWindowId(0, "A"), static_cast<long long>(a));
  EXPECT_EQ(cWindowCaptureNative::retrieveWindowId(0, "Oru D"), -1);
  // Pid 1 covers every process on the server, where other windows may exist, so the test looks for
  // its own id and not for an exact list.
  auto everyone = cWindowCaptureNative::retrieveWindowIds(1, "Oru ");
  EXPECT_NE(std::find(everyone.begin(), everyone.end(), static_cast<long long>(a)), everyone.end());

  EXPECT_TRUE(cWindowCaptureNative::isWindowCapturable(a));
  EXPECT_FALSE(cWindowCaptureNative::isWindowCapturable(c));  // untitled
  EXPECT_FALSE(cWindowCaptureNative::isWindowCapturable(d));  // not on screen
  // Name and size are also known for a window that is not on screen, unlike its capturability.
  EXPECT_EQ(cWindowCaptureNative::retrieveWindowName(d), "Oru D");
  EXPECT_EQ(cWindowCaptureNative::retrieveWindowName(c), "");
  EXPECT_EQ(cWindowCaptureNative::retrieveWindowSize(a), cWindowDimension(200, 100));
  EXPECT_EQ(cWindowCaptureNative::retrieveWindowSize(b), cWindowDimension(120, 80));
  EXPECT_EQ(cWindowCaptureNative::retrieveWindowSize(d), cWindowDimension(50, 40));

  // A window closed under the engine becomes unknown; the process lives on.
  XDestroyWindow(dpy_, a);
  // The server must have handled the destruction before the next questions are asked.
  XSync(dpy_, False);
  EXPECT_FALSE(cWindowCaptureNative::isWindowCapturable(a));
  EXPECT_EQ(cWindowCaptureNative::retrieveWindowName(a), "");
  EXPECT_EQ(cWindowCaptureNative::retrieveWindowSize(a), cWindowDimension(0, 0));
  EXPECT_EQ(cWindowCaptureNative::retrieveWindowIds(0, ""), std::vector<long long>{static_cast<long long>(b)});

  for (::Window w : {b, c, d}) XDestroyWindow(dpy_, w);
  XSync(dpy_, False);
}
