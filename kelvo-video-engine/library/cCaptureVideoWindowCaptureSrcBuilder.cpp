/*
 * Turns a window id or a window name into a ready capture source, with the cursor flag already
 * set. Both public overloads go through one template, so the choice by kind is written once.
 */
#include "cCaptureVideoWindowCaptureSrcBuilder.h"

#include <cstdint>
#include <utility>

#include "cCaptureVideoWindowCaptureCocoaSrc.h"
#include "cCaptureVideoWindowCaptureSCKSrc.h"

namespace qarn::oru {

namespace {

// Window is int64_t or std::string; its type selects the constructor of the source, and so whether
// the window is looked up by id or by name.
template <typename Window>
std::shared_ptr<cCaptureVideoSrc> makeFor(Window window, bool showCursor, int kind) {
  if (kind == 1) {
    auto source = std::make_shared<cCaptureVideoWindowCaptureSCKSrc>(std::move(window));
    source->setCaptureMouseCursor(showCursor);
    return source;
  }
  auto source = std::make_shared<cCaptureVideoWindowCaptureCocoaSrc>(std::move(window));
  source->setShowCursor(showCursor);
  return source;
}

}  // namespace

std::shared_ptr<cCaptureVideoSrc> cCaptureVideoWindowCaptureSrcBuilder::make(long long windowId, bool showCursor,
                                                                             int kind) {
  // The cast gives the template the exact parameter type of the id constructor.
  return makeFor(static_cast<int64_t>(windowId), showCursor, kind);
}

std::shared_ptr<cCaptureVideoSrc> cCaptureVideoWindowCaptureSrcBuilder::make(std::string windowName, bool showCursor,
                                                                             int kind) {
  return makeFor(std::move(windowName), showCursor, kind);
}

}  // namespace qarn::oru
