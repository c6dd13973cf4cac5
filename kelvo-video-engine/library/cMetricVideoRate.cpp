/*
 * Stores a videorate element's running frame totals and derives input and output rates from their
 * growth between updates.
 */
#include "cMetricVideoRate.h"

namespace qarn::oru {

bool cMetricVideoRate::innerUpdate() {
  guint64 in = 0, out = 0, drop = 0, duplicate = 0;
  g_object_get(mElement, "in", &in, "out", &out, "drop", &drop, "duplicate", &duplicate, nullptr);
  // The first reading that sees frames only sets the base. With 100 frames stored and 130 read a
  // second later, the rate is 30; a zero period gives 0.
  if (mInFrames != 0) {
    mFpsIn = 0;
    mFpsOut = 0;
    if (mElapsedSincePreviousUpdate > 0) {
      mFpsIn = static_cast<int32_t>(in - mInFrames) / mElapsedSincePreviousUpdate;
      mFpsOut = static_cast<int32_t>(out - mOutFrames) / mElapsedSincePreviousUpdate;
    }
  }
  // The stored totals are replaced only after the rates have used them.
  mInFrames = in;
  mOutFrames = out;
  mDroppedFrames = drop;
  mDuplicatedFrames = duplicate;
  return true;
}

uint64_t cMetricVideoRate::getInFrames() const { return mInFrames; }
uint64_t cMetricVideoRate::getOutFrames() const { return mOutFrames; }
uint64_t cMetricVideoRate::getDroppedFrames() const { return mDroppedFrames; }
uint64_t cMetricVideoRate::getDuplicatedFrames() const { return mDuplicatedFrames; }
double cMetricVideoRate::getFpsIn() const { return mFpsIn; }
double cMetricVideoRate::getFpsOut() const { return mFpsOut; }

}  // namespace qarn::oru
