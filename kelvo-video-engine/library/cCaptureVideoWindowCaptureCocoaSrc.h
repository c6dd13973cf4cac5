#pragma once

#include <cstdint>
#include <string>

#include "cCaptureVideoAutoAppSrc.h"
#include "cWindowDimension.h"

namespace qarn::oru {

// One window grabbed through the native window access, pushed by the engine as BGRA.
class cCaptureVideoWindowCaptureCocoaSrc : public cCaptureVideoAutoAppSrc {
 public:
  // The id is kept whole: one outside 0..4294967295 names no window (size 0 x 0, no
  // pixels), never the window whose number is its low 32 bits.
  explicit cCaptureVideoWindowCaptureCocoaSrc(int64_t windowId);
  // The id of this process's window with that name.
  explicit cCaptureVideoWindowCaptureCocoaSrc(std::string windowName);

  GstBuffer* retrieveData() override;

  void setShowCursor(bool showCursor);
  bool getShowCursor() const;
  // Reads the window's current size again and stores it.
  cWindowDimension retrieveWindowSize();
  // False (with a diagnostic) when the window's size changed since it was last read.
  bool checkResize();

 private:
  void initialise();

  int64_t mWindowId;
  bool mShowCursor = false;
};

}  // namespace qarn::oru
