/*
 * Builds the video branch of a pipeline description as text: scaling, optional frame rate control,
 * caps, encoder, identity and optional queue. The setters only store values, with 0 meaning not
 * set for sizes and frame rate. build asks for the encoder text first, then adds each part
 * according to those values. The caps stand behind videoscale and videorate, which do the work of
 * meeting them.
 */
#include "cEncodingVideoCfg.h"

#include <algorithm>
#include <cstdlib>

#include "OruTrace.h"

namespace qarn::oru {

cEncodingVideoCfg::cEncodingVideoCfg() : cEncodingCfg("video-encoding-queue-out") {
  mIdentityMetric.setGstElementName("video-encoding-identity-out");
  // The same member is written into the description by build, so metric and element share one
  // name.
  mVideoRateMetricConfig.setGstElementName(mVideoRateName);
  mVideoRateMetricConfig.setMetricType(eMetricTypeVideoRate);
}

std::string cEncodingVideoCfg::build() {
  const std::string plugin = buildEncodingPlugin();
  // Without an encoder there is nothing to link, so no partial fragment is returned.
  if (plugin.empty()) {
    ORU_DIAGNOSTIC("Impossible to create the video encoder: plugin build failed");
    return "";
  }
  std::string fragment;
  // A maximum matters only while no fixed width is set. With a maximum of 1920x1080 and width 0
  // the limiting scaler comes first; with width 1280 it is left out, as the caps already fix the
  // size.
  if (mCanLimitScale && (mMaxWidth != 0 || mMaxHeight != 0) && mWidth == 0) {
    fragment += "oruvideoscale n-threads=4 max-width=" + std::to_string(mMaxWidth) +
                " max-height=" + std::to_string(mMaxHeight) + " ! ";
  }
  // add-borders keeps the picture's proportions by padding when the target has another shape. The
  // one-buffer queue keeps at most a single frame waiting here.
  fragment += "videoscale n-threads=4 add-borders=true ! queue max-size-buffers=1";
  if (mVideoRateEnabled) {
    // With drop-only=1, videorate only discards frames; with 0 it may also repeat them to reach
    // the rate in the caps.
    fragment += std::string(" ! queue ! videorate drop-only=") + (mDropOnly ? "1" : "0") + " name=" + mVideoRateName;
  }
  const std::string caps = getGstVideoCaps();
  if (!caps.empty()) fragment += " ! " + caps;
  fragment += " ! " + plugin + " ! identity name=video-encoding-identity-out";
  if (mHaveQueue) fragment += buildQueue();
  return fragment;
}

std::string cEncodingVideoCfg::getGstVideoCaps() {
  std::string caps = "video/x-raw,pixel-aspect-ratio=1/1";
  // Width alone decides: 1280 and 720 add ",width=1280,height=720", while width 0 leaves out the
  // height too, whatever it is.
  if (mWidth != 0) caps += ",width=" + std::to_string(mWidth) + ",height=" + std::to_string(mHeight);
  // A numerator of 0 leaves the rate open. setFramerate sets both parts to 0 together, so no
  // half-set rate is written.
  if (mFramerateNum != 0) {
    caps += ",framerate=" + std::to_string(mFramerateNum) + "/" + std::to_string(mFramerateDenom);
  }
  return caps;
}

bool cEncodingVideoCfg::setResolution(unsigned int width, unsigned int height) {
  mWidth = width;
  mHeight = height;
  return true;
}

bool cEncodingVideoCfg::setMaxResolution(unsigned int maxWidth, unsigned int maxHeight) {
  mMaxWidth = maxWidth;
  mMaxHeight = maxHeight;
  return true;
}

bool cEncodingVideoCfg::setFramerate(unsigned int numerator, unsigned int denominator) {
  // A zero in either part clears both, so 30/0 is stored as 0/0 and means no fixed rate. The call
  // still answers true.
  const bool valid = numerator != 0 && denominator != 0;
  mFramerateNum = valid ? numerator : 0;
  mFramerateDenom = valid ? denominator : 0;
  return true;
}

bool cEncodingVideoCfg::setBitrate(unsigned int kbps) {
  // Kept in the caller's unit, unlike the audio setter, which multiplies by 1000.
  mBitrate = kbps;
  return true;
}

bool cEncodingVideoCfg::setFrameDropOnly(bool dropOnly) {
  mDropOnly = dropOnly;
  return true;
}

bool cEncodingVideoCfg::getFrameDropOnly() { return mDropOnly; }

unsigned int cEncodingVideoCfg::getBitrate() { return mBitrate; }

unsigned int cEncodingVideoCfg::getVideoWidth() { return mWidth; }

unsigned int cEncodingVideoCfg::getVideoHeight() { return mHeight; }

unsigned int cEncodingVideoCfg::getVideoMaxWidth() { return mMaxWidth; }

unsigned int cEncodingVideoCfg::getVideoMaxHeight() { return mMaxHeight; }

unsigned int cEncodingVideoCfg::getVideoFramerateNum() { return mFramerateNum; }

unsigned int cEncodingVideoCfg::getFramerateDenom() { return mFramerateDenom; }

double cEncodingVideoCfg::getVideoFramerateDecimal() {
  // An unset rate answers 0.0 instead of dividing by zero; 30000/1001 gives about 29.97.
  if (mFramerateDenom == 0) return 0.0;
  return static_cast<double>(mFramerateNum) / static_cast<double>(mFramerateDenom);
}

std::string cEncodingVideoCfg::getVideoCodec() { return mCodec; }

std::string cEncodingVideoCfg::getVideoEncoderImplementation() { return mEncoderImplementation; }

std::string cEncodingVideoCfg::getPluginName() { return mPluginName; }

void cEncodingVideoCfg::setVideoRateEnabled(bool enabled) { mVideoRateEnabled = enabled; }

bool cEncodingVideoCfg::isVideoRateEnabled() { return mVideoRateEnabled; }

// With this empty list, setPixelFormat refuses every format except the empty one.
std::vector<std::string> cEncodingVideoCfg::PixelFormatsSupported() { return {}; }

void cEncodingVideoCfg::setHaveQueue(bool haveQueue) { mHaveQueue = haveQueue; }

void cEncodingVideoCfg::setCanLimitScale(bool canLimitScale) { mCanLimitScale = canLimitScale; }

bool cEncodingVideoCfg::getCanLimitScale() const { return mCanLimitScale; }

void cEncodingVideoCfg::setPreferredProcessingUnit(eProcessingUnit unit) { mPreferredProcessingUnit = unit; }

eProcessingUnit cEncodingVideoCfg::getPreferredProcessingUnit() const { return mPreferredProcessingUnit; }

// An empty format is accepted without a lookup and clears the earlier choice. Any other must match
// an entry of PixelFormatsSupported exactly; if it does not, the stored format stays as it was.
bool cEncodingVideoCfg::setPixelFormat(const std::string& format) {
  if (!format.empty()) {
    const std::vector<std::string> supported = PixelFormatsSupported();
    if (std::find(supported.begin(), supported.end(), format) == supported.end()) return false;
  }
  mPixelFormat = format;
  return true;
}

cMetricConfig* cEncodingVideoCfg::getVideoRateMetricConfig() { return &mVideoRateMetricConfig; }

bool cEncodingVideoCfg::ignoreMaxResolution() const {
  // Only the presence of the variable counts, so an empty value or "0" also answers true. It is
  // read again at each call.
  return std::getenv("ORU_TESTING_IGNORE_MAX_RESOLUTION") != nullptr;
}

}  // namespace qarn::oru
