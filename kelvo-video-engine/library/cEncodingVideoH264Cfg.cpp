/*
 * Chooses an H.264 encoder and writes its part of the pipeline text. buildEncodingPlugin asks
 * getEncoder to settle the processing unit and the preference, then calls the matching configure
 * method, which also records the implementation and plugin names. Those names therefore describe
 * the latest build, not the latest setter call. Setters just store values, apart from
 * setMaxResolution, which clamps them.
 */
#include "cEncodingVideoH264Cfg.h"

#include <cstdint>
#include <limits>

#include "OruTrace.h"
#include "cCaptureVideoAppSrc.h"

namespace qarn::oru {

namespace {
constexpr unsigned int kMaxWidth = 3840;
constexpr unsigned int kMaxHeight = 2160;
constexpr unsigned int kMaxCaptureArea = 9437184;  // 4096 x 2304
}  // namespace

// Replaces the base limits of 0, so a default H.264 configuration is already limited in size.
cEncodingVideoH264Cfg::cEncodingVideoH264Cfg() {
  mCodec = "h264";
  mMaxWidth = kMaxWidth;
  mMaxHeight = kMaxHeight;
}

std::string cEncodingVideoH264Cfg::buildEncodingPlugin() {
  std::string text;
  switch (getEncoder()) {
    case eH264EncoderVideoToolbox:
      text = configureAppleVideoToolboxH264Encoder();
      break;
    case eH264EncoderOpenH264:
      text = configureOpenH264Encoder();
      break;
    // Reached when getEncoder passes on a processing unit outside its enumeration; the empty text
    // tells the caller that there is no encoder.
    default:
      ORU_DIAGNOSTIC("Unexpected error during the creation of H.264 video encoder");
      return "";
  }
  // Both encoders share this ending, so the configure methods must return an element with
  // properties and no trailing separator. The interval of -1 makes h264parse send the parameter
  // sets with every IDR frame.
  return text + " name=video-encoding-element ! h264parse config-interval=-1";
}

bool cEncodingVideoH264Cfg::setMaxResolution(unsigned int maxWidth, unsigned int maxHeight) {
  if (ignoreMaxResolution()) {
    mMaxWidth = maxWidth;
    mMaxHeight = maxHeight;
    return true;
  }
  mMaxWidth = (maxWidth >= 1 && maxWidth <= kMaxWidth) ? maxWidth : kMaxWidth;
  mMaxHeight = (maxHeight >= 1 && maxHeight <= kMaxHeight) ? maxHeight : kMaxHeight;
  return true;
}

std::vector<std::string> cEncodingVideoH264Cfg::PixelFormatsSupported() { return {"420"}; }

void cEncodingVideoH264Cfg::scaleCaptureSrcResolution(const std::shared_ptr<cCaptureVideoAppSrc>& captureSrc) {
  const unsigned int width = captureSrc->getVideoWidth();
  const unsigned int height = captureSrc->getVideoHeight();
  const unsigned int area = width * height;
  if (area <= kMaxCaptureArea) return;
  ORU_DIAGNOSTIC("Current window resolution is too high, resizing");
  // The ratio of the areas multiplies each side, which keeps the result well inside the
  // limit.
  const float factor = static_cast<float>(kMaxCaptureArea) / static_cast<float>(area);
  // The casts cut off the fraction: a width of 5120 with factor 0.64 gives 3276.8 and is stored as
  // 3276.
  setResolution(static_cast<unsigned int>(static_cast<int>(static_cast<float>(width) * factor)),
                static_cast<unsigned int>(static_cast<int>(static_cast<float>(height) * factor)));
}

bool cEncodingVideoH264Cfg::setNumThreadsVideoEncoding(int threads) {
  mEncodingThreads = threads;
  return true;
}

bool cEncodingVideoH264Cfg::setNumSlices(int slices) {
  // Zero or less selects automatic slicing when the OpenH264 text is written.
  mSlices = slices;
  return true;
}

int cEncodingVideoH264Cfg::getGopSize() const {
  if (mFramerateNum == 0 || mFramerateDenom == 0) return 30;
  // n/d + 1/2 rounded down, in integers: exact for every rate and free of overflow.
  const uint64_t numerator = mFramerateNum;
  const uint64_t denominator = mFramerateDenom;
  // For 60000/1001 this is (120000 + 1001) / 2002 = 60. The 64-bit operands leave room for
  // doubling the largest 32-bit rate.
  const uint64_t gop = (2 * numerator + denominator) / (2 * denominator);
  const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int>::max());
  // Capped before the cast, because a rate such as 4294967295/1 doesn't fit in an int.
  return static_cast<int>(gop > limit ? limit : gop);
}

bool cEncodingVideoH264Cfg::setPreferredEncoder(eH264Encoder encoder) {
  mPreferredEncoder = encoder;
  return true;
}

std::string cEncodingVideoH264Cfg::configureOpenH264Encoder() {
  mEncoderImplementation = "openh264";
  mPluginName = "openh264enc";
  // mBitrate holds kilobits per second and openh264enc expects bits: 5000 becomes 5000000.
  const unsigned int bitsPerSecond = mBitrate * 1000u;
  std::string text = "openh264enc bitrate=" + std::to_string(bitsPerSecond) +
                     " gop-size=" + std::to_string(getGopSize()) + " complexity=0 rate-control=bitrate slice-mode=" +
                     (mSlices > 0 ? "n-slices" : "auto") +
                     " multi-thread=" + std::to_string(mEncodingThreads == 0 ? 4 : mEncodingThreads);
  if (mSlices > 0) text += " num-slices=" + std::to_string(mSlices);
  return text;
}

std::string cEncodingVideoH264Cfg::configureAppleVideoToolboxH264Encoder() {
  mEncoderImplementation = "videotoolbox";
  mPluginName = mPreferredProcessingUnit == eProcessingUnitGpu ? "vtenc_h264_hw" : "vtenc_h264";
  // vtenc takes kilobits per second, so the bitrate goes in without conversion.
  return mPluginName + " max-keyframe-interval=" + std::to_string(getGopSize()) +
         " bitrate=" + std::to_string(mBitrate) + " realtime=true allow-frame-reordering=false";
}

eH264Encoder cEncodingVideoH264Cfg::getEncoder() {
  const bool noneOrVideoToolbox =
      mPreferredEncoder == eH264EncoderNone || mPreferredEncoder == eH264EncoderVideoToolbox;
  switch (mPreferredProcessingUnit) {
    case eProcessingUnitAuto:
      return noneOrVideoToolbox ? eH264EncoderVideoToolbox : eH264EncoderOpenH264;
    case eProcessingUnitCpu:
      // Without a preference the CPU unit means OpenH264; an explicit VideoToolbox preference
      // still wins.
      return mPreferredEncoder == eH264EncoderVideoToolbox ? eH264EncoderVideoToolbox : eH264EncoderOpenH264;
    case eProcessingUnitGpu:
      if (noneOrVideoToolbox) return eH264EncoderVideoToolbox;
      ORU_DIAGNOSTIC("Preferred H.264 video encoder is [openh264]; Ignoring the preferred processing unit [GPU].");
      return eH264EncoderOpenH264;
    default:
      // Units 0 to 2 are handled above, so the cast value can't equal a real encoder kind and
      // buildEncodingPlugin ends in its default branch.
      return static_cast<eH264Encoder>(mPreferredProcessingUnit);
  }
}

bool cEncodingVideoH264Cfg::checkH264EncoderAvailable(eH264Encoder encoder) {
  return encoder == eH264EncoderNone || encoder == eH264EncoderOpenH264 || encoder == eH264EncoderVideoToolbox;
}

}  // namespace qarn::oru
