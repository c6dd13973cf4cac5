#pragma once

#include <cstdint>

#include "cMetric.h"

namespace qarn::oru {

// Sample counts of an audiorate element.
class cMetricAudioRate : public cMetric {
 public:
  bool innerUpdate() override;

  uint64_t getInSamples() const;
  uint64_t getOutSamples() const;
  uint64_t getDroppedSamples() const;

 private:
  uint64_t mInSamples = 0;
  uint64_t mOutSamples = 0;
  uint64_t mDroppedSamples = 0;
};

}  // namespace qarn::oru
