#pragma once

#include "cMetricStreamingBase.h"

namespace qarn::oru {

// Bytes sent by the SRT sink and the link figures of its socket.
class cMetricStreamingSrt : public cMetricStreamingBase {
 public:
  bool innerUpdate() override;
  int64_t getTotalBytesSent() override;
  int64_t getBitrateKbps() override;

  // Link figures, read by the statistics texts.
  int64_t mPacketsSent = 0;
  int32_t mPacketsLost = 0;
  int32_t mPacketsRetransmitted = 0;
  int32_t mPacketsDropped = 0;
  int64_t mPacketsSentIncrement = 0;
  int32_t mPacketsLostIncrement = 0;
  int32_t mPacketsRetransmittedIncrement = 0;
  int32_t mPacketsDroppedIncrement = 0;
  int32_t mAckReceived = 0;
  int32_t mNackReceived = 0;
  uint64_t mBytesSent = 0;
  uint64_t mBytesRetransmitted = 0;
  uint64_t mBytesDropped = 0;
  int64_t mSendDurationUs = 0;
  double mSendRateMbps = 0;
  int32_t mNegotiatedLatencyMs = 0;
  double mBandwidthMbps = 0;
  double mRttMs = 0;

 private:
  int64_t mTotalBytesSent = 0;
  int64_t mBitrateKbps = -1;
};

}  // namespace qarn::oru
