#pragma once

#include <cstdint>

#include "cMetric.h"

namespace qarn::oru {

// Frame counts of a videorate element and its frame rates over the last period.
class cMetricVideoRate : public cMetric {
 public:
  bool innerUpdate() override;

  uint64_t getInFrames() const;
  uint64_t getOutFrames() const;
  uint64_t getDroppedFrames() const;
  uint64_t getDuplicatedFrames() const;
  double getFpsIn() const;
  double getFpsOut() const;

 private:
  uint64_t mInFrames = 0;
  uint64_t mOutFrames = 0;
  uint64_t mDroppedFrames = 0;
  uint64_t mDuplicatedFrames = 0;
  double mFpsIn = 0;
  double mFpsOut = 0;
};

}  // namespace qarn::oru
