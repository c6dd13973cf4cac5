// The window capture source builder over the fake desktop backend.
#include "cCaptureVideoWindowCaptureSrcBuilder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "oru/desktop/testing/backend_fake.h"
#include "cCaptureVideoWindowCaptureCocoaSrc.h"
#include "cCaptureVideoWindowCaptureSCKSrc.h"
#include "oru/os/oru_os.h"

using namespace qarn::oru;
namespace fake = oru::desktop::fake;

namespace {

// The owner is the running process because the grab source looks a name up among this process's
// windows; with another pid, the lookup of "Notes" would end in 0 x 0.
fake::FakeWindow ownWindow(uint32_t id, const std::string& title, double w, double h) {
  fake::FakeWindow window;
  window.window.id = id;
  window.window.title = title;
  window.window.ownerPid = static_cast<int32_t>(getpid());
  window.window.frame = {0, 0, w, h};
  window.window.displayId = 1;
  window.appName = "Test";
  return window;
}

class WindowCaptureSrcBuilder : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::FakeScene scene = fake::FakeScene::defaults();
    scene.windows.clear();
    // The two windows differ in width and in height, so the size that a grab source reports tells
    // which one it found: 800 x 600 is id 7, 801 x 601 is "Notes".
    scene.windows.push_back(ownWindow(7, "Seven", 800, 600));
    scene.windows.push_back(ownWindow(43, "Notes", 801, 601));
    oru::desktop::testing::install(std::make_shared<fake::FakeBackend>(scene));
    oru::os::testing::captureSystemLog([](const std::string&) {});
  }
  void TearDown() override {
    oru::os::testing::captureSystemLog(nullptr);
    oru::desktop::testing::reset();
  }
};

TEST_F(WindowCaptureSrcBuilder, KindChoosesTheSourceAndTheCursorFlagIsPassedOn) {
  struct Row {
    bool showCursor;
    int kind;
    bool sck;
  };
  // Kind 2 stands for the values other than 0 and 1 and must end at the grab source too. Kinds 0
  // and 1 run with the cursor both on and off, so a builder that ignored the flag would fail one
  // row of each pair.
  for (const Row& row : {Row{true, 0, false}, Row{false, 0, false}, Row{true, 2, false}, Row{true, 1, true},
                         Row{false, 1, true}}) {
    SCOPED_TRACE("cursor " + std::to_string(row.showCursor) + " kind " + std::to_string(row.kind));
    std::shared_ptr<cCaptureVideoSrc> source = cCaptureVideoWindowCaptureSrcBuilder::make(7LL, row.showCursor, row.kind);
    ASSERT_NE(source, nullptr);
    // The builder returns the base type, so the concrete class shows only through these casts. The
    // wrong one gives null, and ASSERT_NE leaves the test before a null pointer is used.
    auto* sck = dynamic_cast<cCaptureVideoWindowCaptureSCKSrc*>(source.get());
    auto* cocoa = dynamic_cast<cCaptureVideoWindowCaptureCocoaSrc*>(source.get());
    if (row.sck) {
      ASSERT_NE(sck, nullptr);
      EXPECT_EQ(sck->getWindowValue(), "7");
      EXPECT_FALSE(sck->isByName());
      EXPECT_EQ(sck->getCaptureMouseCursor(), row.showCursor);
      // The rate is the source's initial 30/1, as the test sets none. The cursor flag is written
      // as 1 or 0, not as true or false.
      EXPECT_EQ(sck->buildCapturePlugin(), std::string("orusckvideosrc captured-window-id=\"7\" framerate=30/1 show-cursor=") +
                                               (row.showCursor ? "1" : "0"));
    } else {
      ASSERT_NE(cocoa, nullptr);
      EXPECT_EQ(cocoa->getShowCursor(), row.showCursor);
      // The window-grab source reads the window's size when it is made.
      EXPECT_EQ(cocoa->getVideoWidth(), 800u);
      EXPECT_EQ(cocoa->getVideoHeight(), 600u);
    }
  }
}

TEST_F(WindowCaptureSrcBuilder, ByNameTheGrabSourceFindsTheWindowAndTheSckSourceWritesTheName) {
  auto grab = std::dynamic_pointer_cast<cCaptureVideoWindowCaptureCocoaSrc>(
      cCaptureVideoWindowCaptureSrcBuilder::make(std::string("Notes"), false, 0));
  ASSERT_NE(grab, nullptr);
  EXPECT_FALSE(grab->getShowCursor());
  EXPECT_EQ(grab->getVideoWidth(), 801u);
  EXPECT_EQ(grab->getVideoHeight(), 601u);

  // The quotes in the name show where escaping happens: getWindowValue gives the name unchanged,
  // while the description puts a backslash before each inner quote, so that the quoted property
  // value does not end at the first of them. No window in the scene has this title, and the source
  // is made all the same.
  auto sck = std::dynamic_pointer_cast<cCaptureVideoWindowCaptureSCKSrc>(
      cCaptureVideoWindowCaptureSrcBuilder::make(std::string("My \"win\""), false, 1));
  ASSERT_NE(sck, nullptr);
  EXPECT_TRUE(sck->isByName());
  EXPECT_EQ(sck->getWindowValue(), "My \"win\"");
  EXPECT_EQ(sck->buildCapturePlugin(),
            "orusckvideosrc captured-window-name=\"My \\\"win\\\"\" framerate=30/1 show-cursor=0");
}

TEST_F(WindowCaptureSrcBuilder, UnknownWindowsStillGiveASource) {
  // Nothing is checked here: a missing window shows only when the capture starts.
  for (int kind : {0, 1}) {
    SCOPED_TRACE(kind);
    EXPECT_NE(cCaptureVideoWindowCaptureSrcBuilder::make(999LL, true, kind), nullptr);
    EXPECT_NE(cCaptureVideoWindowCaptureSrcBuilder::make(-1LL, true, kind), nullptr);
    EXPECT_NE(cCaptureVideoWindowCaptureSrcBuilder::make(std::string("No such window"), true, kind), nullptr);
  }
  auto sck = std::dynamic_pointer_cast<cCaptureVideoWindowCaptureSCKSrc>(
      cCaptureVideoWindowCaptureSrcBuilder::make(-1LL, false, 1));
  ASSERT_NE(sck, nullptr);
  // The id stays a signed decimal on its way into the text; narrowed to 32 unsigned bits it would
  // read 4294967295.
  EXPECT_EQ(sck->getWindowValue(), "-1");
  auto grab = std::dynamic_pointer_cast<cCaptureVideoWindowCaptureCocoaSrc>(
      cCaptureVideoWindowCaptureSrcBuilder::make(999LL, false, 0));
  ASSERT_NE(grab, nullptr);
  // The grab source has already looked for window 999 and shows the miss as width 0. A non-null
  // result from the builder therefore says nothing about whether the window exists.
  EXPECT_EQ(grab->getVideoWidth(), 0u);
}

}  // namespace
