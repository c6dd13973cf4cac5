#pragma once

#include "cMetricStreamingBase.h"

namespace qarn::oru {

// Bytes sent by the RTMP sink, and the kilobits sent since the previous update.
class cMetricStreamingRtmp : public cMetricStreamingBase {
 public:
  bool innerUpdate() override;
  int64_t getTotalBytesSent() override;
  int64_t getBitrateKbps() override;

 private:
  int64_t mTotalBytesSent = 0;
  int64_t mBitrateKbps = -1;
};

}  // namespace qarn::oru
