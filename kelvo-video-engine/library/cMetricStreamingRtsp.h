#pragma once

#include "cMetricStreamingBase.h"

namespace qarn::oru {

// Octets and bit rates reported by the RTP sessions inside the RTSP client sink.
class cMetricStreamingRtsp : public cMetricStreamingBase {
 public:
  bool innerUpdate() override;
  int64_t getTotalBytesSent() override;
  int64_t getBitrateKbps() override;

 private:
  int64_t mTotalBytesSent = 0;
  int64_t mBitrateKbps = -1;
};

}  // namespace qarn::oru
