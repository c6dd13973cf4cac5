/*
 * Writes the video appsrc text and stores the picture settings from which the caps are made. Only
 * the leaky type and the two queue limits enter the text; size, frame rate, pixel aspect ratio,
 * format and colorimetry are available through getters. Setters mostly store what they get, while
 * setFramerate() first brings its 64-bit parts into a range that fits a GStreamer fraction.
 */
#include "cCaptureVideoAppSrc.h"

#include <utility>

namespace qarn::oru {

namespace {
// 2147483648, the first value that no longer fits the signed 32-bit integers of a GStreamer
// fraction.
constexpr uint64_t kThirtyTwoBitLimit = uint64_t{1} << 31;
}

cCaptureVideoAppSrc::cCaptureVideoAppSrc() {
  mAppSrcMetricConfig.setGstElementName("video-capture-element");
  mAppSrcMetricConfig.setMetricType(eMetricTypeAppSource);
}

// The limits are read through virtual getters, so a subclass that overrides them changes this text
// as well.
std::string cCaptureVideoAppSrc::buildCapturePlugin() {
  return "appsrc format=GST_FORMAT_TIME stream-type=GST_APP_STREAM_TYPE_STREAM is-live=true leaky-type=" +
         std::to_string(static_cast<int>(mLeakyType)) + " max-buffers=" + std::to_string(getMaxBuffers()) +
         " max-bytes=" + std::to_string(getMaxBytes());
}

bool cCaptureVideoAppSrc::setFramerate(uint64_t numerator, uint64_t denominator) {
  // A zero in either part is stored as 0/0, so 30/0 and 0/1 end up the same. It also keeps a zero
  // denominator away from the division below.
  if (numerator == 0 || denominator == 0) {
    mFramerateNum = 0;
    mFramerateDenom = 0;
  } else if (numerator >= kThirtyTwoBitLimit || denominator >= kThirtyTwoBitLimit) {
    // Whole-number division drops the fraction: 2997000000/100000000 becomes 29/1. The smaller
    // 30000/1001 does not come here and is kept exactly.
    mFramerateNum = static_cast<unsigned int>(numerator / denominator);
    mFramerateDenom = 1;
  } else {
    // Both parts are below 2147483648 here, so the casts lose nothing. The fraction is not
    // reduced: 60/2 stays 60/2.
    mFramerateNum = static_cast<unsigned int>(numerator);
    mFramerateDenom = static_cast<unsigned int>(denominator);
  }
  return true;
}

// Stores both values as given, zero included, and returns true for any size.
bool cCaptureVideoAppSrc::setResolution(unsigned int width, unsigned int height) {
  mWidth = width;
  mHeight = height;
  return true;
}

bool cCaptureVideoAppSrc::setPixelAspectRatio(unsigned int numerator, unsigned int denominator) {
  mPixelAspectRatioNum = numerator;
  mPixelAspectRatioDenom = denominator;
  return true;
}

bool cCaptureVideoAppSrc::setGenerateTimestamp(bool generate) {
  mGenerateTimestamp = generate;
  return true;
}

// Limits the appsrc's own internal queue; the output queue after it has its separate
// setQueueSize().
bool cCaptureVideoAppSrc::setMaxBuffers(uint64_t maxBuffers) {
  mMaxBuffers = maxBuffers;
  return true;
}

bool cCaptureVideoAppSrc::setMaxBytes(uint64_t maxBytes) {
  mMaxBytes = maxBytes;
  return true;
}

uint64_t cCaptureVideoAppSrc::getMaxBuffers() { return mMaxBuffers; }

uint64_t cCaptureVideoAppSrc::getMaxBytes() { return mMaxBytes; }

unsigned int cCaptureVideoAppSrc::getVideoWidth() { return mWidth; }

unsigned int cCaptureVideoAppSrc::getVideoHeight() { return mHeight; }

unsigned int cCaptureVideoAppSrc::getVideoFramerateNum() { return mFramerateNum; }

unsigned int cCaptureVideoAppSrc::getFramerateDenom() { return mFramerateDenom; }

unsigned int cCaptureVideoAppSrc::getPixelAspectRatioNum() { return mPixelAspectRatioNum; }

unsigned int cCaptureVideoAppSrc::getPixelAspectRatioDenom() { return mPixelAspectRatioDenom; }

bool cCaptureVideoAppSrc::getGenerateTimestamp() { return mGenerateTimestamp; }

bool cCaptureVideoAppSrc::setVideoFormat(std::string format) {
  mVideoFormat = std::move(format);
  return true;
}

std::string cCaptureVideoAppSrc::getVideoFormat() const { return mVideoFormat; }

// Replaces the whole set of colour values, so a caller changing one field should start from
// getColorimetry().
bool cCaptureVideoAppSrc::setColorimetry(sColorimetry colorimetry) {
  mColorimetry = std::move(colorimetry);
  return true;
}

// Returns a copy; changing it has no effect until it is passed to setColorimetry().
sColorimetry cCaptureVideoAppSrc::getColorimetry() const { return mColorimetry; }

void cCaptureVideoAppSrc::setLeakyType(GstAppLeakyType leakyType) { mLeakyType = leakyType; }

GstAppLeakyType cCaptureVideoAppSrc::getLeakyType() const { return mLeakyType; }

cMetricConfig* cCaptureVideoAppSrc::getAppSrcMetricConfig() { return &mAppSrcMetricConfig; }

}  // namespace qarn::oru
