/*
 * Copies the buffer and byte levels of an appsrc into the metric, as plain snapshots without
 * rates.
 */
#include "cMetricAppSrc.h"

namespace qarn::oru {

bool cMetricAppSrc::innerUpdate() {
  // g_object_get writes through these pointers, so their 64-bit width must match the properties.
  guint64 buffers = 0, bytes = 0;
  g_object_get(mElement, "current-level-buffers", &buffers, "current-level-bytes", &bytes, nullptr);
  mNbBuffers = buffers;
  mNbBytes = bytes;
  return true;
}

uint64_t cMetricAppSrc::getNbBytes() const { return mNbBytes; }
uint64_t cMetricAppSrc::getNbBuffers() const { return mNbBuffers; }

}  // namespace qarn::oru
