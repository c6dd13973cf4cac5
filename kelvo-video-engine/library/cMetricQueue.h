#pragma once

#include <cstdint>

#include "cMetric.h"

namespace qarn::oru {

// Fill level and limits of a queue, and the picture size its downstream neighbour gets.
class cMetricQueue : public cMetric {
 public:
  bool innerUpdate() override;
  bool innerUpdateInResolution();

  uint32_t getCurrentBufferLevel() const;
  uint64_t getCurrentTimeLevel() const;
  uint32_t getMaxQueueBuffer() const;
  uint32_t getMaxQueueTimeMs() const;
  int64_t getInVideoResolutionWidth() const;
  int64_t getInVideoResolutionHeight() const;

 private:
  uint32_t mCurrentBufferLevel = 0;
  uint64_t mCurrentTimeLevel = 0;
  uint32_t mMaxQueueBuffer = 0;
  uint32_t mMaxQueueTimeMs = 0;
  int64_t mInVideoResolutionWidth = 0;
  int64_t mInVideoResolutionHeight = 0;
};

}  // namespace qarn::oru
