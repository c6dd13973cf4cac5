#pragma once
// X11 set-up that a process using Xlib beside the desktop layer must share with it.

namespace oru::desktop::x11 {

// Calls XInitThreads and installs the layer's non-fatal X error handler, once per process.
// Must run before this process's first XOpenDisplay; the x11 backend calls it itself, and a
// program that opens its own connections first calls it before doing so.
void initThreads();

}  // namespace oru::desktop::x11
