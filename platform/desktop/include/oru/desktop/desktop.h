#pragma once
// The desktop layer: displays, windows, applications, pixel grabs and audio chunks of the
// machine's desktop, behind one narrow interface with interchangeable backends ("none",
// "fake", "x11"). The window-server list, the shareable content and the grabbers of one
// process all come from the same backend, so listings and captures always agree.
//
// Threading (every backend keeps these):
// - Every member of Backend is thread-safe and may be called concurrently.
// - requestContent calls `done` exactly once, on a backend worker thread, never on the
//   caller's thread and never under a lock a caller may take. The backend keeps `done`
//   alive until it has run, so callers keep their result slot in shared state.
// - A Grabber or AudioCapture is used by one thread at a time; it may be created and
//   destroyed on other threads. Destroying one waits for at most one grab or read.
// - The process backend is created on first use and never destroyed.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace oru::desktop {

struct Rect {  // points, origin top-left
  double x = 0, y = 0, width = 0, height = 0;
};

struct Display {
  uint32_t id = 0;
  Rect frame;
  std::string name;
  double pointPixelScale = 1.0;
  double maxEdr = 1.0;
};

struct Window {
  uint32_t id = 0;
  std::optional<std::string> title;  // nullopt: untitled or not disclosed
  int32_t ownerPid = 0;              // 0: no owning application known
  Rect frame;                        // on the desktop, in points
  bool onScreen = true;
  bool isDesktop = false;
  uint32_t displayId = 0;
  double pointPixelScale = 1.0;
};

struct Application {
  std::string name;
  int32_t pid = 0;
};

// Displays, windows (front to back) and the distinct owners of those windows.
struct Content {
  std::vector<Display> displays;
  std::vector<Window> windows;
  std::vector<Application> apps;
};

// An absent text prints as "(null)".
struct Error {
  std::optional<std::string> description, recoverySuggestion, failureReason;
};

// One entry of a window-server list.
struct WindowRecord {
  uint32_t number = 0;
  int32_t ownerPid = 0;
  std::optional<std::string> name;
};

struct ScreenInfo {
  uint32_t displayId = 0;
  double widthPt = 0, heightPt = 0;
  std::string localizedName;
  double maxEdr = 1.0;
};

struct CaptureTarget {
  enum Kind { DisplayArea, SingleWindow };
  Kind kind = SingleWindow;
  uint32_t id = 0;  // display id or window id
  std::vector<int32_t> includePids, excludePids;
  std::vector<uint32_t> exceptWindows;
};

struct ColourTags {
  std::optional<std::string> matrix, transfer, primaries;
};

struct FrameInfo {
  Rect contentRect;  // {0, 0, current size} in points, at grab time
  double contentScale = 1.0;
  Rect screenRect;  // the window's frame on its display (the display frame for display targets)
  std::optional<ColourTags> tagOverride;
};

enum class Grab { Ok, Gone, Failed };  // Gone: the window closed; Failed: transient

// Window-list options, as the window server numbers them.
constexpr uint32_t kListOnScreenOnly = 1;
constexpr uint32_t kListIncludingWindow = 8;
constexpr uint32_t kListExcludeDesktopElements = 16;

struct Grabber {
  virtual ~Grabber();
  // Fills exactly w x h BGRA pixels (tight rows, A = 0xFF): the content top-left at one
  // pixel per point x scale, cropped when larger, the rest black.
  virtual Grab grab(int w, int h, bool cursor, std::vector<uint8_t>& bgra, FrameInfo& info) = 0;
};

struct AudioCapture {
  virtual ~AudioCapture();
  // Blocks for at most one chunk. Fills `planar` with channel 0's samples, then channel 1's
  // (its size tells the frame count); false when no data came.
  virtual bool read(int frames, std::vector<float>& planar) = 0;
};

using ContentDone = std::function<void(std::optional<Content>, std::optional<Error>)>;

struct Backend {
  virtual ~Backend();
  virtual const char* name() const = 0;  // "none" | "fake" | "x11"
  // False below the emulated macOS 12.3 (and when the fake is told so): callers then make
  // no content request.
  virtual bool frameworkAvailable() const = 0;
  virtual int32_t ownProcessId() const = 0;
  // kListOnScreenOnly | kListExcludeDesktopElements (17), relativeTo 0: on-screen non-desktop
  // windows, front to back. kListIncludingWindow (8): exactly that window in any state, or
  // nothing. Any other option: empty.
  virtual std::vector<WindowRecord> windowList(uint32_t option, uint32_t relativeTo) = 0;
  virtual void requestContent(bool excludeDesktopWindows, bool onScreenOnly, ContentDone done) = 0;
  virtual std::vector<ScreenInfo> screens() = 0;  // main screen first
  virtual std::unique_ptr<Grabber> openGrabber(const CaptureTarget& target, Error* error) = 0;
  virtual std::unique_ptr<AudioCapture> openAudio(const CaptureTarget& target, int rate, int channels,
                                                  Error* error) = 0;
};

// The process's backend, selected once on first use from ORU_SCK_BACKEND (see select.cpp).
std::shared_ptr<Backend> current();

// The texts of an error, "(null)" for an absent one.
std::string errorText(const std::optional<std::string>& text);

namespace testing {
// Replaces the process backend for in-process tests; work in flight keeps the old one.
void install(std::shared_ptr<Backend> backend);
// Drops an installed backend: current() answers the selected one again.
void reset();
}  // namespace testing

}  // namespace oru::desktop
