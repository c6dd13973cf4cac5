#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cCaptureSrc.h"

namespace qarn::oru {

// Head of the video branch: source element, conversion, optional flip and output queue.
class cCaptureVideoSrc : public cCaptureSrc {
 public:
  cCaptureVideoSrc();

  std::string build() override;
  virtual bool HdrSupported();
  virtual std::vector<std::string> PixelFormatsSupported();
  // Refused here: only sources that override it take a frame rate.
  virtual bool setFramerate(uint64_t numerator, uint64_t denominator);
  // Text placed right after the source element's name.
  virtual std::string buildVideoConversion();

  bool setVerticalFlip(bool flip);
  // Switching on is refused where high dynamic range is not supported.
  bool setHighDynamicRange(bool hdr);
  // The empty text clears the format; any other must be one of PixelFormatsSupported.
  bool setPixelFormat(const std::string& format);
  void setCanLimitScale(bool canLimitScale);
  bool getCanLimitScale() const;
  cMetricConfig* getVideoSrcMetricConfig();

 protected:
  bool mVerticalFlip = false;
  bool mCanLimitScale = true;
  bool mHighDynamicRange = false;
  std::string mPixelFormat;
  cMetricConfig mVideoSrcMetricConfig;
};

}  // namespace qarn::oru
