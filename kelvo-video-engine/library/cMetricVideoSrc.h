#pragma once

#include <cstdint>

#include "cMetric.h"

namespace qarn::oru {

// Picture size and frame rate that the video capture source produces.
class cMetricVideoSrc : public cMetric {
 public:
  bool innerUpdate() override;

  float getFps() const;
  int64_t getFpsNumerator() const;
  int64_t getFpsDenominator() const;
  int64_t getOutResolutionWidth() const;
  int64_t getOutResolutionHeight() const;

 protected:
  float mFps = 0;
  int64_t mFpsNumerator = 0;
  int64_t mFpsDenominator = 0;
  int64_t mOutResolutionWidth = 0;
  int64_t mOutResolutionHeight = 0;
};

}  // namespace qarn::oru
