/*
 * Turns the running totals in an identity element's "stats" structure into rates. Each successful
 * reading compares the new totals with the stored ones over the elapsed seconds kept by cMetric,
 * then stores them as the base for the next.
 */
#include "cMetricIdentity.h"

namespace qarn::oru {

bool cMetricIdentity::innerUpdate() {
  GstStructure* stats = nullptr;
  g_object_get(mElement, "stats", &stats, nullptr);
  // Returning before any field is touched keeps the totals matched to the last successful update.
  if (!stats) return false;
  guint64 buffers = 0;
  guint64 bytes = 0;
  gst_structure_get_uint64(stats, "num-buffers", &buffers);
  gst_structure_get_uint64(stats, "num-bytes", &bytes);
  // The structure returned by g_object_get belongs to the caller, so it is freed once both numbers
  // are out.
  gst_structure_free(stats);

  if (buffers != 0) {
    mBuffersBySecondLastPeriod = 0;
    mBytesBySecondLastPeriod = 0;
    if (mElapsedSincePreviousUpdate > 0) {
      // With 270 buffers stored and 300 read one second later, this gives (300 - 270) / 1 = 30 per
      // second.
      mBuffersBySecondLastPeriod =
          static_cast<int32_t>(buffers - mTotalBuffers) / mElapsedSincePreviousUpdate;
      mBytesBySecondLastPeriod = static_cast<int32_t>(bytes - mTotalBytes) / mElapsedSincePreviousUpdate;
    }
    mAvgBuffersBySecond = static_cast<double>(buffers) / mElapsedSinceStart;
    mAvgBytesBySecond = static_cast<double>(bytes) / mElapsedSinceStart;
    mTotalBuffers = buffers;
    mTotalBytes = bytes;
  } else {
    // With no buffers counted the rates keep their values, and the next non-zero reading is
    // measured from 0.
    mTotalBuffers = 0;
    mTotalBytes = bytes;
  }
  return true;
}

uint64_t cMetricIdentity::getNbTotalBuffers() const { return mTotalBuffers; }
uint64_t cMetricIdentity::getTotalNbBytes() const { return mTotalBytes; }
double cMetricIdentity::getBuffersBySecondLastPeriod() const { return mBuffersBySecondLastPeriod; }
double cMetricIdentity::getBytesBySecondLastPeriod() const { return mBytesBySecondLastPeriod; }
double cMetricIdentity::getAvgBuffersBySecond() const { return mAvgBuffersBySecond; }
double cMetricIdentity::getAvgBytesBySecond() const { return mAvgBytesBySecond; }

}  // namespace qarn::oru
