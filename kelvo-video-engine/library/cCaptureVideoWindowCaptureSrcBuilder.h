#pragma once

#include <memory>
#include <string>

#include "cCaptureVideoSrc.h"

namespace qarn::oru {

// Makes the capture source of one desktop window: kind 1 the ScreenCaptureKit source, any
// other kind the window-grab source. Nothing is checked: a window that does not exist
// shows only when the capture starts.
class cCaptureVideoWindowCaptureSrcBuilder {
 public:
  static std::shared_ptr<cCaptureVideoSrc> make(long long windowId, bool showCursor, int kind);
  static std::shared_ptr<cCaptureVideoSrc> make(std::string windowName, bool showCursor, int kind);
};

}  // namespace qarn::oru
