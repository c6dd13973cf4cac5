// The x11 backend against a real X server: the test's own windows, their listing, content,
// pixels, and windows that go away under the backend.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>

#include "oru/desktop/testing/backends.h"
#include "oru/desktop/desktop.h"
#include "x_test_display.h"
#include <X11/extensions/Xcomposite.h>

using namespace oru::desktop;
namespace ts = oru::desktop::testsupport;

namespace {

// Background pixels as 0xRRGGBB, which suits the 24-bit root the display helper insists on.
// Grabbed pixels also carry an alpha of 0xFF, so kRed is expected back as 0xFFFF0000.
constexpr unsigned long kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;

// Keeps the records whose owner is this process, in their original order. Windows of other clients
// on the same server would otherwise upset the counts and indices checked below.
std::vector<WindowRecord> own(std::vector<WindowRecord> records) {
  records.erase(std::remove_if(records.begin(), records.end(),
                               [](const WindowRecord& r) { return r.ownerPid != static_cast<int32_t>(getpid()); }),
                records.end());
  return records;
}

// Turns the callback request into a blocking call of at most two seconds. An empty result means
// either a timeout or an answer without content; the delivered error is dropped.
std::optional<Content> fetchContent(Backend& backend) {
  struct Slot {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::optional<Content> content;
  };
  // Shared with the callback, so an answer that comes after the timeout still writes to live
  // memory.
  auto slot = std::make_shared<Slot>();
  backend.requestContent(true, false, [slot](std::optional<Content> c, std::optional<Error>) {
    std::lock_guard<std::mutex> lock(slot->m);
    slot->content = std::move(c);
    slot->done = true;
    slot->cv.notify_all();
  });
  std::unique_lock<std::mutex> lock(slot->m);
  // The predicate covers spurious wakeups and an answer that arrived before the wait began.
  slot->cv.wait_for(lock, std::chrono::seconds(2), [&] { return slot->done; });
  return slot->content;
}

// Reads one pixel as 0xAARRGGBB on a little-endian host. The width must be that of the grabbed
// canvas, not of the window: with w = 80, pixel (40, 30) starts at byte (30 * 80 + 40) * 4 = 9760.
uint32_t pixel(const std::vector<uint8_t>& bgra, int w, int x, int y) {
  uint32_t p;
  std::memcpy(&p, bgra.data() + (static_cast<size_t>(y) * w + x) * 4, 4);
  return p;
}

class X11Backend : public ::testing::Test {
 protected:
  void SetUp() override {
    // The macro returns from SetUp when it skips or fails, leaving both members null. TearDown
    // still runs then, hence its null check.
    ORU_OPEN_X11_OR_SKIP(dpy_);
    std::string shown;
    backend_ = detail::makeX11Backend(nullptr, &shown);
    ASSERT_NE(backend_, nullptr);
    EXPECT_FALSE(shown.empty());
  }
  void TearDown() override {
    backend_.reset();
    if (dpy_) XCloseDisplay(dpy_);
  }
  ::Display* dpy_ = nullptr;
  // The fixture's is the only strong reference a test starts with; the reference-count test relies
  // on that.
  std::shared_ptr<Backend> backend_;
};

}  // namespace

TEST_F(X11Backend, ListsTheTestsOwnWindowsFrontToBack) {
  ::Window a = ts::makeWindow(dpy_, 10, 10, 200, 100, kRed, "Oru A", true);
  ::Window b = ts::makeWindow(dpy_, 50, 40, 120, 80, kGreen, "Oru B", true);
  ::Window c = ts::makeWindow(dpy_, 300, 10, 40, 30, kBlue, nullptr, true);
  ::Window d = ts::makeWindow(dpy_, 400, 10, 50, 50, kBlue, "Oru D", false);
  ::Window e = ts::makeWindow(dpy_, 500, 10, 20, 20, kBlue, "", true);
  // New windows stack on top, so creation alone gives E, D, C, B, A from the front; raising B
  // moves it ahead of E. The sync makes the server apply this before the backend looks.
  XRaiseWindow(dpy_, b);
  XSync(dpy_, False);

  auto listed = own(backend_->windowList(17, 0));
  ASSERT_EQ(listed.size(), 4u);  // B (raised), E, C, A; D is unmapped
  EXPECT_EQ(listed[0].number, b);
  EXPECT_EQ(listed[1].number, e);
  EXPECT_EQ(listed[2].number, c);
  EXPECT_EQ(listed[3].number, a);
  // The "?" fallback tells a missing title from an empty one: E was given "" and must report it,
  // while C was given none and must have no value.
  EXPECT_EQ(listed[0].name.value_or("?"), "Oru B");
  EXPECT_EQ(listed[1].name.value_or("?"), "");
  EXPECT_FALSE(listed[2].name.has_value());
  EXPECT_EQ(listed[3].name.value_or("?"), "Oru A");

  // Asking for D by its id finds it although it is unmapped and absent from the listing above.
  auto named = backend_->windowList(8, static_cast<uint32_t>(d));
  ASSERT_EQ(named.size(), 1u);
  EXPECT_EQ(named[0].name.value_or("?"), "Oru D");
  EXPECT_EQ(named[0].ownerPid, static_cast<int32_t>(getpid()));

  auto content = fetchContent(*backend_);
  ASSERT_TRUE(content.has_value());
  // These point into content->windows, so the content must stay alive and unchanged while they are
  // used.
  const oru::desktop::Window* wa = nullptr;
  const oru::desktop::Window* wd = nullptr;
  for (const auto& w : content->windows) {
    if (w.id == a) wa = &w;
    if (w.id == d) wd = &w;
  }
  ASSERT_NE(wa, nullptr);
  ASSERT_NE(wd, nullptr);  // off-screen windows are part of the content
  EXPECT_EQ(wa->frame.x, 10);
  EXPECT_EQ(wa->frame.y, 10);
  EXPECT_EQ(wa->frame.width, 200);
  EXPECT_EQ(wa->frame.height, 100);
  EXPECT_TRUE(wa->onScreen);
  EXPECT_FALSE(wd->onScreen);
  EXPECT_EQ(wa->displayId, 1u);
  bool app = false;
  // The expected name is the class part of WM_CLASS, "OruTest", not the instance part, "orutest".
  for (const auto& ap : content->apps) app = app || (ap.pid == static_cast<int32_t>(getpid()) && ap.name == "OruTest");
  EXPECT_TRUE(app);

  auto screens = backend_->screens();
  ASSERT_FALSE(screens.empty());
  EXPECT_EQ(screens[0].displayId, 1u);
  EXPECT_EQ(screens[0].widthPt, DisplayWidth(dpy_, DefaultScreen(dpy_)));
  EXPECT_EQ(screens[0].heightPt, DisplayHeight(dpy_, DefaultScreen(dpy_)));

  for (::Window w : {a, b, c, d, e}) XDestroyWindow(dpy_, w);
  XSync(dpy_, False);
}

// The worker lets go of the backend before it answers: a caller that drops the backend once
// it has its answer closes the connection itself, not a worker thread that outlives it.
TEST_F(X11Backend, AnswersContentHoldingNoReferenceOfItsOwn) {
  // A weak pointer lets the callback count owners without becoming one. The fixture's reference
  // gives 1; one still held by the worker would make it 2.
  std::weak_ptr<Backend> weak = backend_;
  auto refs = std::make_shared<std::promise<long>>();
  auto answered = refs->get_future();
  backend_->requestContent(true, false, [weak, refs](std::optional<Content>, std::optional<Error>) {
    refs->set_value(weak.use_count());
  });
  ASSERT_EQ(answered.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(answered.get(), 1);
}

TEST_F(X11Backend, GrabsTheWindowsPixelsAndPadsWithBlack) {
  ::Window a = ts::makeWindow(dpy_, 20, 20, 64, 48, kRed, "Oru red", true);
  ::Window cover = ts::makeWindow(dpy_, 20, 20, 16, 16, kGreen, "Oru cover", true);  // above A's corner
  ::Window edge = ts::makeWindow(dpy_, -30, 100, 60, 40, kBlue, "Oru edge", true);
  // Whether the server has Composite decides what the covered and off-screen pixels below should
  // be.
  int event = 0, error = 0;
  bool composite = XCompositeQueryExtension(dpy_, &event, &error);

  Error err;
  auto grabber = backend_->openGrabber({CaptureTarget::SingleWindow, static_cast<uint32_t>(a), {}, {}, {}}, &err);
  ASSERT_NE(grabber, nullptr) << errorText(err.failureReason);
  std::vector<uint8_t> bgra;
  FrameInfo info;
  ASSERT_EQ(grabber->grab(80, 50, false, bgra, info), Grab::Ok);
  ASSERT_EQ(bgra.size(), 80u * 50u * 4u);
  EXPECT_EQ(pixel(bgra, 80, 40, 30), 0xFFFF0000u);
  // The last pixel of the 64x48 window; the next column and the next row are already padding.
  EXPECT_EQ(pixel(bgra, 80, 63, 47), 0xFFFF0000u);
  EXPECT_EQ(pixel(bgra, 80, 64, 10), 0xFF000000u);  // right padding
  EXPECT_EQ(pixel(bgra, 80, 10, 48), 0xFF000000u);  // bottom padding
  // The covered corner: the window's own pixels with Composite, what covers it without.
  EXPECT_EQ(pixel(bgra, 80, 5, 5), composite ? 0xFFFF0000u : 0xFF00FF00u);
  EXPECT_EQ(info.contentRect.width, 64);
  EXPECT_EQ(info.contentRect.height, 48);
  EXPECT_EQ(info.screenRect.x, 20);
  EXPECT_EQ(info.contentScale, 1.0);

  // Cropped to a smaller canvas.
  ASSERT_EQ(grabber->grab(30, 20, false, bgra, info), Grab::Ok);
  ASSERT_EQ(bgra.size(), 30u * 20u * 4u);
  EXPECT_EQ(pixel(bgra, 30, 29, 19), 0xFFFF0000u);

  // A window partly outside the root still grabs.
  auto edgeGrabber = backend_->openGrabber({CaptureTarget::SingleWindow, static_cast<uint32_t>(edge), {}, {}, {}}, &err);
  ASSERT_NE(edgeGrabber, nullptr);
  ASSERT_EQ(edgeGrabber->grab(60, 40, true, bgra, info), Grab::Ok);
  // The window starts at x = -30, so column 45 lies at root x = 15 and is visible, while column 5
  // lies at -25, outside the root.
  EXPECT_EQ(pixel(bgra, 60, 45, 20), 0xFF0000FFu);
  if (!composite) {
    EXPECT_EQ(pixel(bgra, 60, 5, 20), 0xFF000000u);
  }

  // The display area.
  auto display = backend_->openGrabber({CaptureTarget::DisplayArea, 1, {}, {}, {}}, &err);
  ASSERT_NE(display, nullptr);
  ASSERT_EQ(display->grab(100, 100, false, bgra, info), Grab::Ok);
  // Root coordinates here: (60, 60) is inside A but clear of the 16x16 cover, and (25, 25) is on
  // the cover.
  EXPECT_EQ(pixel(bgra, 100, 60, 60), 0xFFFF0000u);
  EXPECT_EQ(pixel(bgra, 100, 25, 25), 0xFF00FF00u);

  XDestroyWindow(dpy_, a);
  XSync(dpy_, False);
  // The grabber was opened while the window existed, so it must notice the loss at grab time and
  // answer Gone.
  EXPECT_EQ(grabber->grab(80, 50, false, bgra, info), Grab::Gone);
  grabber.reset();  // unredirecting a destroyed window must not end the process
  XDestroyWindow(dpy_, cover);
  XDestroyWindow(dpy_, edge);
  XSync(dpy_, False);
  EXPECT_EQ(edgeGrabber->grab(60, 40, false, bgra, info), Grab::Gone);
}

// Requests naming a destroyed window raise X errors, and Xlib's default handler exits the process.
// Reaching the end of this test is therefore part of the check.
TEST_F(X11Backend, DestroyedWindowsAreUnknownAndTheProcessLivesOn) {
  ::Window gone = ts::makeWindow(dpy_, 5, 5, 30, 30, kRed, "Oru gone", true);
  XDestroyWindow(dpy_, gone);
  XSync(dpy_, False);
  EXPECT_TRUE(backend_->windowList(8, static_cast<uint32_t>(gone)).empty());
  for (const auto& r : backend_->windowList(17, 0)) EXPECT_NE(r.number, gone);
  Error err;
  EXPECT_EQ(backend_->openGrabber({CaptureTarget::SingleWindow, static_cast<uint32_t>(gone), {}, {}, {}}, &err),
            nullptr);
  EXPECT_TRUE(err.failureReason.has_value());
  // X ids never have their top three bits set, so this cannot name a window; 0 is X's None.
  EXPECT_TRUE(backend_->windowList(8, 0xFFFFFFFFu).empty());
  EXPECT_TRUE(backend_->windowList(8, 0).empty());
  EXPECT_EQ(backend_->openAudio({CaptureTarget::DisplayArea, 1, {}, {}, {}}, 48000, 2, &err), nullptr);
  EXPECT_EQ(errorText(err.description), "Audio capture unavailable");
}
