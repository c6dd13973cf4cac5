#pragma once
// Test windows on the X server of $DISPLAY (Xvfb in CI). A bare server has no window
// manager: windows are root children, mapped at once, painted with their background pixel.
#include <gtest/gtest.h>  // before Xlib, whose macros clash with its names
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "oru/desktop/x11.h"

namespace oru::desktop::testsupport {

inline bool x11Required() {
  const char* v = std::getenv("ORU_REQUIRE_X11");
  return v && std::strcmp(v, "1") == 0;
}

// Opens the test's own connection, or explains why there is none.
inline ::Display* openTestDisplay(std::string* why) {
  oru::desktop::x11::initThreads();
  ::Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    *why = "no X display could be opened (DISPLAY=" + std::string(std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "") + ")";
    return nullptr;
  }
  int depth = DefaultDepth(dpy, DefaultScreen(dpy));
  if (depth != 24) {
    *why = "the X display's root depth is " + std::to_string(depth) + ", not 24";
    XCloseDisplay(dpy);
    return nullptr;
  }
  return dpy;
}

#define ORU_OPEN_X11_OR_SKIP(dpy)                                                     \
  do {                                                                                \
    std::string why_;                                                                 \
    dpy = ::oru::desktop::testsupport::openTestDisplay(&why_);                        \
    if (!dpy) {                                                                       \
      if (::oru::desktop::testsupport::x11Required()) FAIL() << why_;                 \
      GTEST_SKIP() << why_ << "; set ORU_REQUIRE_X11=1 to make this a failure";        \
    }                                                                                 \
  } while (0)

// A solid-colour top-level window with a title (WM_NAME and _NET_WM_NAME), _NET_WM_PID and
// WM_CLASS, created and optionally mapped.
inline ::Window makeWindow(::Display* dpy, int x, int y, int w, int h, unsigned long rgb, const char* title, bool map,
                           const char* appClass = "OruTest") {
  int screen = DefaultScreen(dpy);
  XSetWindowAttributes attrs;
  attrs.background_pixel = rgb;
  attrs.border_pixel = 0;
  ::Window win = XCreateWindow(dpy, RootWindow(dpy, screen), x, y, static_cast<unsigned>(w), static_cast<unsigned>(h),
                               0, CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWBorderPixel, &attrs);
  if (title) {
    XStoreName(dpy, win, title);
    Atom netWmName = XInternAtom(dpy, "_NET_WM_NAME", False), utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    XChangeProperty(dpy, win, netWmName, utf8, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(title),
                    static_cast<int>(std::strlen(title)));
  }
  long pid = static_cast<long>(getpid());
  XChangeProperty(dpy, win, XInternAtom(dpy, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  XClassHint hint;
  hint.res_name = const_cast<char*>("orutest");
  hint.res_class = const_cast<char*>(appClass);
  XSetClassHint(dpy, win, &hint);
  if (map) XMapWindow(dpy, win);
  XSync(dpy, False);
  return win;
}

}  // namespace oru::desktop::testsupport
