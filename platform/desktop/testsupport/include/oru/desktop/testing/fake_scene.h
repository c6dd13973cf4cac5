#pragma once
// The fake backend's scene: displays and windows drawn from known patterns, and the parser
// of the ORU_SCK_FAKE description
//   display=<id>:<w>x<h>:<name>;window=<id>:<title|-untitled>:<app>:<pid|self>:<w>x<h>[:offscreen][:desktop]
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "oru/desktop/desktop.h"

namespace oru::desktop::fake {

struct FakeWindow {
  Window window;
  std::string appName;
  double contentScale = 1.0;
  std::optional<Rect> screenRect;  // absent: the window's frame
  std::optional<ColourTags> tags;  // replaces the frame's colour tags when present
  bool inWindowList = true;        // false: absent from the window-server lists only
  bool inContent = true;           // false: absent from the shareable content only
};

struct FakeScene {
  std::vector<Display> displays;
  std::vector<FakeWindow> windows;  // front to back

  // Display 1 "Fake Display" 1920x1080; window 42 "Preview" (app "Viewer", this process,
  // 640x360); window 43 "Notes" (app "Notes", pid 4343, 801x601).
  static FakeScene defaults();
};

struct ParsedScene {
  FakeScene scene;
  std::vector<std::string> malformed;  // the items skipped, as written
};

// Parses an ORU_SCK_FAKE text. Malformed items are skipped and reported. A text without
// any display gets the default display.
ParsedScene parseScene(const std::string& text);

// The background colour of a window or display, as B,G,R,A bytes packed little-endian
// (0xAARRGGBB); alpha is always 0xFF.
uint32_t colourOf(uint32_t id);

constexpr uint32_t kBarColour = 0xFFFFFFFF;
constexpr uint32_t kCursorColour = 0xFFFF00FF;

}  // namespace oru::desktop::fake
