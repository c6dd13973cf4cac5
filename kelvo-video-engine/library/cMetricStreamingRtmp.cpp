/*
 * Reads the RTMP sink's running byte total and derives the kilobits sent since the last successful
 * update.
 */
#include "cMetricStreamingRtmp.h"

namespace qarn::oru {

bool cMetricStreamingRtmp::innerUpdate() {
  GstStructure* stats = nullptr;
  g_object_get(mElement, "stats", &stats, nullptr);
  if (!stats) return false;
  guint64 total = 0;
  gst_structure_get_uint64(stats, "out-bytes-total", &total);
  gst_structure_free(stats);
  const auto stored = static_cast<uint64_t>(mTotalBytesSent);
  // Elapsed time is not used: going from 1000000 to 1250000 bytes gives 250000 * 8 / 1000 = 2000,
  // which is a per-second figure only when updates are a second apart.
  mBitrateKbps = total == stored ? 0 : static_cast<int64_t>(static_cast<double>(total - stored) * 8.0 / 1000.0);
  mTotalBytesSent = static_cast<int64_t>(total);
  return true;
}

int64_t cMetricStreamingRtmp::getTotalBytesSent() { return mTotalBytesSent; }
int64_t cMetricStreamingRtmp::getBitrateKbps() { return mBitrateKbps; }

}  // namespace qarn::oru
