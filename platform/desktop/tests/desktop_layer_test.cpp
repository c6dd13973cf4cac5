// The layer's contract over the fake and none backends, in-process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "InstrumentedBuild.h"
#include "oru/desktop/testing/backend_fake.h"
#include "oru/desktop/testing/backends.h"
#include "oru/desktop/desktop.h"

using namespace oru::desktop;
using namespace std::chrono;
using fake::ContentFault;
using fake::FakeBackend;
using fake::FakeScene;
using fake::FakeWindow;

namespace {

// One content request's outcome, kept in shared state as every caller must.
struct Outcome {
  // The completion fills the fields below under this lock on its worker thread. Tests read them
  // after waitFor has returned true.
  std::mutex mutex;
  std::condition_variable cv;
  // A count and not a flag, so a second completion shows up too.
  int calls = 0;
  std::thread::id thread;
  std::optional<Content> content;
  std::optional<Error> error;

  // Returns false on timeout. The predicate also catches a completion that came before the wait
  // began, whose notification nobody heard.
  bool waitFor(milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, limit, [this] { return calls > 0; });
  }
};

// The callback holds its own reference to the outcome, so a completion arriving after the test has
// dropped its copy still writes to live memory.
std::shared_ptr<Outcome> request(Backend& backend, bool excludeDesktop = true, bool onScreenOnly = false) {
  auto out = std::make_shared<Outcome>();
  backend.requestContent(excludeDesktop, onScreenOnly, [out](std::optional<Content> c, std::optional<Error> e) {
    std::lock_guard<std::mutex> lock(out->mutex);
    out->calls++;
    out->thread = std::this_thread::get_id();
    out->content = std::move(c);
    out->error = std::move(e);
    out->cv.notify_all();
  });
  return out;
}

// The origin and the display are the same for all windows made here, and the application name
// follows from the pid: 700 gives app700.
FakeWindow window(uint32_t id, std::optional<std::string> title, int32_t pid, double w, double h, bool onScreen = true,
                  bool desktop = false) {
  FakeWindow fw;
  fw.window.id = id;
  fw.window.title = std::move(title);
  fw.window.ownerPid = pid;
  fw.window.frame = {10, 20, w, h};
  fw.window.onScreen = onScreen;
  fw.window.isDesktop = desktop;
  fw.window.displayId = 1;
  fw.appName = "app" + std::to_string(pid);
  return fw;
}

// Front to back: 7 on screen, 8 off screen, 9 desktop, 10 untitled, 11 on screen (same owner as 7).
FakeScene mixedScene() {
  FakeScene s = FakeScene::defaults();
  // Replaces only the windows and keeps the default display. Window 10 has no title while window
  // 11 has an empty one, which the tests tell apart.
  s.windows = {window(7, "Seven", 700, 100, 50), window(8, "Eight", 800, 100, 50, false),
               window(9, "Desk", 900, 1920, 1080, true, true), window(10, std::nullopt, 0, 30, 30),
               window(11, "", 700, 64, 48)};
  return s;
}

std::vector<uint32_t> numbers(const std::vector<WindowRecord>& records) {
  std::vector<uint32_t> out;
  for (const auto& r : records) out.push_back(r.number);
  return out;
}

// Copying avoids a misaligned read. On a little-endian machine the bytes B, G, R, A come out as
// 0xAARRGGBB, the form of the colour constants.
uint32_t pixel(const std::vector<uint8_t>& bgra, int w, int x, int y) {
  uint32_t p;
  std::memcpy(&p, bgra.data() + (static_cast<size_t>(y) * w + x) * 4, 4);
  return p;
}

}  // namespace

TEST(DesktopLayer, CompletionRunsOnceOnAWorkerForEveryBackend) {
  std::vector<std::shared_ptr<Backend>> backends = {std::make_shared<FakeBackend>(), detail::makeNoneBackend()};
  for (auto& backend : backends) {
    SCOPED_TRACE(backend->name());
    auto start = steady_clock::now();
    auto out = request(*backend);
    ASSERT_TRUE(out->waitFor(seconds(10)));
    EXPECT_LT(steady_clock::now() - start, orutest::boundForBuild(seconds(1), seconds(3)));
    // A second completion would come late, so the test waits a little longer before it checks that
    // the count is still 1.
    std::this_thread::sleep_for(milliseconds(100));
    std::lock_guard<std::mutex> lock(out->mutex);
    EXPECT_EQ(out->calls, 1);
    EXPECT_NE(out->thread, std::this_thread::get_id());
    ASSERT_TRUE(out->content.has_value());
    EXPECT_FALSE(out->error.has_value());
    // The fake starts with its two default windows, while the none backend completes with empty
    // content and no error.
    EXPECT_EQ(out->content->windows.size(), std::string(backend->name()) == "none" ? 0u : 2u);
  }
}

TEST(DesktopLayer, NoneBackendHasNothingToCapture) {
  auto none = detail::makeNoneBackend();
  EXPECT_STREQ(none->name(), "none");
  EXPECT_TRUE(none->frameworkAvailable());
  EXPECT_TRUE(none->windowList(17, 0).empty());
  EXPECT_TRUE(none->screens().empty());
  Error error;
  // A null grabber has to come with a filled error, so that the caller has something to report.
  EXPECT_EQ(none->openGrabber({CaptureTarget::SingleWindow, 42, {}, {}, {}}, &error), nullptr);
  EXPECT_TRUE(error.description.has_value());
  Error audio;
  EXPECT_EQ(none->openAudio({CaptureTarget::DisplayArea, 1, {}, {}, {}}, 48000, 2, &audio), nullptr);
  EXPECT_EQ(audio.description.value_or(""), "Audio capture unavailable");
  EXPECT_EQ(audio.recoverySuggestion.value_or(""), "Start a PulseAudio-compatible sound server");
  EXPECT_EQ(audio.failureReason.value_or(""), "No sound server reachable");
}

TEST(DesktopLayer, ContentFaultsApplyToRequestsInOrder) {
  FakeBackend fake;
  Error err{std::string("d"), std::nullopt, std::string("f")};
  // Each request uses up the fault at the front of the queue, so the first four requests below
  // meet success, failure, delay and silence in this order.
  fake.pushContentFault(ContentFault::none());
  fake.pushContentFault(ContentFault::fail(err));
  fake.pushContentFault(ContentFault::delay(300));
  fake.pushContentFault(ContentFault::noCompletion());

  auto first = request(fake);
  ASSERT_TRUE(first->waitFor(seconds(10)));
  EXPECT_TRUE(first->content.has_value());

  auto second = request(fake);
  ASSERT_TRUE(second->waitFor(seconds(10)));
  EXPECT_FALSE(second->content.has_value());
  ASSERT_TRUE(second->error.has_value());
  EXPECT_EQ(errorText(second->error->description), "d");
  // An absent field is printed as (null), which keeps it apart from an empty text.
  EXPECT_EQ(errorText(second->error->recoverySuggestion), "(null)");
  EXPECT_EQ(errorText(second->error->failureReason), "f");

  auto start = steady_clock::now();
  auto third = request(fake);
  // Half the delay: a completion that ignored the fault would already be here. The lower bound of
  // 290 further down leaves 10 ms of tolerance on the full 300.
  EXPECT_FALSE(third->waitFor(milliseconds(150)));
  ASSERT_TRUE(third->waitFor(seconds(10)));
  EXPECT_GE(steady_clock::now() - start, milliseconds(290));
  EXPECT_TRUE(third->content.has_value());

  auto fourth = request(fake);
  // Silence can only be shown by waiting; the completion counter at the end confirms it.
  EXPECT_FALSE(fourth->waitFor(milliseconds(300)));

  fake.setContentFault(ContentFault::fail({}));  // standing, once the queue is empty
  auto fifth = request(fake);
  ASSERT_TRUE(fifth->waitFor(seconds(10)));
  EXPECT_TRUE(fifth->error.has_value());
  auto c = fake.counters();
  EXPECT_EQ(c.requestContent, 5u);
  // One less than the requests, because the fourth never completed. The failed ones count as
  // completions too.
  EXPECT_EQ(c.completions, 4u);
}

TEST(DesktopLayer, ThrowFaultThrowsOnTheCallersThreadOnly) {
  FakeBackend fake;
  // Arms exactly two throws, so the third request below must go through normally.
  fake.throwOnNextRequests(2);
  std::atomic<int> calls{0};
  // Must never run, since a request that throws gives no completion as well. The third request
  // brings its own callback and leaves this count alone.
  auto done = [&calls](std::optional<Content>, std::optional<Error>) { calls++; };
  EXPECT_THROW(fake.requestContent(true, false, done), std::runtime_error);
  EXPECT_THROW(fake.requestContent(true, false, done), std::runtime_error);
  auto out = request(fake);
  EXPECT_TRUE(out->waitFor(seconds(10)));
  // Leaves time for a stray completion of the two requests that threw.
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ(calls.load(), 0);
}

TEST(DesktopLayer, FrameworkAbsenceIsReported) {
  FakeBackend fake;
  EXPECT_TRUE(fake.frameworkAvailable());
  fake.setFrameworkAvailable(false);
  EXPECT_FALSE(fake.frameworkAvailable());
}

TEST(DesktopLayer, WindowListsFollowTheirOptions) {
  FakeBackend fake(mixedScene());
  // With 17 the list holds the on-screen windows without the desktop: 8 is off screen and 9 is the
  // desktop window. Front-to-back order is kept.
  EXPECT_EQ(numbers(fake.windowList(17, 0)), (std::vector<uint32_t>{7, 10, 11}));
  // Option 8 returns just the window named by relativeTo, whether on screen, off screen or
  // desktop, and nothing for the unknown number 99. Options 1, 16 and 0 give empty lists here.
  struct Row {
    uint32_t option, relativeTo;
    std::vector<uint32_t> expected;
  } rows[] = {{8, 8, {8}}, {8, 9, {9}}, {8, 10, {10}}, {8, 99, {}}, {1, 0, {}}, {16, 0, {}}, {0, 0, {}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.option) + "/" + std::to_string(row.relativeTo));
    EXPECT_EQ(numbers(fake.windowList(row.option, row.relativeTo)), row.expected);
  }
  auto off = fake.windowList(8, 8);
  ASSERT_EQ(off.size(), 1u);
  EXPECT_EQ(off[0].name.value_or("?"), "Eight");
  EXPECT_EQ(off[0].ownerPid, 800);
  // A missing title must stay missing and an empty one must stay empty; neither may turn into the
  // other.
  EXPECT_FALSE(fake.windowList(8, 10)[0].name.has_value());
  EXPECT_EQ(fake.windowList(8, 11)[0].name.value_or("?"), "");

  // Divergence: present in one source only.
  fake.updateWindow(7, [](FakeWindow& fw) { fw.inWindowList = false; });
  fake.updateWindow(11, [](FakeWindow& fw) { fw.inContent = false; });
  // The list has lost 7 and kept 11, and the content below shows the opposite. Window 9 is absent
  // there for another reason: request() excludes desktop windows by default.
  EXPECT_EQ(numbers(fake.windowList(17, 0)), (std::vector<uint32_t>{10, 11}));
  auto out = request(fake);
  ASSERT_TRUE(out->waitFor(seconds(10)));
  std::vector<uint32_t> ids;
  for (const auto& w : out->content->windows) ids.push_back(w.id);
  EXPECT_EQ(ids, (std::vector<uint32_t>{7, 8, 10}));
}

TEST(DesktopLayer, ContentDropsDesktopWindowsAndListsOwners) {
  FakeBackend fake(mixedScene());
  // Window 8 disappears only with onScreenOnly and window 9 only with excludeDesktop. The
  // remaining windows keep their order in each row.
  struct Row {
    bool excludeDesktop, onScreenOnly;
    std::vector<uint32_t> expected;
  } rows[] = {{true, false, {7, 8, 10, 11}}, {false, false, {7, 8, 9, 10, 11}}, {true, true, {7, 10, 11}}};
  for (const auto& row : rows) {
    auto out = request(fake, row.excludeDesktop, row.onScreenOnly);
    ASSERT_TRUE(out->waitFor(seconds(10)));
    std::vector<uint32_t> ids;
    for (const auto& w : out->content->windows) ids.push_back(w.id);
    EXPECT_EQ(ids, row.expected);
  }
  auto out = request(fake);
  ASSERT_TRUE(out->waitFor(seconds(10)));
  const Content& c = *out->content;
  ASSERT_EQ(c.apps.size(), 2u);  // 700 and 800; the window without an owner has no application
  // Windows 7 and 11 share pid 700 and make one entry. The desktop's owner, 900, is absent because
  // its window was excluded.
  EXPECT_EQ(c.apps[0].pid, 700);
  EXPECT_EQ(c.apps[0].name, "app700");
  EXPECT_EQ(c.apps[1].pid, 800);
  ASSERT_EQ(c.displays.size(), 1u);
  EXPECT_EQ(c.displays[0].name, "Fake Display");
  auto screens = fake.screens();
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_EQ(screens[0].displayId, 1u);
  EXPECT_EQ(screens[0].widthPt, 1920);
  EXPECT_EQ(screens[0].heightPt, 1080);
}

TEST(DesktopLayer, GrabsFillExactlyTheCanvasTopLeft) {
  FakeBackend fake;
  // The fractional width tests rounding up on the canvas, while contentRect further down must
  // still report the exact 10.4.
  fake.updateWindow(42, [](FakeWindow& fw) { fw.window.frame.width = 10.4; fw.window.frame.height = 6; });
  Error error;
  auto grabber = fake.openGrabber({CaptureTarget::SingleWindow, 42, {3}, {}, {}}, &error);
  ASSERT_NE(grabber, nullptr);
  ASSERT_TRUE(fake.counters().lastTarget.has_value());
  // The backend has to receive the whole target, including the pid filter, and not just the window
  // id.
  EXPECT_EQ(fake.counters().lastTarget->includePids, std::vector<int32_t>{3});
  const uint32_t colour = fake::colourOf(42);
  // The canvas is larger than the window, then exactly its rounded size, then smaller, which
  // covers padding, an exact fit and cropping.
  struct Row {
    int w, h;
  } rows[] = {{16, 8}, {11, 6}, {4, 3}};
  // One buffer serves all three sizes, so each grab has to resize it: from 16x8 to 4x3 it shrinks
  // from 512 to 48 bytes.
  std::vector<uint8_t> bgra;
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.w) + "x" + std::to_string(row.h));
    FrameInfo info;
    ASSERT_EQ(grabber->grab(row.w, row.h, false, bgra, info), Grab::Ok);
    ASSERT_EQ(bgra.size(), static_cast<size_t>(row.w * row.h * 4));
    for (int y = 0; y < row.h; ++y) {
      for (int x = 0; x < row.w; ++x) {
        if (y == 0 && x < 2) continue;  // the frame counter
        uint32_t p = pixel(bgra, row.w, x, y);
        EXPECT_EQ(p >> 24, 0xFFu);
        bool inside = x < 11 && y < 6;  // 10.4 points cover 11 pixels
        if (!inside) {
          EXPECT_EQ(p, 0xFF000000u) << x << "," << y;
        } else if (p != fake::kBarColour) {
          // The moving bar may cross any column inside the window, so its pixels are let through
          // here; the next test pins its position.
          EXPECT_EQ(p, colour) << x << "," << y;
        }
      }
    }
    EXPECT_EQ(info.contentRect.width, 10.4);
    EXPECT_EQ(info.contentRect.height, 6);
    EXPECT_EQ(info.screenRect.x, 100);
  }
}

TEST(DesktopLayer, GrabPatternCountsFramesMovesTheBarAndDrawsTheCursor) {
  FakeBackend fake;
  fake.updateWindow(42, [](FakeWindow& fw) { fw.window.frame.width = 20; fw.window.frame.height = 10; });
  auto grabber = fake.openGrabber({CaptureTarget::SingleWindow, 42, {}, {}, {}}, nullptr);
  ASSERT_NE(grabber, nullptr);
  const uint32_t colour = fake::colourOf(42);
  std::vector<uint8_t> bgra;
  FrameInfo info;
  const int w = 20, h = 10;
  // Grab n must carry counter n, show the cursor on odd n only and have its bar at column 2n.
  // Twelve grabs are enough to see the bar wrap: n = 10 gives 20 % 20 = 0.
  for (uint64_t n = 0; n < 12; ++n) {
    SCOPED_TRACE(n);
    bool cursor = n % 2 == 1;
    ASSERT_EQ(grabber->grab(w, h, cursor, bgra, info), Grab::Ok);
    uint64_t counter = 0;
    // The counter takes the first 8 bytes, which are pixels 0 and 1 of the top row.
    std::memcpy(&counter, bgra.data(), 8);
    EXPECT_EQ(counter, n);
    int bar = static_cast<int>((2 * n) % w);
    for (int x = 0; x < w; ++x) {
      uint32_t expected = (x == bar || x == bar + 1) ? fake::kBarColour : colour;
      // The bottom row is checked because neither the counter nor the cursor may alter it.
      EXPECT_EQ(pixel(bgra, w, x, h - 1), expected) << x;
    }
    // Without the cursor, the pixel must equal another one in the same column. That holds with or
    // without the bar, which covers columns 8 and 9 at n = 4.
    EXPECT_EQ(pixel(bgra, w, 9, 5), cursor ? fake::kCursorColour : pixel(bgra, w, 9, 8));
  }
  fake.setFrozen(true);
  // Keeps the last moving frame, which also had the cursor, so the difference found below comes
  // from the frame and not from the cursor.
  std::vector<uint8_t> before = bgra;
  ASSERT_EQ(grabber->grab(w, h, true, bgra, info), Grab::Ok);
  std::vector<uint8_t> again;
  ASSERT_EQ(grabber->grab(w, h, true, again, info), Grab::Ok);
  EXPECT_EQ(again, bgra);
  EXPECT_NE(before, again);  // the 12th frame moved on from the 11th before freezing
  // Frozen grabs repeat the picture but still count: 12 + 2 = 14.
  EXPECT_EQ(fake.counters().grabsPerGrabber, std::vector<uint64_t>{14});
}

TEST(DesktopLayer, GrabFaultsAndClosing) {
  FakeBackend fake;
  auto grabber = fake.openGrabber({CaptureTarget::SingleWindow, 43, {}, {}, {}}, nullptr);
  ASSERT_NE(grabber, nullptr);
  std::vector<uint8_t> bgra;
  FrameInfo info;
  // Two failures followed by a success show that Failed is temporary and the same grabber stays
  // usable.
  fake.failNextGrabs(2);
  EXPECT_EQ(grabber->grab(8, 8, false, bgra, info), Grab::Failed);
  EXPECT_EQ(grabber->grab(8, 8, false, bgra, info), Grab::Failed);
  EXPECT_EQ(grabber->grab(8, 8, false, bgra, info), Grab::Ok);
  // The layer hands colour tags on as they are, so even an unknown name must arrive unchanged and
  // a missing one must stay missing.
  ColourTags tags{std::string("junk"), std::nullopt, std::string("P3_D65")};
  // The window changes under an open grabber, and the next grab has to report the new tags, scale
  // and rectangles without being reopened.
  fake.updateWindow(43, [&tags](FakeWindow& fw) {
    fw.tags = tags;
    fw.contentScale = 2.0;
    fw.screenRect = Rect{1, 2, 3, 4};
    fw.window.frame.width = 123.5;
  });
  ASSERT_EQ(grabber->grab(8, 8, false, bgra, info), Grab::Ok);
  ASSERT_TRUE(info.tagOverride.has_value());
  EXPECT_EQ(info.tagOverride->matrix.value_or(""), "junk");
  EXPECT_FALSE(info.tagOverride->transfer.has_value());
  EXPECT_EQ(info.tagOverride->primaries.value_or(""), "P3_D65");
  EXPECT_EQ(info.contentScale, 2.0);
  EXPECT_EQ(info.screenRect.y, 2);
  EXPECT_EQ(info.contentRect.width, 123.5);
  // Removal makes the open grabber answer Gone rather than Failed, and a new grabber for the same
  // id is refused with an error.
  ASSERT_TRUE(fake.removeWindow(43));
  EXPECT_EQ(grabber->grab(8, 8, false, bgra, info), Grab::Gone);
  Error error;
  EXPECT_EQ(fake.openGrabber({CaptureTarget::SingleWindow, 43, {}, {}, {}}, &error), nullptr);
  EXPECT_TRUE(error.description.has_value());

  auto display = fake.openGrabber({CaptureTarget::DisplayArea, 1, {}, {}, {}}, nullptr);
  ASSERT_NE(display, nullptr);
  ASSERT_EQ(display->grab(32, 16, false, bgra, info), Grab::Ok);
  // For a display the fill colour comes from the display's id. The point lies well below the
  // counter in the top row.
  EXPECT_EQ(pixel(bgra, 32, 20, 10), fake::colourOf(1));
  EXPECT_EQ(info.screenRect.width, 1920);
}

TEST(DesktopLayer, AudioIsPacedPlanarTones) {
  FakeBackend fake;
  auto audio = fake.openAudio({CaptureTarget::DisplayArea, 1, {}, {}, {}}, 48000, 2, nullptr);
  ASSERT_NE(audio, nullptr);
  std::vector<float> planar;
  auto start = steady_clock::now();
  for (int chunk = 0; chunk < 3; ++chunk) {
    ASSERT_TRUE(audio->read(1024, planar));
    // Planar means all 1024 samples of channel 0 and then those of channel 1, hence 2048 floats
    // and the index c * 1024 + i.
    ASSERT_EQ(planar.size(), 2048u);
    for (int c = 0; c < 2; ++c) {
      for (int i = 0; i < 1024; i += 97) {
        // Time runs on across chunks, so a tone that restarted at a chunk border would fail here.
        // Channel 0 plays 440 Hz and channel 1 plays 880 Hz.
        double t = (chunk * 1024.0 + i) / 48000.0;
        EXPECT_NEAR(planar[c * 1024 + i], 0.5 * std::sin(2 * M_PI * 440.0 * (c + 1) * t), 1e-3);
      }
    }
  }
  EXPECT_GE(steady_clock::now() - start, milliseconds(60));  // three chunks of 21.3 ms
  fake.setAudioChunkFrames(480);
  // The chunk size set on the fake wins over the 1024 frames asked for: 480 frames in 2 channels
  // make 960 samples.
  ASSERT_TRUE(audio->read(1024, planar));
  EXPECT_EQ(planar.size(), 960u);
  fake.setAudioNoData(true);
  EXPECT_FALSE(audio->read(1024, planar));
  fake.setAudioOpenFails(true);
  Error error;
  EXPECT_EQ(fake.openAudio({CaptureTarget::DisplayArea, 1, {}, {}, {}}, 48000, 2, &error), nullptr);
  EXPECT_EQ(error.description.value_or(""), "Audio capture unavailable");
  // Three tone reads, the short one and the one without data. A read that returns false still
  // counts, while the failed open adds nothing.
  EXPECT_EQ(fake.counters().audioReads, 5u);
}

TEST(DesktopLayer, SceneTextParsesAndReportsMalformedItems) {
  // Semicolons separate the items. Malformed ones are reported in their order and skipped without
  // stopping the rest, and the empty item at the end is ignored.
  auto parsed = fake::parseScene(
      "display=2:1280x720:Side: Left;window=5:Clock:Clocks:self:640.4x359.6;window=6:-untitled:Term:77:10x20:offscreen;"
      "window=7::Wall:0:1x1:desktop:offscreen;window=zz;display=3:axb:Bad;window=8:T:A:1:5x5:sideways;junk;"
      "window=5:Dup:A:1:5x5;;");
  // The last entry is well formed but repeats id 5; the first window with an id is kept, as the
  // title Clock shows below.
  EXPECT_EQ(parsed.malformed,
            (std::vector<std::string>{"window=zz", "display=3:axb:Bad", "window=8:T:A:1:5x5:sideways", "junk",
                                      "window=5:Dup:A:1:5x5"}));
  ASSERT_EQ(parsed.scene.displays.size(), 1u);
  EXPECT_EQ(parsed.scene.displays[0].id, 2u);
  // The name is the last field of a display and takes the rest of the item, so it may contain a
  // colon.
  EXPECT_EQ(parsed.scene.displays[0].name, "Side: Left");
  EXPECT_EQ(parsed.scene.displays[0].frame.width, 1280);
  ASSERT_EQ(parsed.scene.windows.size(), 3u);
  const Window& a = parsed.scene.windows[0].window;
  EXPECT_EQ(a.id, 5u);
  EXPECT_EQ(a.title.value_or(""), "Clock");
  // In the owner field, self stands for the pid of the running process.
  EXPECT_EQ(a.ownerPid, static_cast<int32_t>(getpid()));
  EXPECT_EQ(a.frame.width, 640.4);
  EXPECT_EQ(a.frame.height, 359.6);
  // The window items name no display, so they land on the scene's own, whose id is 2.
  EXPECT_EQ(a.displayId, 2u);
  EXPECT_TRUE(a.onScreen);
  EXPECT_EQ(parsed.scene.windows[0].appName, "Clocks");
  const Window& b = parsed.scene.windows[1].window;
  // The field -untitled gives no title at all, whereas the empty field of window 7 gives an empty
  // title.
  EXPECT_FALSE(b.title.has_value());
  EXPECT_FALSE(b.onScreen);
  EXPECT_EQ(b.ownerPid, 77);
  const Window& c = parsed.scene.windows[2].window;
  EXPECT_EQ(c.title.value_or("?"), "");
  EXPECT_TRUE(c.isDesktop);
  EXPECT_FALSE(c.onScreen);

  // Empty text still yields the default display but no windows, unlike FakeScene::defaults(),
  // which has two.
  auto empty = fake::parseScene("");
  EXPECT_TRUE(empty.malformed.empty());
  ASSERT_EQ(empty.scene.displays.size(), 1u);
  EXPECT_EQ(empty.scene.displays[0].name, "Fake Display");
  EXPECT_TRUE(empty.scene.windows.empty());
}

TEST(DesktopLayer, DefaultSceneAndColours) {
  FakeScene s = FakeScene::defaults();
  // Other tests build on these values, for example by opening 42 and 43 without adding them, so a
  // change here reaches them too.
  ASSERT_EQ(s.windows.size(), 2u);
  EXPECT_EQ(s.windows[0].window.id, 42u);
  EXPECT_EQ(s.windows[0].window.title.value_or(""), "Preview");
  EXPECT_EQ(s.windows[0].appName, "Viewer");
  EXPECT_EQ(s.windows[0].window.ownerPid, static_cast<int32_t>(getpid()));
  EXPECT_EQ(s.windows[0].window.frame.width, 640);
  EXPECT_EQ(s.windows[1].window.id, 43u);
  EXPECT_EQ(s.windows[1].window.ownerPid, 4343);
  EXPECT_EQ(s.windows[1].window.frame.height, 601);
  EXPECT_EQ(fake::colourOf(42), fake::colourOf(42));
  EXPECT_NE(fake::colourOf(42), fake::colourOf(43));
  // A window colour equal to the black padding or to the bar would make the pattern tests unable
  // to tell them apart.
  for (uint32_t id = 0; id < 1000; ++id) {
    uint32_t c = fake::colourOf(id);
    EXPECT_EQ(c >> 24, 0xFFu);
    EXPECT_NE(c, 0xFF000000u);
    EXPECT_NE(c, fake::kBarColour);
  }
}

TEST(DesktopLayer, InstalledBackendIsCurrentUntilReset) {
  auto fakeBackend = std::make_shared<FakeBackend>();
  oru::desktop::testing::install(fakeBackend);
  EXPECT_EQ(current(), fakeBackend);
  auto other = detail::makeNoneBackend();
  // Installing again replaces the current backend without a reset in between.
  oru::desktop::testing::install(other);
  EXPECT_EQ(current(), other);
  oru::desktop::testing::reset();
  oru::desktop::testing::install(fakeBackend);
  EXPECT_EQ(current(), fakeBackend);
  // The installed backend is shared by the whole process, so it is removed again before other
  // tests run.
  oru::desktop::testing::reset();
}

// Eight threads list and request while a ninth changes the scene (meant for the TSan build).
TEST(DesktopLayer, ConcurrentUseWhileTheSceneChanges) {
  auto fake = std::make_shared<FakeBackend>();
  std::atomic<bool> stop{false};
  std::atomic<int> completions{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // The index is captured by value because the loop goes on changing it; the other locals
    // outlive the threads, which are joined below.
    threads.emplace_back([&, t]() {
      std::vector<uint8_t> bgra;
      FrameInfo info;
      // Grabs the display, which stays in the scene while the windows come and go.
      auto grabber = fake->openGrabber({CaptureTarget::DisplayArea, 1, {}, {}, {}}, nullptr);
      for (int i = 0; i < 200 && !stop; ++i) {
        fake->windowList(17, 0);
        fake->windowList(8, 42);
        fake->screens();
        if (grabber) grabber->grab(16, 16, false, bgra, info);
        // Spreads the requests out: thread t asks at i = t, t + 20 and so on up to t + 180, which
        // makes 10 per thread and 80 in all.
        if (i % 20 == t % 20) {
          auto out = request(*fake);
          if (out->waitFor(seconds(10))) completions++;
        }
      }
    });
  }
  std::thread mutator([&]() {
    for (int i = 0; i < 400; ++i) {
      fake->addWindow(window(1000 + i % 5, "W", 5, 10 + i, 10));
      fake->updateWindow(42, [i](FakeWindow& fw) { fw.window.frame.width = 100 + i; fw.window.title = std::nullopt; });
      fake->raiseWindow(43);
      // Removes the window added three steps earlier. In the first three steps that id does not
      // exist yet, so removing an unknown window is covered as well.
      fake->removeWindow(1000 + (i + 2) % 5);
    }
  });
  for (auto& t : threads) t.join();
  stop = true;
  mutator.join();
  EXPECT_EQ(completions.load(), 80);
  EXPECT_EQ(fake->counters().completions, 80u);
}
