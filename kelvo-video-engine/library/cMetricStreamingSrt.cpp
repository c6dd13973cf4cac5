/*
 * Reads the SRT sink's "stats" structure in two parts. The byte total yields the kilobits sent
 * since the last update, as for RTMP; the link figures are then read one after another until a
 * field is missing. Figures not reached keep their earlier values, and the packet increments are
 * the differences between the values before and after the reading.
 */
#include "cMetricStreamingSrt.h"

namespace qarn::oru {

namespace {

// Reads one integer field whatever integer type the sink stored it as (srtsink keeps
// "send-duration-us" unsigned, for one); false when the field is missing or not a number.
template <typename T>
bool readNumber(const GstStructure* s, const char* name, T* out) {
  // The value is borrowed from the structure, so the structure must outlive this call.
  const GValue* v = gst_structure_get_value(s, name);
  if (!v) return false;
  if (G_VALUE_HOLDS_INT(v)) {
    *out = static_cast<T>(g_value_get_int(v));
  } else if (G_VALUE_HOLDS_UINT(v)) {
    *out = static_cast<T>(g_value_get_uint(v));
  } else if (G_VALUE_HOLDS_INT64(v)) {
    *out = static_cast<T>(g_value_get_int64(v));
  } else if (G_VALUE_HOLDS_UINT64(v)) {
    *out = static_cast<T>(g_value_get_uint64(v));
  } else if (G_VALUE_HOLDS_DOUBLE(v)) {
    *out = static_cast<T>(g_value_get_double(v));
  } else {
    // Any other type leaves the output untouched, so the caller's earlier figure survives.
    return false;
  }
  return true;
}

}  // namespace

bool cMetricStreamingSrt::innerUpdate() {
  GstStructure* stats = nullptr;
  g_object_get(mElement, "stats", &stats, nullptr);
  if (!stats) return false;
  guint64 total = 0;
  // Unlike the link figures below, the total is taken only if stored as an unsigned 64-bit
  // integer; otherwise it stays 0.
  gst_structure_get_uint64(stats, "bytes-sent-total", &total);
  const auto stored = static_cast<uint64_t>(mTotalBytesSent);
  // A first total of 250000 against a stored 0 gives 250000 * 8 / 1000 = 2000. The elapsed time
  // does not enter.
  mBitrateKbps = total == stored ? 0 : static_cast<int64_t>(static_cast<double>(total - stored) * 8.0 / 1000.0);
  mTotalBytesSent = static_cast<int64_t>(total);

  // The reads below overwrite the members, so the old counts are set aside first for the
  // increments.
  const int64_t keptSent = mPacketsSent;
  const int32_t keptLost = mPacketsLost;
  const int32_t keptRetransmitted = mPacketsRetransmitted;
  const int32_t keptDropped = mPacketsDropped;
  // In this order; the first missing field ends the reading.
  readNumber(stats, "packets-sent", &mPacketsSent) && readNumber(stats, "packets-sent-lost", &mPacketsLost) &&
      readNumber(stats, "packets-retransmitted", &mPacketsRetransmitted) &&
      readNumber(stats, "packet-ack-received", &mAckReceived) &&
      readNumber(stats, "packet-nack-received", &mNackReceived) &&
      readNumber(stats, "send-duration-us", &mSendDurationUs) && readNumber(stats, "bytes-sent", &mBytesSent) &&
      readNumber(stats, "bytes-retransmitted", &mBytesRetransmitted) &&
      readNumber(stats, "bytes-sent-dropped", &mBytesDropped) &&
      readNumber(stats, "packets-sent-dropped", &mPacketsDropped) &&
      readNumber(stats, "send-rate-mbps", &mSendRateMbps) &&
      readNumber(stats, "negotiated-latency-ms", &mNegotiatedLatencyMs) &&
      readNumber(stats, "bandwidth-mbps", &mBandwidthMbps) && readNumber(stats, "rtt-ms", &mRttMs);
  gst_structure_free(stats);

  // A count that was not read again still equals its kept value, so its increment becomes 0: with
  // 150 packets kept and the field missing, 150 - 150 = 0.
  mPacketsSentIncrement = mPacketsSent - keptSent;
  mPacketsLostIncrement = mPacketsLost - keptLost;
  mPacketsRetransmittedIncrement = mPacketsRetransmitted - keptRetransmitted;
  mPacketsDroppedIncrement = mPacketsDropped - keptDropped;
  return true;
}

int64_t cMetricStreamingSrt::getTotalBytesSent() { return mTotalBytesSent; }
int64_t cMetricStreamingSrt::getBitrateKbps() { return mBitrateKbps; }

}  // namespace qarn::oru
