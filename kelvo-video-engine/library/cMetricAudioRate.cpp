/*
 * Copies the running sample totals of an audiorate element into the metric; no rates are derived,
 * so elapsed time plays no part.
 */
#include "cMetricAudioRate.h"

namespace qarn::oru {

bool cMetricAudioRate::innerUpdate() {
  // The three properties are 64-bit, and g_object_get writes that full width.
  guint64 in = 0, out = 0, drop = 0;
  g_object_get(mElement, "in", &in, "out", &out, "drop", &drop, nullptr);
  mInSamples = in;
  mOutSamples = out;
  mDroppedSamples = drop;
  return true;
}

uint64_t cMetricAudioRate::getInSamples() const { return mInSamples; }
uint64_t cMetricAudioRate::getOutSamples() const { return mOutSamples; }
uint64_t cMetricAudioRate::getDroppedSamples() const { return mDroppedSamples; }

}  // namespace qarn::oru
