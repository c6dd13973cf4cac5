// Window listing and previews over the fake desktop backend, with real snapshot pipelines.
#include "cWindowListing.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "OruGstStaticPlugins.h"
#include "InstrumentedBuild.h"
#include "OruTrace.h"
#include "WaitFor.h"
#include "oru/desktop/testing/backend_fake.h"
#include "oru/os/oru_os.h"
#include "testsupport/JpegCheck.h"

using namespace qarn::oru;
using namespace std::chrono_literals;
namespace fake = oru::desktop::fake;
using Clock = std::chrono::steady_clock;

// POSIX leaves this declaration to the program. The headless test at the end copies the
// environment from it.
extern char** environ;

// Pictures take much longer under the sanitizers: upper bounds get this much more there.
constexpr std::chrono::milliseconds kSlack = orutest::boundForBuild(0ms, 3000ms);

namespace {

// The owner defaults to this process, so a listing with pid 0 finds the window. Pass another pid
// to hide it from that listing.
fake::FakeWindow window(uint32_t id, const std::string& title, double w, double h,
                        int32_t pid = static_cast<int32_t>(getpid())) {
  fake::FakeWindow out;
  out.window.id = id;
  out.window.title = title;
  out.window.ownerPid = pid;
  out.window.frame = {0, 0, w, h};
  out.window.displayId = 1;
  out.appName = "Test";
  return out;
}

// Tests call useScene first to install their windows, then read the results from the listing, the
// backend's counters and the recorded traces.
class WindowListingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { oru_gst_init_static_plugins(); }
  void SetUp() override {
    oru::os::testing::captureSystemLog([](const std::string&) {});
    // Preview threads write traces too, so the list is guarded by a mutex. The hook holds this
    // fixture's address and is removed first in TearDown.
    setSinkCaptureHook([this](eOruSink, const std::string& line) {
      std::lock_guard<std::mutex> lock(mTraceMutex);
      mTraces.push_back(line);
    });
  }
  void TearDown() override {
    setSinkCaptureHook(nullptr);
    oru::os::testing::captureSystemLog(nullptr);
    oru::desktop::testing::reset();
  }
  // Installs a new backend, so its counters start afresh with each scene.
  void useScene(std::vector<fake::FakeWindow> windows) {
    fake::FakeScene scene = fake::FakeScene::defaults();
    scene.windows = std::move(windows);
    mBackend = std::make_shared<fake::FakeBackend>(scene);
    oru::desktop::testing::install(mBackend);
  }
  // Counts the recorded lines that contain the text. The traces accumulate over the whole test, so
  // a second listing adds to the counts of the first.
  size_t tracesContaining(const std::string& text) {
    std::lock_guard<std::mutex> lock(mTraceMutex);
    return std::count_if(mTraces.begin(), mTraces.end(),
                         [&](const std::string& line) { return line.find(text) != std::string::npos; });
  }
  static std::string excludedTrace(long long id) {
    return "Window ID [" + std::to_string(id) +
           "] excludes from the window list since we are not able to capture its preview";
  }

  std::shared_ptr<fake::FakeBackend> mBackend;
  std::mutex mTraceMutex;
  std::vector<std::string> mTraces;
};

TEST_F(WindowListingTest, WithoutPreviewsEveryWindowIsListedWithItsLabelAndSize) {
  useScene({window(42, "Preview", 640.4, 359.6), window(50, "Second", 320, 240), window(51, "Third", 800, 600)});
  struct Expected {
    long long id;
    const char* label;
    uint32_t w, h;
  };
  const Expected expected[] = {{42, "Preview", 641, 360}, {50, "Second", 320, 240}, {51, "Third", 800, 600}};
  for (bool exclude : {true, false}) {
    SCOPED_TRACE(exclude);
    const auto t0 = Clock::now();
    auto listing = cWindowListing::getWindowListing(0, "", false, true, exclude);
    const auto elapsed = Clock::now() - t0;
    ASSERT_NE(listing, nullptr);
    EXPECT_EQ(listing->size(), 3u);
    EXPECT_EQ(listing->max_load_factor(), 1.0f);
    for (const auto& e : expected) {
      auto it = listing->find(e.id);
      ASSERT_NE(it, listing->end()) << e.id;
      cWindowPreview& preview = it->second;
      EXPECT_EQ(preview.getWindowId(), e.id);
      EXPECT_EQ(preview.getWindowLabel(false), e.label);
      EXPECT_EQ(preview.getWindowDimension(false), cWindowDimension(e.w, e.h));
      EXPECT_EQ(preview.getApplicationName(false), "unknown");
      EXPECT_EQ(preview.getWindowPreview(false), "");
      EXPECT_EQ(preview.getWindowPreviewSize(false), 0u);
    }
    // One 100 ms pause after every start.
    EXPECT_GE(elapsed, 300ms);
    // The three pauses make up 300 ms; the rest of the bound is room for thread starts and size
    // requests.
    EXPECT_LT(elapsed, 1500ms + kSlack);
  }
  // Covers both passes of the loop, since the traces are not cleared between them.
  EXPECT_EQ(tracesContaining("retrieve Window Preview"), 0u);
}

// The backend has a window, but pid 0 filters it out, so there is no thread to start and no pause
// to wait for.
TEST_F(WindowListingTest, NoWindowsGiveAnEmptyListingAtOnce) {
  useScene({window(43, "Other", 100, 100, 4343)});  // another process's window only
  const auto t0 = Clock::now();
  auto listing = cWindowListing::getWindowListing(0, "", true, true, true);
  EXPECT_LT(Clock::now() - t0, 1s + kSlack);
  ASSERT_NE(listing, nullptr);
  EXPECT_TRUE(listing->empty());
  // No preview thread: nothing asked for a size or a picture.
  EXPECT_EQ(mBackend->counters().requestContent, 0u);
  EXPECT_EQ(mBackend->counters().openGrabber, 0u);
}

TEST_F(WindowListingTest, PidAndHintChooseTheWindows) {
  useScene({window(42, "Preview", 640, 360), window(43, "Notes", 801, 601, 4343), window(44, "Preview two", 10, 10)});
  struct Row {
    unsigned pid;
    const char* hint;
    std::vector<long long> ids;
  } rows[] = {{0, "", {42, 44}}, {1, "", {42, 43, 44}}, {4343, "", {43}}, {0, "two", {44}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.pid) + " " + row.hint);
    auto listing = cWindowListing::getWindowListing(row.pid, row.hint, false, true, true);
    std::vector<long long> ids;
    for (const auto& entry : *listing) ids.push_back(entry.first);
    // The listing is an unordered map, so the ids are sorted before they are compared with the
    // row.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, row.ids);
  }
}

TEST_F(WindowListingTest, PreviewsAreJpegsOfEachWindow) {
  useScene({window(42, "Preview", 640, 360), window(50, "Second", 320, 240), window(51, "Third", 800, 600)});
  const auto t0 = Clock::now();
  auto listing = cWindowListing::getWindowListing(0, "", true, true, true);
  // The starts take 300 ms in total and the pictures are made in parallel, so the bound is far
  // below three picture waits of 2 s in a row.
  EXPECT_LT(Clock::now() - t0, 2300ms + kSlack);
  ASSERT_EQ(listing->size(), 3u);
  struct Expected {
    long long id;
    int w, h;
  };
  for (const Expected& e : {Expected{42, 640, 360}, Expected{50, 320, 240}, Expected{51, 800, 600}}) {
    SCOPED_TRACE(e.id);
    cWindowPreview& preview = listing->at(e.id);
    const auto jpeg = testsupport::decodeBase64Jpeg(preview.getWindowPreview(false));
    ASSERT_TRUE(jpeg.isJpeg());
    // The preview is base64 text, but its reported size is that of the decoded JPEG. A JPEG of
    // 3000 bytes gives a text of 4000 characters and a reported size of 3000.
    EXPECT_EQ(preview.getWindowPreviewSize(false), jpeg.bytes.size());
    EXPECT_EQ(jpeg.width, e.w);
    EXPECT_EQ(jpeg.height, e.h);
    // Each fake window is filled with a colour derived from its id, so the centre pixel shows that
    // the picture belongs to the right window. The tolerance of 32 absorbs the loss of JPEG
    // compression.
    EXPECT_TRUE(testsupport::nearColour(jpeg.centre(), fake::colourOf(static_cast<uint32_t>(e.id)), 32));
    EXPECT_EQ(tracesContaining("retrieve Window Preview for Window ID " + std::to_string(e.id)), 1u);
    // The size traced is the base64 text's length.
    EXPECT_EQ(tracesContaining("Window Preview Size [" + std::to_string(preview.getWindowPreview(false).size()) +
                               "] for Window ID [" + std::to_string(e.id) + "]"),
              1u);
  }
}

TEST_F(WindowListingTest, AWindowWithoutPictureIsLeftOutOnlyWhenAsked) {
  // Window 44 is in the window list but not in the shareable content: no picture.
  auto missing = window(44, "Unshared", 320, 240);
  missing.inContent = false;
  useScene({window(42, "Preview", 640, 360), missing});
  // Excluding drops window 44 and traces the reason once. The window that does have a picture is
  // not affected.
  auto excluding = cWindowListing::getWindowListing(0, "", true, true, true);
  EXPECT_EQ(excluding->count(44), 0u);
  EXPECT_EQ(excluding->count(42), 1u);
  EXPECT_EQ(tracesContaining(excludedTrace(44)), 1u);

  // The same scene without excluding keeps 44 with its label, an empty picture and size 0.
  auto keeping = cWindowListing::getWindowListing(0, "", true, true, false);
  ASSERT_EQ(keeping->count(44), 1u);
  EXPECT_EQ(keeping->at(44).getWindowLabel(false), "Unshared");
  EXPECT_EQ(keeping->at(44).getWindowPreview(false), "");
  EXPECT_EQ(keeping->at(44).getWindowPreviewSize(false), 0u);
  EXPECT_FALSE(keeping->at(42).getWindowPreview(false).empty());
  // Still one trace, the one from the first listing: keeping the window must not report it as
  // excluded.
  EXPECT_EQ(tracesContaining(excludedTrace(44)), 1u);
}

TEST_F(WindowListingTest, AWindowClosingDuringTheListingIsLeftOut) {
  useScene({window(42, "Preview", 640, 360), window(50, "Second", 320, 240), window(51, "Third", 800, 600)});
  // Closed once the listing has read the window list, long before the last window's
  // thread starts at 200 ms.
  const auto listed = mBackend->counters().windowList;
  std::thread closer([this, listed] {
    EXPECT_TRUE(orutest::waitFor([&] { return mBackend->counters().windowList > listed; }, 5s));
    mBackend->removeWindow(51);
  });
  const auto t0 = Clock::now();
  auto listing = cWindowListing::getWindowListing(0, "", true, true, true);
  const auto elapsed = Clock::now() - t0;
  // Joined before the first ASSERT, because an ASSERT that fails returns from the test, and
  // destroying a thread that is still joinable ends the process.
  closer.join();
  EXPECT_EQ(listing->count(51), 0u);
  ASSERT_EQ(listing->size(), 2u);
  for (long long id : {42LL, 50LL}) {
    EXPECT_TRUE(testsupport::decodeBase64Jpeg(listing->at(id).getWindowPreview(false)).isJpeg()) << id;
    EXPECT_NE(listing->at(id).getWindowLabel(false), "");
  }
  // n x 100 ms, then at most one 2 s picture wait, with a wide margin.
  EXPECT_LT(elapsed, 3300ms + kSlack);
}

// First through the window list, which holds number 42 twice, then by calling the thread body
// directly on the test's own thread. There the order is certain, so the label tells which of the
// two entries was kept.
TEST_F(WindowListingTest, AnIdAlreadyListedKeepsItsFirstEntry) {
  useScene({window(42, "Preview", 640, 360), window(42, "Preview", 640, 360)});
  auto listing = cWindowListing::getWindowListing(1, "", false, true, true);
  EXPECT_EQ(listing->size(), 1u);

  auto direct = std::make_shared<cWindowListing::tListing>();
  cWindowListing::startWindowListThread(direct, 42, "first", false, 1, true);
  cWindowListing::startWindowListThread(direct, 42, "second", false, 1, true);
  ASSERT_EQ(direct->size(), 1u);
  EXPECT_EQ(direct->at(42).getWindowLabel(false), "first");
}

// The getters take a refresh flag: false returns the stored value, true fetches a new one.
TEST_F(WindowListingTest, SinglePreviewsAndTheirRefresh) {
  useScene({window(42, "Preview", 640, 360)});
  cWindowPreview unlabelled = cWindowListing::getWindowPreview(42, false, 1);
  EXPECT_EQ(unlabelled.getWindowLabel(false), "");
  EXPECT_FALSE(unlabelled.getWindowPreview(false).empty());

  cWindowPreview labelled = cWindowListing::getWindowPreview(42, true, 1);
  EXPECT_EQ(labelled.getWindowLabel(false), "Preview");
  EXPECT_EQ(labelled.getWindowDimension(false), cWindowDimension(640, 360));
  const uint64_t size = labelled.getWindowPreviewSize(false);
  ASSERT_GT(size, 0u);

  // The window leaves the shareable content: the new picture fails, the size stays.
  mBackend->updateWindow(42, [](fake::FakeWindow& w) { w.inContent = false; });
  // The refresh replaces the stored picture by an empty one but leaves the size alone, so a
  // nonzero size does not prove that there is a picture.
  EXPECT_EQ(labelled.getWindowPreview(true), "");
  EXPECT_EQ(labelled.getWindowPreviewSize(false), size);
}

// 4294967338 is 4294967296 + 42, so an id cut to 32 bits would wrongly find the existing window
// 42.
TEST_F(WindowListingTest, UnknownAndOutOfRangeWindowsGetEmptyAnswers) {
  useScene({window(42, "Preview", 640, 360)});
  EXPECT_TRUE(cWindowListing::isAvailableWindow(42));
  EXPECT_FALSE(cWindowListing::isAvailableWindow(999));
  // Not window 42 by its low 32 bits.
  EXPECT_FALSE(cWindowListing::isAvailableWindow(4294967338LL));
  EXPECT_FALSE(cWindowListing::isAvailableWindow(-1));
  for (long long id : {999LL, 4294967338LL}) {
    SCOPED_TRACE(id);
    const auto t0 = Clock::now();
    cWindowPreview preview = cWindowListing::getWindowPreview(id, true, 1);
    // An unknown window may use up one picture wait of 2 s; the bound rules out two such waits.
    EXPECT_LT(Clock::now() - t0, 3500ms + kSlack);
    EXPECT_EQ(preview.getWindowLabel(false), "");
    EXPECT_EQ(preview.getWindowPreview(false), "");
    EXPECT_EQ(preview.getWindowPreviewSize(false), 0u);
    EXPECT_EQ(preview.getWindowDimension(false), cWindowDimension(0, 0));
  }
}

TEST_F(WindowListingTest, AnExceptionInOnePreviewThreadLosesOnlyThatWindow) {
  useScene({window(42, "Preview", 640, 360), window(50, "Second", 320, 240), window(51, "Third", 800, 600)});
  // Without previews each thread makes one content request (for the size): the second
  // thread's throws.
  std::atomic<bool> done{false};
  // Waits for the first thread's request before arming the fault. The next thread starts 100 ms
  // after the first, so the single throw falls on window 50, and 51 is served normally again.
  std::thread arm([&] {
    orutest::waitFor([&] { return done || mBackend->counters().requestContent >= 1; }, 10s);
    mBackend->throwOnNextRequests(1);
  });
  auto listing = cWindowListing::getWindowListing(0, "", false, true, true);
  // Releases the arming thread if no request was ever seen; otherwise join would last until its 10
  // s limit.
  done = true;
  arm.join();
  EXPECT_EQ(listing->size(), 2u);
  EXPECT_EQ(listing->count(42), 1u);
  EXPECT_EQ(listing->count(50), 0u);
  EXPECT_EQ(listing->count(51), 1u);
  // The exception ends inside the thread body and becomes a trace. Had it left the thread
  // function, std::terminate would have ended the whole process.
  EXPECT_EQ(tracesContaining("Window ID [50] preview failed: "), 1u);
}

// Many preview threads inserting into one listing at once (also run under the thread
// sanitizer).
class WindowListingConcurrency : public WindowListingTest {
 protected:
  // No pipeline is made without previews: no plugins to register.
  static void SetUpTestSuite() {}
};

// Twenty threads insert under one mutex while the map grows. A lost insert would show in the size,
// a mixed-up one in the labels.
TEST_F(WindowListingConcurrency, ConcurrentInsertsKeepEveryWindow) {
  std::vector<fake::FakeWindow> windows;
  for (uint32_t id = 100; id < 120; ++id) windows.push_back(window(id, "W" + std::to_string(id), 64, 48));
  useScene(windows);
  auto listing = cWindowListing::getWindowListing(0, "", false, true, true);
  ASSERT_EQ(listing->size(), 20u);
  for (uint32_t id = 100; id < 120; ++id) EXPECT_EQ(listing->at(id).getWindowLabel(false), "W" + std::to_string(id));
}

// Without a display and without a chosen backend the process has no windows: the listing
// is empty at once, with no picture wait.
TEST(WindowListingHeadless, ListsNothingAtOnce) {
  // The listing runs in a child process, because the variables have to be absent from the start
  // and this process must keep its own environment.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string item = *e;
    // Drops the display and every variable starting with ORU_SCK_, so that none of them reaches
    // the child.
    if (item.rfind("DISPLAY=", 0) == 0 || item.rfind("ORU_SCK_", 0) == 0) continue;
    env.push_back(item);
  }
  std::vector<char*> envp;
  // The pointers refer to the strings in env, so they are taken after that vector is complete:
  // growing it later could move the strings.
  for (auto& item : env) envp.push_back(item.data());
  envp.push_back(nullptr);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the write end of the pipe, and its copy of the read end is
  // closed.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char path[] = ORU_WINDOW_LISTING_PROBE;
  char* argv[] = {path, nullptr};
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, path, &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to close its own write end, or the loop below would never see the end of the
  // data.
  close(out[1]);
  std::string text;
  char buffer[256];
  // Reads until the child closes its output, and does so before waitpid, so the child cannot block
  // on a full pipe.
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  // Checked after the cleanup, so the descriptors are closed even when the spawn failed. The read
  // loop ends at once in that case, as no writer is left.
  ASSERT_EQ(rc, 0);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // Both start with values that fail the checks below, so a result that was not filled in cannot
  // pass.
  size_t count = 99;
  long long ms = -1;
  // The probe prints the number of windows and the milliseconds taken, for example "0 12".
  ASSERT_EQ(std::sscanf(text.c_str(), "%zu %lld", &count, &ms), 2) << text;
  EXPECT_EQ(count, 0u);
  EXPECT_GE(ms, 0);
  EXPECT_LT(ms, 1000 + kSlack.count());
}

}  // namespace
