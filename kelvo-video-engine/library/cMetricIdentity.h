#pragma once

#include <cstdint>

#include "cMetric.h"

namespace qarn::oru {

// Buffer and byte counts of an identity element, with rates over the last period and
// averages since the metric's construction.
class cMetricIdentity : public cMetric {
 public:
  bool innerUpdate() override;

  uint64_t getNbTotalBuffers() const;
  uint64_t getTotalNbBytes() const;
  double getBuffersBySecondLastPeriod() const;
  double getBytesBySecondLastPeriod() const;
  double getAvgBuffersBySecond() const;
  double getAvgBytesBySecond() const;

 private:
  uint64_t mTotalBuffers = 0;
  uint64_t mTotalBytes = 0;
  double mBuffersBySecondLastPeriod = 0;
  double mBytesBySecondLastPeriod = 0;
  double mAvgBuffersBySecond = 0;
  double mAvgBytesBySecond = 0;
};

}  // namespace qarn::oru
