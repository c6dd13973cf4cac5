/*
 * Turns a camera index held as text into an avfvideosrc element, which the base class's build()
 * extends into a full fragment.
 */
#include "cCaptureVideoDeviceSrc.h"

#include <utility>

namespace qarn::oru {

namespace {

// "-?[0-9]+"
bool isDecimalInteger(const std::string& text) {
  const size_t start = (!text.empty() && text[0] == '-') ? 1 : 0;
  // A minus sign alone leaves start at 1 with a size of 1, so it is refused here.
  if (start >= text.size()) return false;
  return text.find_first_not_of("0123456789", start) == std::string::npos;
}

}  // namespace

cCaptureVideoDeviceSrc::cCaptureVideoDeviceSrc(std::string deviceIndex) : mDeviceIndex(std::move(deviceIndex)) {}

std::string cCaptureVideoDeviceSrc::buildCapturePlugin() {
  if (!isDecimalInteger(mDeviceIndex)) return "";
  return "avfvideosrc do-stats=true device-index=" + mDeviceIndex;
}

cMetricConfig* cCaptureVideoDeviceSrc::getVideoDeviceSrcMetricConfig() { return &mVideoSrcMetricConfig; }

}  // namespace qarn::oru
