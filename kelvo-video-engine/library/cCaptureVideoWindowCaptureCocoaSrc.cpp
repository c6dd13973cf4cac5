/*
 * Grabs one native window and hands its pixels out as BGRA buffers for the engine to push.
 * Construction stores the window id first, because reading the size depends on it. Each
 * retrieveData() call compares the current size with the stored one and only then asks for pixels.
 * A changed size or missing pixels returns null and sets mMustRestart.
 */
#include "cCaptureVideoWindowCaptureCocoaSrc.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "OruTrace.h"
#include "cWindowCaptureNative.h"

namespace qarn::oru {

cCaptureVideoWindowCaptureCocoaSrc::cCaptureVideoWindowCaptureCocoaSrc(int64_t windowId) : mWindowId(windowId) {
  initialise();
}

cCaptureVideoWindowCaptureCocoaSrc::cCaptureVideoWindowCaptureCocoaSrc(std::string windowName)
    : mWindowId(cWindowCaptureNative::retrieveWindowId(0, std::move(windowName))) {
  initialise();
}

void cCaptureVideoWindowCaptureCocoaSrc::initialise() {
  mVideoFormat = "BGRA";
  mCanLimitScale = false;
  retrieveWindowSize();
}

void cCaptureVideoWindowCaptureCocoaSrc::setShowCursor(bool showCursor) { mShowCursor = showCursor; }

bool cCaptureVideoWindowCaptureCocoaSrc::getShowCursor() const { return mShowCursor; }

cWindowDimension cCaptureVideoWindowCaptureCocoaSrc::retrieveWindowSize() {
  const cWindowDimension size = cWindowCaptureNative::retrieveWindowSize(mWindowId);
  mWidth = size.getWidth();
  mHeight = size.getHeight();
  return size;
}

bool cCaptureVideoWindowCaptureCocoaSrc::checkResize() {
  // Saved first, because retrieveWindowSize() overwrites mWidth and mHeight; a change is therefore
  // reported once.
  const cWindowDimension before(mWidth, mHeight);
  if (retrieveWindowSize() != before) {
    ORU_DIAGNOSTIC("Capture's screen resolution changed");
    return false;
  }
  return true;
}

GstBuffer* cCaptureVideoWindowCaptureCocoaSrc::retrieveData() {
  // A 640 x 360 window gives 921600. checkResize() may replace the stored size, but then this
  // value is not used.
  const size_t bytes = static_cast<size_t>(mWidth) * mHeight * 4;  // BGRA
  if (!checkResize()) {
    mMustRestart = true;
    return nullptr;
  }
  void* pixels = cWindowCaptureNative::retrieveCaptureRaw(mWindowId, mShowCursor);
  if (pixels == nullptr) {
    mMustRestart = true;
    ORU_DIAGNOSTIC("Couldn't retrieve window data for application with window id " + std::to_string(mWindowId) +
                   "; expected size: " + std::to_string(bytes));
    return nullptr;
  }
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
  if (buffer != nullptr) gst_buffer_fill(buffer, 0, pixels, bytes);
  // gst_buffer_fill copies the pixels, so the raw block is freed here, even when the allocation
  // failed.
  std::free(pixels);
  return buffer;
}

}  // namespace qarn::oru
