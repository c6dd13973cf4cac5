// Native window access over the fake desktop backend.
#include "cWindowCaptureNative.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "BridgeObjC.h"
#include "InstrumentedBuild.h"
#include "WaitFor.h"
#include "oru/desktop/testing/backend_fake.h"
#include "cOruWindowInfoFactory.h"
#include "oru/os/oru_os.h"

using namespace qarn::oru;
using namespace std::chrono;
namespace desktop = oru::desktop;
namespace fake = oru::desktop::fake;

namespace {

// Builds one fake window with its frame at the origin of display 1. The title is optional because
// std::nullopt (no title at all) and "" (an empty one) give different results in the tests below.
// Unless told otherwise the window is on screen and not a desktop element.
fake::FakeWindow window(uint32_t id, std::optional<std::string> title, int32_t pid, double w, double h,
                        bool onScreen = true, bool isDesktop = false) {
  fake::FakeWindow fw;
  fw.window.id = id;
  fw.window.title = std::move(title);
  fw.window.ownerPid = pid;
  fw.window.frame = {0, 0, w, h};
  fw.window.onScreen = onScreen;
  fw.window.isDesktop = isDesktop;
  fw.window.displayId = 1;
  return fw;
}

// Each test gets a fresh fake backend and its own record of the system log. Several tests compare
// that record exactly, so a log line added to or dropped from the window access fails them.
class WindowCaptureNative : public ::testing::Test {
 protected:
  void SetUp() override {
    const int32_t self = static_cast<int32_t>(getpid());
    fake::FakeScene scene = fake::FakeScene::defaults();
    // Each entry stands for one case: 50 has a fractional size, 51 belongs to another process, 52
    // has no title, 53 has an empty title and zero width, 54 is off screen, 55 is a desktop
    // element and 42 is an ordinary window. The order matters too, since the listings are expected
    // in scene order.
    scene.windows = {window(50, "Note A", self, 640.4, 359.6),     window(51, "note b", 4343, 801, 601),
                     window(52, std::nullopt, self, 100, 100),     window(53, "", self, 0, 300),
                     window(54, "Hidden", self, 300, 200, false),  window(55, "Desk", self, 1920, 1080, true, true),
                     window(42, "Preview", self, 640, 360)};
    fake_ = std::make_shared<fake::FakeBackend>(scene);
    desktop::testing::install(fake_);
    // The callback holds this fixture's address, so TearDown has to replace it before the fixture
    // is destroyed.
    oru::os::testing::captureSystemLog([this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(line);
    });
  }
  void TearDown() override {
    oru::os::testing::captureSystemLog(nullptr);
    oru::os::testing::restoreDefaults();
    desktop::testing::reset();
  }
  void clearLines() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }
  // Returns a copy made under the lock, so a test can compare it while further lines may still
  // arrive.
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

  std::shared_ptr<fake::FakeBackend> fake_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace

// Pid 0 means the own process, 1 every process, and any other value that process, so getpid()
// gives the same ids as 0. The hint is a case-sensitive part of the title: "e" finds "Note A",
// "note b" and "Preview", but not the empty title of 53. Windows 52, 54 and 55 are in no row,
// being untitled, off screen and a desktop element.
TEST_F(WindowCaptureNative, ListsOnScreenTitledWindowsByProcessAndHint) {
  struct Row {
    unsigned pid;
    std::string hint;
    std::vector<long long> ids;
  } rows[] = {
      {0, "", {50, 53, 42}},      {1, "", {50, 51, 53, 42}}, {4343, "", {51}},     {999999, "", {}},
      {0, "Note", {50}},          {1, "note", {51}},         {1, "Note", {50}},    {1, "e", {50, 51, 42}},
      {static_cast<unsigned>(getpid()), "", {50, 53, 42}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.pid) + " '" + row.hint + "'");
    EXPECT_EQ(cWindowCaptureNative::retrieveWindowIds(row.pid, row.hint), row.ids);
    auto first = cWindowCaptureNative::retrieveWindowInfo(row.pid, row.hint);
    EXPECT_EQ(first.has_value(), !row.ids.empty());
    // The single-window calls must agree with the list: the first id of the row, or -1 when the
    // row is empty.
    EXPECT_EQ(cWindowCaptureNative::retrieveWindowId(row.pid, row.hint), row.ids.empty() ? -1 : row.ids.front());
  }
  auto infos = cWindowCaptureNative::retrieveWindowInfos(1, "", true);
  ASSERT_EQ(infos.size(), 4u);
  EXPECT_EQ(infos[0].getWindowName(), "Note A");
  EXPECT_EQ(infos[1].getWindowName(), "note b");
  EXPECT_EQ(infos[2].getWindowName(), "");
  EXPECT_TRUE(lines().empty());
}

// An empty title still counts as a title, so 53 is capturable while the untitled 52 is not,
// although both report the name "". The name does not depend on capturability: the off-screen 54
// and the desktop element 55 still give theirs. The id 4294967295 is the highest in range and
// simply matches nothing.
TEST_F(WindowCaptureNative, CapturableMeansOnScreenAndTitled) {
  struct Row {
    long long id;
    bool capturable;
    std::string name;
  } rows[] = {{50, true, "Note A"}, {53, true, ""},        {52, false, ""},     {54, false, "Hidden"},
              {55, false, "Desk"},  {999, false, ""},      {0, false, ""},      {4294967295LL, false, ""}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.id);
    EXPECT_EQ(cWindowCaptureNative::isWindowCapturable(row.id), row.capturable);
    EXPECT_EQ(cWindowCaptureNative::retrieveWindowName(row.id), row.name);
    EXPECT_EQ(cWindowCaptureNative::retrieveWindowNamePrintable(row.id), row.name);
  }
  // Only the first entry with the number counts: a later untitled one cannot change it.
  fake_->addWindow(window(50, std::nullopt, 1, 5, 5), false);
  EXPECT_TRUE(cWindowCaptureNative::isWindowCapturable(50));
  fake_->raiseWindow(50);  // moves the titled one, already in front
  EXPECT_TRUE(cWindowCaptureNative::isWindowCapturable(50));
  // Exchanging the ends puts the untitled entry 50 first and the titled one last, so the same
  // number now gives the opposite answer.
  fake_->mutateScene([](fake::FakeScene& s) { std::swap(s.windows.front(), s.windows.back()); });
  EXPECT_FALSE(cWindowCaptureNative::isWindowCapturable(50));
  // A name needs exactly one entry.
  EXPECT_EQ(cWindowCaptureNative::retrieveWindowName(50), "");
  EXPECT_TRUE(lines().empty());
}

// Fractions round up on each side: 640.4 x 359.6 becomes 641 x 360. Window 53 is found but has no
// width, so one line is logged; 55 and 999 are not found in the content, which adds a line before
// it.
TEST_F(WindowCaptureNative, SizesAreRoundedUpOrLogged) {
  struct Row {
    long long id;
    uint32_t w, h;
    std::vector<std::string> lines;
  } rows[] = {
      {50, 641, 360, {}},
      {54, 300, 200, {}},  // off-screen windows are part of the content
      {53, 0, 0, {"Unable to retrieve window's size (id : 53) (cannot create image)"}},
      {55, 0, 0, {"Unable to find the window ID 55", "Unable to retrieve window's size (id : 55) (cannot create image)"}},
      {999, 0, 0, {"Unable to find the window ID 999", "Unable to retrieve window's size (id : 999) (cannot create image)"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.id);
    // The lines are compared as a whole list, so those of the previous row must go first.
    clearLines();
    auto start = steady_clock::now();
    cWindowDimension size = cWindowCaptureNative::retrieveWindowSize(row.id);
    // A failed lookup must return as soon as the content has arrived, well before the 2 s wait
    // would run out.
    EXPECT_LT(steady_clock::now() - start, seconds(1));
    EXPECT_EQ(size.getWidth(), row.w);
    EXPECT_EQ(size.getHeight(), row.h);
    EXPECT_EQ(lines(), row.lines);
  }
}

TEST_F(WindowCaptureNative, ContentErrorsAreLoggedAndGiveNoSize) {
  // The two faults are used up in order, one per content request. The second leaves out two of its
  // three texts, which must be logged as (null).
  fake_->pushContentFault(fake::ContentFault::fail({std::string("d"), std::string("r"), std::string("f")}));
  fake_->pushContentFault(fake::ContentFault::fail({std::string("d"), std::nullopt, std::nullopt}));
  for (const char* expected : {"Unable to retrieve the shareable content: d - r - f",
                               "Unable to retrieve the shareable content: d - (null) - (null)"}) {
    clearLines();
    EXPECT_EQ(cWindowCaptureNative::retrieveWindowSize(50), cWindowDimension(0, 0));
    EXPECT_EQ(lines(), (std::vector<std::string>{expected, "Unable to find the window ID 50",
                                                 "Unable to retrieve window's size (id : 50) (cannot create image)"}));
  }
  // An exception from the request reaches the caller. The call after it succeeds, which shows that
  // nothing was left blocked or half set.
  fake_->throwOnNextRequests(1);
  EXPECT_THROW(cWindowCaptureNative::retrieveWindowSize(50), std::runtime_error);
  EXPECT_EQ(cWindowCaptureNative::retrieveWindowSize(50), cWindowDimension(641, 360));
}

// With no framework, no content request is made and nothing can end the wait early, so the call
// lasts about 2 s. The lower bound of 1900 ms leaves a little room for timer inaccuracy.
TEST_F(WindowCaptureNative, WithoutTheFrameworkTheWaitRunsOut) {
  fake_->setFrameworkAvailable(false);
  auto start = steady_clock::now();
  EXPECT_EQ(cWindowCaptureNative::retrieveWindowSize(50), cWindowDimension(0, 0));
  auto took = steady_clock::now() - start;
  EXPECT_GE(took, milliseconds(1900));
  EXPECT_LT(took, seconds(3));
  EXPECT_EQ(fake_->counters().requestContent, 0u);
  EXPECT_EQ(lines().size(), 2u);
}

// The version boundary lies between 12.2 and 12.3. The backend is the same object in both checks,
// so it has to follow the emulated version at the time of the question.
TEST_F(WindowCaptureNative, OldMacosHasNoFramework) {
  ASSERT_TRUE(oru::os::testing::setEmulatedMacosVersion("12.2"));
  EXPECT_FALSE(fake_->frameworkAvailable());
  ASSERT_TRUE(oru::os::testing::setEmulatedMacosVersion("12.3"));
  EXPECT_TRUE(fake_->frameworkAvailable());
}

TEST_F(WindowCaptureNative, ALateCompletionWritesIntoLiveState) {
  // The completion comes well after the 2 s wait: the bound proving that the call did not
  // wait for it then leaves room for an instrumented build on a busy machine.
  fake_->pushContentFault(fake::ContentFault::delay(3500));
  auto start = steady_clock::now();
  EXPECT_EQ(cWindowCaptureNative::retrieveWindowSize(50), cWindowDimension(0, 0));
  auto took = steady_clock::now() - start;
  EXPECT_GE(took, milliseconds(1900));
  EXPECT_LT(took, orutest::boundForBuild(milliseconds(2450), milliseconds(3400)));
  // The completion fires later, into state that is still alive.
  EXPECT_TRUE(orutest::waitFor([&] { return fake_->counters().completions >= 1; }, seconds(5)));
  EXPECT_EQ(fake_->counters().completions, 1u);
}

TEST_F(WindowCaptureNative, IdsOutsideTheWindowNumbersNameNoWindow) {
  // Cut to 32 bits, 4294967338 (4294967296 + 42) would become 42, an existing window, and -1 would
  // become 4294967295. The range therefore has to be checked before the id is narrowed.
  const long long ids[] = {4294967338LL, -1, 4294967296LL, LLONG_MIN, LLONG_MAX};
  auto before = fake_->counters();
  auto start = steady_clock::now();
  for (long long id : ids) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(cWindowCaptureNative::isWindowCapturable(id));
    EXPECT_EQ(cWindowCaptureNative::retrieveWindowName(id), "");
    EXPECT_EQ(cWindowCaptureNative::retrieveWindowSize(id), cWindowDimension(0, 0));
  }
  EXPECT_LT(steady_clock::now() - start, seconds(1));
  // Equal counters show that neither the window list nor the shareable content was requested for
  // these ids.
  auto after = fake_->counters();
  EXPECT_EQ(after.windowList, before.windowList);
  EXPECT_EQ(after.requestContent, before.requestContent);
  EXPECT_TRUE(lines().empty());
  // Window 42 does exist, so the first id above would have found it if it had been truncated.
  EXPECT_TRUE(cWindowCaptureNative::isWindowCapturable(42));
  EXPECT_EQ(cWindowCaptureNative::retrieveWindowName(42), "Preview");
}

TEST_F(WindowCaptureNative, FixedAnswers) {
  EXPECT_EQ(cWindowCaptureNative::retrieveAffiliatedApplicationName(50), "unknown");
  EXPECT_EQ(cWindowCaptureNative::retrieveAffiliatedApplicationName(-7), "unknown");
  EXPECT_EQ(cWindowCaptureNative::retrieveCaptureRaw(50, true), nullptr);
  // One line in total: the calls for the application name log nothing, even for a negative id.
  EXPECT_EQ(lines(), std::vector<std::string>{"Raw Window capture is disabled on macOS"});
  EXPECT_EQ(cWindowCaptureNative::retrieveWindowId(1, "no such title"), -1);

  // A null record gives id 0 and an empty name, and a missing title also becomes "". Ids are kept
  // in 64 bits, so 4294967295 does not turn negative.
  cOruWindowInfo none = cOruWindowInfoFactory::makeOruWindowInfo(nullptr);
  EXPECT_EQ(none.getWindowId(), 0);
  EXPECT_EQ(none.getWindowName(), "");
  WindowInfo untitled(7, std::nullopt);
  EXPECT_EQ(cOruWindowInfoFactory::makeOruWindowInfo(&untitled).getWindowName(), "");
  EXPECT_EQ(cOruWindowInfoFactory::makeOruWindowInfo(&untitled).getWindowId(), 7);
  EXPECT_EQ(cOruWindowInfoFactory::makeOruWindowInfo(4294967295LL, std::string("T")).getWindowId(), 4294967295LL);

  uint8_t image[32];
  for (int i = 0; i < 32; ++i) image[i] = static_cast<uint8_t>(i);
  // Each row takes 16 bytes, of which 3 x 4 = 12 are pixels. Packing drops the padding, leaving 2
  // x 12 = 24 bytes: values 0 to 11 from the first row and 16 to 27 from the second.
  ImageRecord record{3, 2, 32, 8, 16, image};  // 3 x 2 BGRA with 4 bytes of padding per row
  char* packed = nullptr;
  BridgeObjC().imageToRawBuffer(record, &packed);
  ASSERT_NE(packed, nullptr);
  std::vector<uint8_t> bytes(packed, packed + 24);
  // The caller owns the packed buffer and releases it with free, here after its bytes have been
  // copied.
  std::free(packed);
  std::vector<uint8_t> expected;
  for (int i = 0; i < 12; ++i) expected.push_back(static_cast<uint8_t>(i));
  for (int i = 16; i < 28; ++i) expected.push_back(static_cast<uint8_t>(i));
  EXPECT_EQ(bytes, expected);
}
