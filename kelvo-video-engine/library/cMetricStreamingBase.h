#pragma once

#include <cstdint>

#include "cMetric.h"

namespace qarn::oru {

// The metric of a pipeline's network sink.
class cMetricStreamingBase : public cMetric {
 public:
  virtual int64_t getTotalBytesSent() = 0;
  virtual int64_t getBitrateKbps() = 0;
};

}  // namespace qarn::oru
