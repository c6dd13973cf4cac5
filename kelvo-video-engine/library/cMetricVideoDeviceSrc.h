#pragma once

#include "cMetricVideoSrc.h"

namespace qarn::oru {

// A camera-type source: its own "fps" property, overridden by a frame rate in its caps.
class cMetricVideoDeviceSrc : public cMetricVideoSrc {
 public:
  bool innerUpdate() override;
};

}  // namespace qarn::oru
