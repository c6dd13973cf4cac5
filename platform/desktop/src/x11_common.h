#pragma once
// Connections, error trapping and window descriptions shared by the x11 backend's
// enumeration and its grabbers.
#include <X11/Xlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "oru/desktop/desktop.h"
#include "oru/desktop/x11.h"

namespace oru::desktop::x11 {

// Opens a connection whose X errors are recorded instead of ending the process.
::Display* openConnection(const char* displayName);
void closeConnection(::Display* dpy);

// Collects the X errors of one connection between construction and sync(). The
// connection must be used by one thread at a time while a trap is active.
class ErrorTrap {
 public:
  explicit ErrorTrap(::Display* dpy);
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  // Waits for the server's answers and returns the first error code (0: none); the trap
  // starts afresh after it.
  int sync();
  // The first error code seen so far, without a round trip.
  int peek() const;

 private:
  ::Display* dpy_;
};

struct Atoms {
  Atom netWmName, utf8String, wmName, netWmPid, netWmWindowType, netWmWindowTypeDesktop, netClientListStacking;
  explicit Atoms(::Display* dpy);
};

// One top-level window as the backend describes it.
struct WindowFacts {
  uint32_t id = 0;
  std::optional<std::string> title;
  int32_t pid = 0;
  Rect frame;  // root coordinates
  bool onScreen = false;
  bool isDesktop = false;
  int depth = 0;
  ::Visual* visual = nullptr;
};

// Describes `xid`; false when it does not exist, is InputOnly or override-redirect. Without
// `properties` only its geometry, state, depth and visual are read (two round trips).
bool describeWindow(::Display* dpy, const Atoms& atoms, ::Window xid, WindowFacts& out, bool properties = true);

// The top-level windows, front to back.
std::vector<::Window> stackingOrder(::Display* dpy, const Atoms& atoms);

// Displays: RandR monitors (primary first) when available, else one per X screen.
std::vector<oru::desktop::Display> listDisplays(::Display* dpy);

// WM_CLASS's class, else /proc/<pid>/comm, else "".
std::string applicationName(::Display* dpy, ::Window xid, int32_t pid);

}  // namespace oru::desktop::x11
