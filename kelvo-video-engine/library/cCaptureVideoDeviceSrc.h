#pragma once

#include <string>

#include "cCaptureVideoSrc.h"

namespace qarn::oru {

// A camera, opened by its device index.
class cCaptureVideoDeviceSrc : public cCaptureVideoSrc {
 public:
  explicit cCaptureVideoDeviceSrc(std::string deviceIndex);

  // Empty (so the fragment is empty) when the index is not a decimal integer: the text
  // goes into the description unquoted.
  std::string buildCapturePlugin() override;
  cMetricConfig* getVideoDeviceSrcMetricConfig();

 private:
  std::string mDeviceIndex;
};

}  // namespace qarn::oru
