// Prints the time per grab of a 1280x720 canvas and per window listing, for the fake
// backend and, when a display opens, for the x11 backend (its own 1280x720 window).
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "oru/desktop/testing/backend_fake.h"
#include "oru/desktop/testing/backends.h"
#include "oru/desktop/x11.h"

using namespace oru::desktop;
using Clock = std::chrono::steady_clock;

namespace {

// The mean covers all that happens between the two clock reads, loop overhead included. calls has
// to be above zero because it is the divisor.
template <typename F>
double perCallMicros(int calls, F&& f) {
  auto start = Clock::now();
  for (int i = 0; i < calls; ++i) f();
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / calls;
}

// One untimed grab runs first, and the timed ones reuse the same vector and FrameInfo, so whatever
// a first grab costs stays out of the mean. A backend that gives no grabber gets a row saying so,
// and the remaining rows still run.
void benchGrab(const char* label, Backend& backend, const CaptureTarget& target) {
  auto grabber = backend.openGrabber(target, nullptr);
  if (!grabber) {
    std::printf("%-34s could not open a grabber\n", label);
    return;
  }
  std::vector<uint8_t> bgra;
  FrameInfo info;
  grabber->grab(1280, 720, false, bgra, info);
  double us = perCallMicros(100, [&] { grabber->grab(1280, 720, false, bgra, info); });
  // Bytes per microsecond equal megabytes per second, because the two factors of a million cancel:
  // 3,686,400 bytes in 1000 us print as 3686.4 MB/s.
  std::printf("%-34s %9.1f us per 1280x720 grab (%.1f MB/s)\n", label, us, 1280.0 * 720 * 4 / us);
}

}  // namespace

int main() {
  fake::FakeScene scene = fake::FakeScene::defaults();
  scene.windows[0].window.frame = {0, 0, 1280, 720};
  fake::FakeBackend fakeBackend(scene);
  benchGrab("fake window", fakeBackend, {CaptureTarget::SingleWindow, 42, {}, {}, {}});
  std::printf("%-34s %9.1f us per call\n", "fake windowList(17)",
              perCallMicros(1000, [&] { fakeBackend.windowList(17, 0); }));

  x11::initThreads();
  ::Display* dpy = XOpenDisplay(nullptr);
  auto x11Backend = dpy ? detail::makeX11Backend(nullptr, nullptr) : nullptr;
  if (!x11Backend) {
    std::printf("x11: no display, rows skipped\n");
    return 0;
  }
  int screen = DefaultScreen(dpy);
  ::Window win = XCreateSimpleWindow(dpy, RootWindow(dpy, screen), 0, 0, 1280, 720, 0, 0, 0x336699);
  XMapWindow(dpy, win);
  // Xlib queues requests on the client side. Syncing makes the server process the create and map
  // before the backend, which is given only the window's number, tries to use it.
  XSync(dpy, False);
  benchGrab("x11 window", *x11Backend, {CaptureTarget::SingleWindow, static_cast<uint32_t>(win), {}, {}, {}});
  benchGrab("x11 display area", *x11Backend, {CaptureTarget::DisplayArea, 1, {}, {}, {}});
  std::printf("%-34s %9.1f us per call\n", "x11 windowList(17)",
              perCallMicros(100, [&] { x11Backend->windowList(17, 0); }));
  XDestroyWindow(dpy, win);
  XCloseDisplay(dpy);
  return 0;
}
