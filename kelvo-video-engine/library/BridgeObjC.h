#pragma once
// The bridge between the engine and the desktop's window server and shareable content,
// over the desktop layer (platform/desktop). It keeps no state: callers make a fresh
// instance for each call.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "WindowInfo.h"
#include "oru/desktop/desktop.h"

namespace qarn::oru {

struct CGSize {
  double width = 0;
  double height = 0;
};

// A plain image: its size, pixel layout and rows of `bytesPerRow` bytes.
struct ImageRecord {
  size_t width = 0, height = 0, bitsPerPixel = 0, bitsPerComponent = 0, bytesPerRow = 0;
  const uint8_t* data = nullptr;
};

class BridgeObjC {
 public:
  // The calling process's (pid 0), every process's (pid 1) or that process's on-screen
  // titled windows, front to back; with a hint only titles containing it (case-sensitive).
  std::vector<WindowInfo> retrieveWindowInfos(unsigned pid, const char* windowNameHint);
  // Whether the window is on screen and titled.
  bool isAvailableWindow(unsigned windowId);
  // The window's title in any state; absent when untitled or unknown.
  std::optional<std::string> retrieveWindowName(unsigned windowId);
  // The window's frame size in the shareable content, or zero (logged).
  CGSize getWindowSize(unsigned windowId);
  // Width and height rounded up, or absent (logged) when either is zero.
  std::optional<std::vector<double>> retrieveWindowSize(unsigned windowId);
  // Packs the image's rows (padding dropped) into a new buffer the caller frees with free().
  void imageToRawBuffer(const ImageRecord& image, char** out);
};

// The current shareable content (desktop windows excluded, off-screen windows included),
// waited for at most 2 seconds; absent after an error or when the wait ran out.
std::optional<::oru::desktop::Content> GetShareableContent();

// The first window of the content with that id, or null.
const ::oru::desktop::Window* GetWindowFromWindowId(const std::optional<::oru::desktop::Content>& content,
                                                    int windowId);

}  // namespace qarn::oru
