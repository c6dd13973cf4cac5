/*
 * Writes the orusckvideosrc element text that captures one macOS window, chosen by id or by name.
 * The constructors fix the window value and the property it goes into, and the setters only store
 * what they are given. buildCapturePlugin reads the stored settings when it is called, so a setter
 * called later does not change a text already returned.
 */
#include "cCaptureVideoWindowCaptureSCKSrc.h"

#include <utility>

#include "OruDescriptionText.h"
#include "cVersionControlApple.h"

namespace qarn::oru {

cCaptureVideoWindowCaptureSCKSrc::cCaptureVideoWindowCaptureSCKSrc(int64_t windowId)
    : mWindowValue(std::to_string(windowId)), mByName(false) {
  mCanLimitScale = false;
}

cCaptureVideoWindowCaptureSCKSrc::cCaptureVideoWindowCaptureSCKSrc(std::string windowName)
    : mWindowValue(std::move(windowName)), mByName(true) {
  mCanLimitScale = false;
}

std::string cCaptureVideoWindowCaptureSCKSrc::buildCapturePlugin() {
  std::string text = "orusckvideosrc ";
  text += mByName ? "captured-window-name=" : "captured-window-id=";
  // Ids are quoted as well as names, so 7 becomes "7". In a name, inner quotes are escaped, which
  // keeps a title with blanks or quotes one single value.
  text += utils::quoteDescriptionValue(mWindowValue);
  text += " framerate=" + std::to_string(static_cast<int32_t>(mFramerateNum)) + "/" +
          std::to_string(static_cast<int32_t>(mFramerateDenom));
  text += mCaptureMouseCursor ? " show-cursor=1" : " show-cursor=0";
  if (mHighDynamicRange) text += " colorspace=p3-pq";
  // An empty format leaves the property out altogether, so the element's own default applies.
  if (!mPixelFormat.empty()) text += " pixel-format=" + mPixelFormat;
  return text;
}

bool cCaptureVideoWindowCaptureSCKSrc::HdrSupported() {
  // The version check throws when the version cannot be read or parsed; that answers no.
  try {
    // Major, minor and patch: 15.0.0 itself already counts as supported.
    return cVersionControlApple::isMacOSAtLeastVersion(15, 0, 0);
  } catch (...) {
    return false;
  }
}

std::vector<std::string> cCaptureVideoWindowCaptureSCKSrc::PixelFormatsSupported() {
  return {"420", "422", "444", "420-10", "422-10", "444-10"};
}

bool cCaptureVideoWindowCaptureSCKSrc::setFramerate(uint64_t numerator, uint64_t denominator) {
  mFramerateNum = static_cast<uint32_t>(numerator);
  mFramerateDenom = static_cast<uint32_t>(denominator);
  return true;
}

void cCaptureVideoWindowCaptureSCKSrc::setCaptureMouseCursor(bool capture) { mCaptureMouseCursor = capture; }

void cCaptureVideoWindowCaptureSCKSrc::setCaptureMouseClick(bool capture) { mCaptureMouseClick = capture; }

bool cCaptureVideoWindowCaptureSCKSrc::getCaptureMouseCursor() const { return mCaptureMouseCursor; }

bool cCaptureVideoWindowCaptureSCKSrc::getCaptureMouseClick() const { return mCaptureMouseClick; }

const std::string& cCaptureVideoWindowCaptureSCKSrc::getWindowValue() const { return mWindowValue; }

bool cCaptureVideoWindowCaptureSCKSrc::isByName() const { return mByName; }

}  // namespace qarn::oru
