/*
 * Provides the backend for a process without a desktop: lists are empty, captures are refused with
 * an explanation, and content requests still complete. The destructors of the shared interfaces
 * and the text form of optional error strings are defined here too.
 */
#include <unistd.h>

#include "oru/desktop/testing/backends.h"
#include "oru/os/oru_os.h"
#include "worker.h"

namespace oru::desktop {

Grabber::~Grabber() = default;
AudioCapture::~AudioCapture() = default;
Backend::~Backend() = default;

// Only a missing text becomes "(null)"; a present but empty one stays empty.
std::string errorText(const std::optional<std::string>& text) { return text ? *text : std::string("(null)"); }

namespace detail {
namespace {

class NoneBackend : public Backend {
 public:
  const char* name() const override { return "none"; }
  // Having no display does not count as a missing framework; the version check alone decides.
  bool frameworkAvailable() const override { return oru::os::macosAtLeast(12, 3, 0); }
  int32_t ownProcessId() const override { return static_cast<int32_t>(getpid()); }
  std::vector<WindowRecord> windowList(uint32_t, uint32_t) override { return {}; }
  void requestContent(bool, bool, ContentDone done) override {
    // Reports success with empty content, not an error, and goes through the worker like the other
    // backends.
    runOnWorker([done = std::move(done)]() { done(Content{}, std::nullopt); });
  }
  std::vector<ScreenInfo> screens() override { return {}; }
  // The error pointer may be null, in which case the null result is the only sign of failure.
  std::unique_ptr<Grabber> openGrabber(const CaptureTarget&, Error* error) override {
    if (error)
      *error = {std::string("No desktop to capture"), std::string("Run the program on a desktop with a display"),
                std::string("No display is available")};
    return nullptr;
  }
  std::unique_ptr<AudioCapture> openAudio(const CaptureTarget&, int, int, Error* error) override {
    if (error)
      *error = {std::string("Audio capture unavailable"), std::string("Start a PulseAudio-compatible sound server"),
                std::string("No sound server reachable")};
    return nullptr;
  }
};

}  // namespace

std::shared_ptr<Backend> makeNoneBackend() { return std::make_shared<NoneBackend>(); }

}  // namespace detail
}  // namespace oru::desktop
