/*
 * Assembles the text of the video capture branch in a fixed order: source element, conversion,
 * identity, optional flip, optional queue. Subclasses supply the element through
 * buildCapturePlugin() and state their abilities through HdrSupported() and
 * PixelFormatsSupported(), which the setters consult before storing a value. The flip and queue
 * settings are read inside build(), so they must be set before it is called.
 */
#include "cCaptureVideoSrc.h"

#include <algorithm>

#include "OruTrace.h"

namespace qarn::oru {

cCaptureVideoSrc::cCaptureVideoSrc() : cCaptureSrc("video-capture-queue-out") {
  mQueueLeaky = "downstream";
  // These element names must stay equal to the name= values written by build().
  mIdentityMetric.setGstElementName("video-capture-identity");
  mVideoSrcMetricConfig.setGstElementName("video-capture-element");
  mVideoSrcMetricConfig.setMetricType(eMetricTypeVideoSource);
}

std::string cCaptureVideoSrc::build() {
  const std::string plugin = buildCapturePlugin();
  if (plugin.empty()) {
    ORU_DIAGNOSTIC("Impossible to create the capture source: plugin build failed");
    return "";
  }
  std::string fragment = plugin + " name=video-capture-element" + buildVideoConversion() +
                         " ! identity name=video-capture-identity ! videoconvert";
  // The flip gets its own one-buffer queue, which in GStreamer puts it on a separate streaming
  // thread.
  if (mVerticalFlip) fragment += " ! queue max-size-buffers=1 ! videoflip video-direction=GST_VIDEO_ORIENTATION_VERT";
  if (mHaveQueue) fragment += buildQueue();
  return fragment;
}

bool cCaptureVideoSrc::HdrSupported() { return false; }

std::vector<std::string> cCaptureVideoSrc::PixelFormatsSupported() { return {}; }

bool cCaptureVideoSrc::setFramerate(uint64_t, uint64_t) {
  ORU_DIAGNOSTIC("Warning: please change framerate from inherited capture source and not base class");
  return false;
}

std::string cCaptureVideoSrc::buildVideoConversion() { return ""; }

bool cCaptureVideoSrc::setVerticalFlip(bool flip) {
  mVerticalFlip = flip;
  return true;
}

bool cCaptureVideoSrc::setHighDynamicRange(bool hdr) {
  // Switching off is accepted even without support, so a caller can clear the flag on any source.
  if (hdr && !HdrSupported()) return false;
  mHighDynamicRange = hdr;
  return true;
}

bool cCaptureVideoSrc::setPixelFormat(const std::string& format) {
  if (!format.empty()) {
    const std::vector<std::string> supported = PixelFormatsSupported();
    if (std::find(supported.begin(), supported.end(), format) == supported.end()) return false;
  }
  mPixelFormat = format;
  return true;
}

void cCaptureVideoSrc::setCanLimitScale(bool canLimitScale) { mCanLimitScale = canLimitScale; }

bool cCaptureVideoSrc::getCanLimitScale() const { return mCanLimitScale; }

cMetricConfig* cCaptureVideoSrc::getVideoSrcMetricConfig() { return &mVideoSrcMetricConfig; }

}  // namespace qarn::oru
