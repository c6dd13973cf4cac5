// A scripted desktop under the framework stand-in for the capture tests: displays,
// windows and applications of a scene, synthetic pixels and tones, and faults.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sckshim.h"

namespace scktest {

struct SceneWindow {
  sckshim::WindowInfo info;
  std::string app;
  bool closed = false;
  double contentScale = 1.0;
  std::optional<sckshim::Rect> screenRect;
  std::optional<sckshim::ColourTags> tags;
};

struct ContentFault {
  enum Kind { Error, NoCompletion, Delay } kind = Error;
  sckshim::ErrorInfo error;
  int delayMs = 0;
};

// Background colour of a window's synthetic content: B, G, R.
void colourOf(uint32_t id, uint8_t* b, uint8_t* g, uint8_t* r);

class TestDesktop : public sckshim::Desktop, public std::enable_shared_from_this<TestDesktop> {
 public:
  // Display 1 "Fake Display" 1920x1080; window 42 "Preview" of "Viewer" (this process)
  // 640x360; window 43 "Notes" of "Notes" (pid 4343) 801x601.
  static std::shared_ptr<TestDesktop> makeDefault();

  const char* name() const override { return "test"; }
  bool frameworkAvailable() const override { return true; }
  int32_t ownProcessId() const override;
  void requestContent(bool excludeDesktopWindows, bool onScreenOnly, sckshim::ContentDone done) override;
  std::vector<sckshim::ScreenInfo> screens() override;
  std::unique_ptr<sckshim::Grabber> openGrabber(const sckshim::CaptureTarget&, sckshim::ErrorInfo*) override;
  std::unique_ptr<sckshim::AudioCapture> openAudio(const sckshim::CaptureTarget&, int rate, int channels,
                                                   sckshim::ErrorInfo*) override;

  // Scene and faults (thread-safe while streams run).
  std::mutex m;
  std::vector<sckshim::DisplayInfo> displays;
  std::vector<sckshim::ScreenInfo> screenList;  // empty: derived from the displays
  std::vector<SceneWindow> windows;
  std::vector<sckshim::ApplicationInfo> extraApps;
  std::vector<ContentFault> contentFaults;
  bool freeze = false;
  bool audioFails = false;
  bool audioNoData = false;
  std::atomic<long> grabs{0};

  void resizeWindow(uint32_t id, double w, double h);
  void closeWindow(uint32_t id);

 private:
  friend class TestGrabber;
  friend class TestAudio;
};

}  // namespace scktest
