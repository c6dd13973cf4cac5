// GoogleTest main for every test binary: switches GStreamer's own debug output off and
// initialises GStreamer exactly once. GStreamer is never deinitialised: elements and
// plugins registered by one test stay valid for the next.
#include <gst/gst.h>
#include <gtest/gtest.h>

namespace {
class GstEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_setenv("GST_DEBUG", "*:0", TRUE);
    if (!gst_is_initialized()) gst_init(nullptr, nullptr);
  }
};
}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new GstEnvironment);
  return RUN_ALL_TESTS();
}
