// The window-grab source over the fake desktop backend.
#include "cCaptureVideoWindowCaptureCocoaSrc.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "oru/desktop/testing/backend_fake.h"
#include "oru/os/oru_os.h"
#include "testsupport/SinkCapture.h"

using namespace qarn::oru;
using qarn::oru::testsupport::SinkCapture;
namespace fake = oru::desktop::fake;

namespace {

// install and captureSystemLog act beyond the fixture object, so TearDown has to undo both. Each
// test gets a new scene, so the window that one test widens is back at 640 x 360 for the next.
class WindowGrabSource : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::FakeScene scene = fake::FakeScene::defaults();  // window 42 "Preview", this process, 640 x 360
    // The backend must be installed before a test makes a source, because the constructor already
    // reads the window's size. The pointer is kept so that a test can change the scene afterwards,
    // as the resize test does.
    mBackend = std::make_shared<fake::FakeBackend>(scene);
    oru::desktop::testing::install(mBackend);
    oru::os::testing::captureSystemLog([](const std::string&) {});
  }
  void TearDown() override {
    oru::os::testing::captureSystemLog(nullptr);
    oru::os::testing::restoreDefaults();
    oru::desktop::testing::reset();
  }
  std::shared_ptr<fake::FakeBackend> mBackend;
};

TEST_F(WindowGrabSource, TakesTheWindowSize) {
  cCaptureVideoWindowCaptureCocoaSrc source(int64_t{42});
  EXPECT_EQ(source.getVideoFormat(), "BGRA");
  EXPECT_FALSE(source.getCanLimitScale());
  EXPECT_EQ(source.getVideoWidth(), 640u);
  EXPECT_EQ(source.getVideoHeight(), 360u);
  EXPECT_TRUE(source.isAppCapture());
  EXPECT_TRUE(source.isAutoAppCapture());
  EXPECT_FALSE(source.mustRestart());
  EXPECT_TRUE(source.checkResize());
  EXPECT_EQ(source.build(),
            "appsrc format=GST_FORMAT_TIME stream-type=GST_APP_STREAM_TYPE_STREAM is-live=true leaky-type=0 "
            "max-buffers=0 max-bytes=200000 name=video-capture-element ! identity name=video-capture-identity ! "
            "videoconvert ! queue max-size-buffers=3 max-size-bytes=0 leaky=downstream name=video-capture-queue-out");
}

TEST_F(WindowGrabSource, ByNameFindsOwnWindow) {
  cCaptureVideoWindowCaptureCocoaSrc preview(std::string("Preview"));
  EXPECT_EQ(preview.getVideoWidth(), 640u);
  EXPECT_EQ(preview.getVideoHeight(), 360u);
  // A name that matches nothing raises no error: the source is still made and reports 0 x 0, the
  // same as an id that names no window.
  cCaptureVideoWindowCaptureCocoaSrc missing(std::string("No such window"));
  EXPECT_EQ(missing.getVideoWidth(), 0u);
  EXPECT_EQ(missing.getVideoHeight(), 0u);
}

TEST_F(WindowGrabSource, IdsOutsideThirtyTwoBitsNameNoWindow) {
  // 4294967338 has the low 32 bits of window 42, which must not be grabbed instead.
  for (int64_t id : {int64_t{4294967338}, int64_t{-1}, int64_t{-4294967254}}) {
    // -4294967254 is 42 - 4294967296, so its low 32 bits are 42 as well; those of -1 are
    // 4294967295. Together the three ids cover a value above the range and two below it.
    cCaptureVideoWindowCaptureCocoaSrc source(id);
    EXPECT_EQ(source.getVideoWidth(), 0u) << id;
    EXPECT_EQ(source.getVideoHeight(), 0u) << id;
    SinkCapture capture;
    EXPECT_EQ(source.retrieveData(), nullptr);
    EXPECT_TRUE(source.mustRestart());
    EXPECT_EQ(capture.diagnostics(),
              std::vector<std::string>{"Couldn't retrieve window data for application with window id " +
                                       std::to_string(id) + "; expected size: 0"});
  }
}

TEST_F(WindowGrabSource, NoPixelsAsksForRestart) {
  cCaptureVideoWindowCaptureCocoaSrc source(int64_t{42});
  source.setShowCursor(true);
  SinkCapture capture;
  EXPECT_EQ(source.retrieveData(), nullptr);
  EXPECT_TRUE(source.mustRestart());
  // 921600 is 640 x 360 x 4, the bytes of one BGRA frame. The window has kept its size, so the
  // restart is asked for because of the missing pixels and not because of a resize.
  EXPECT_EQ(capture.diagnostics(),
            std::vector<std::string>{
                "Couldn't retrieve window data for application with window id 42; expected size: 921600"});
}

TEST_F(WindowGrabSource, ResizeAsksForRestart) {
  cCaptureVideoWindowCaptureCocoaSrc source(int64_t{42});
  // The source stored 640 x 360 when it was made, so widening the window here leaves that size
  // stale. retrieveData then gives no buffer, and the single expected line shows that the
  // missing-pixels message is not added to the resize message.
  ASSERT_TRUE(mBackend->updateWindow(42, [](fake::FakeWindow& w) { w.window.frame.width = 800; }));
  SinkCapture capture;
  EXPECT_EQ(source.retrieveData(), nullptr);
  EXPECT_TRUE(source.mustRestart());
  EXPECT_EQ(capture.diagnostics(), std::vector<std::string>{"Capture's screen resolution changed"});
  EXPECT_EQ(source.getVideoWidth(), 800u);
  EXPECT_EQ(source.getVideoHeight(), 360u);
  EXPECT_TRUE(source.checkResize()) << "the new size is stored";
  const cWindowDimension size = source.retrieveWindowSize();
  EXPECT_EQ(size.getWidth(), 800u);
  EXPECT_EQ(size.getHeight(), 360u);
}

}  // namespace
