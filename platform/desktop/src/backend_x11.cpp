// The x11 backend: windows, displays and pixels of a real X server. Enumeration shares one
// mutex-guarded connection; each grabber owns a connection of its own (x11_grab.cpp).
#include <unistd.h>

#include <mutex>

#include "oru/desktop/testing/backends.h"
#include "oru/os/oru_os.h"
#include "worker.h"
#include "x11_common.h"

namespace oru::desktop {
namespace x11 {
std::unique_ptr<Grabber> openX11Grabber(const std::string& displayName, const CaptureTarget& target,
                                        Error* error);
}

namespace detail {
namespace {

using x11::Atoms;
using x11::WindowFacts;

// Assigns a window to the display holding its centre. With displays spanning 0 to 1920 and 1920 to
// 3840, a window at x 1800 and 400 wide has its centre at 2000 and goes to the second. Right and
// bottom edges are exclusive, so adjoining displays do not both claim a point. A centre outside
// them all falls back to the first display, or to 0 when there is none.
uint32_t displayOf(const std::vector<oru::desktop::Display>& displays, const Rect& frame) {
  double cx = frame.x + frame.width / 2, cy = frame.y + frame.height / 2;
  for (const auto& d : displays)
    if (cx >= d.frame.x && cx < d.frame.x + d.frame.width && cy >= d.frame.y && cy < d.frame.y + d.frame.height)
      return d.id;
  return displays.empty() ? 0 : displays.front().id;
}

class X11Backend : public Backend, public std::enable_shared_from_this<X11Backend> {
 public:
  // Takes over the open connection, which the destructor closes.
  X11Backend(::Display* dpy, std::string displayName)
      : dpy_(dpy), displayName_(std::move(displayName)), atoms_(dpy) {}
  // The process backend lives until exit; an installed replacement closes its connection.
  ~X11Backend() override { x11::closeConnection(dpy_); }

  const char* name() const override { return "x11"; }
  bool frameworkAvailable() const override { return oru::os::macosAtLeast(12, 3, 0); }
  int32_t ownProcessId() const override { return static_cast<int32_t>(getpid()); }

  std::vector<WindowRecord> windowList(uint32_t option, uint32_t relativeTo) override {
    std::vector<WindowRecord> out;
    // The connection is shared by callers and content workers, so the whole enumeration runs under
    // the lock.
    std::lock_guard<std::mutex> lock(mutex_);
    WindowFacts facts;
    if (option == (kListOnScreenOnly | kListExcludeDesktopElements)) {
      for (::Window xid : x11::stackingOrder(dpy_, atoms_))
        if (x11::describeWindow(dpy_, atoms_, xid, facts) && facts.onScreen && !facts.isDesktop)
          out.push_back({facts.id, facts.pid, facts.title});
    } else if (option == kListIncludingWindow && relativeTo != 0) {
      // A zero relativeTo never gets here, and a window that cannot be described leaves the list
      // empty.
      if (x11::describeWindow(dpy_, atoms_, relativeTo, facts)) out.push_back({facts.id, facts.pid, facts.title});
    }
    return out;
  }

  void requestContent(bool excludeDesktopWindows, bool onScreenOnly, ContentDone done) override {
    // Keeps the backend and its connection alive until the worker has read the content. This needs
    // an object owned by a shared_ptr, as makeX11Backend creates it.
    auto self = shared_from_this();
    runOnWorker([self, excludeDesktopWindows, onScreenOnly, done = std::move(done)]() mutable {
      Content content = self->content(excludeDesktopWindows, onScreenOnly);
      // Let go first: a caller that drops the backend once it has its answer then closes
      // the connection itself, rather than this worker after the caller moved on.
      self.reset();
      done(std::move(content), std::nullopt);
    });
  }

  std::vector<ScreenInfo> screens() override {
    std::vector<ScreenInfo> out;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& d : x11::listDisplays(dpy_)) out.push_back({d.id, d.frame.width, d.frame.height, d.name, d.maxEdr});
    return out;
  }

  std::unique_ptr<Grabber> openGrabber(const CaptureTarget& target, Error* error) override {
    // Takes no lock because dpy_ is not used: only the display's name is passed on, for the
    // grabber to connect by itself.
    return x11::openX11Grabber(displayName_, target, error);
  }

  std::unique_ptr<AudioCapture> openAudio(const CaptureTarget&, int, int, Error* error) override {
    // No sound-server client is built into this tree.
    if (error)
      *error = {std::string("Audio capture unavailable"), std::string("Start a PulseAudio-compatible sound server"),
                std::string("No sound server reachable")};
    return nullptr;
  }

 private:
  // Runs on the worker and holds mutex_ for the whole pass; the lock is released on return, before
  // done is called.
  Content content(bool excludeDesktopWindows, bool onScreenOnly) {
    Content c;
    std::lock_guard<std::mutex> lock(mutex_);
    // Must come before the windows, since displayOf matches each frame against this list.
    c.displays = x11::listDisplays(dpy_);
    WindowFacts facts;
    for (::Window xid : x11::stackingOrder(dpy_, atoms_)) {
      // A window that cannot be described is skipped and the rest of the list is still delivered.
      if (!x11::describeWindow(dpy_, atoms_, xid, facts)) continue;
      if ((excludeDesktopWindows && facts.isDesktop) || (onScreenOnly && !facts.onScreen)) continue;
      Window w;
      w.id = facts.id;
      w.title = facts.title;
      w.ownerPid = facts.pid;
      w.frame = facts.frame;
      w.onScreen = facts.onScreen;
      w.isDesktop = facts.isDesktop;
      w.displayId = displayOf(c.displays, facts.frame);
      c.windows.push_back(w);
      // Without a known process the window is listed but adds no application.
      if (facts.pid == 0) continue;
      bool known = false;
      for (const auto& app : c.apps) known = known || app.pid == facts.pid;
      // One entry per process, named through its first window in the stacking order that passed
      // the filters.
      if (!known) c.apps.push_back({x11::applicationName(dpy_, xid, facts.pid), facts.pid});
    }
    return c;
  }

  std::mutex mutex_;
  ::Display* dpy_;
  std::string displayName_;
  Atoms atoms_;
};

}  // namespace

// Returns null when no connection opens, and then leaves shownName untouched.
std::shared_ptr<Backend> makeX11Backend(const char* displayName, std::string* shownName) {
  ::Display* dpy = x11::openConnection(displayName);
  if (!dpy) return nullptr;
  // Xlib reports the name actually used, even if displayName was null. It is copied because the
  // string belongs to the connection.
  std::string name = DisplayString(dpy);
  if (shownName) *shownName = name;
  return std::make_shared<X11Backend>(dpy, name);
}

}  // namespace detail
}  // namespace oru::desktop
