/*
 * Reads a queue's fill level and limits, then looks past its source pad for the picture size
 * agreed downstream. The size is optional: the levels count as a successful update even when no
 * caps are available yet.
 */
#include "cMetricQueue.h"

namespace qarn::oru {

bool cMetricQueue::innerUpdate() {
  // Buffer counts are 32-bit and times 64-bit here, matching the queue's properties; g_object_get
  // writes through the pointers unchecked.
  guint levelBuffers = 0;
  guint64 levelTime = 0;
  guint maxBuffers = 0;
  guint64 maxTime = 0;
  g_object_get(mElement, "current-level-buffers", &levelBuffers, "current-level-time", &levelTime,
               "max-size-buffers", &maxBuffers, "max-size-time", &maxTime, nullptr);
  mCurrentBufferLevel = levelBuffers;
  // Nanoseconds become milliseconds, so 2000000000 gives 2000. A zero time leaves the previous
  // figure in place, here and for the limit below.
  if (levelTime != 0) mCurrentTimeLevel = levelTime / 1000000u;
  mMaxQueueBuffer = maxBuffers;
  if (maxTime != 0) mMaxQueueTimeMs = static_cast<uint32_t>(maxTime / 1000000u);
  innerUpdateInResolution();
  return true;
}

bool cMetricQueue::innerUpdateInResolution() {
  GstPad* src = gst_element_get_static_pad(mElement, "src");
  if (!src) return false;
  GstPad* peer = gst_pad_get_peer(src);
  // The peer carries its own reference, so the source pad can be released before the peer is used.
  gst_object_unref(src);
  if (!peer) return false;
  GstCaps* caps = gst_pad_get_current_caps(peer);
  gst_object_unref(peer);
  if (!caps) return false;
  bool read = false;
  if (gst_caps_get_size(caps) > 0) {
    // This structure is borrowed from the caps, which must stay referenced until both fields are
    // read.
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    // Caps without these fields, such as audio caps, leave both at 0, and that 0 replaces the
    // stored size.
    gint width = 0;
    gint height = 0;
    gst_structure_get_int(s, "width", &width);
    gst_structure_get_int(s, "height", &height);
    mInVideoResolutionWidth = width;
    mInVideoResolutionHeight = height;
    read = true;
  }
  gst_caps_unref(caps);
  return read;
}

uint32_t cMetricQueue::getCurrentBufferLevel() const { return mCurrentBufferLevel; }
uint64_t cMetricQueue::getCurrentTimeLevel() const { return mCurrentTimeLevel; }
uint32_t cMetricQueue::getMaxQueueBuffer() const { return mMaxQueueBuffer; }
uint32_t cMetricQueue::getMaxQueueTimeMs() const { return mMaxQueueTimeMs; }
int64_t cMetricQueue::getInVideoResolutionWidth() const { return mInVideoResolutionWidth; }
int64_t cMetricQueue::getInVideoResolutionHeight() const { return mInVideoResolutionHeight; }

}  // namespace qarn::oru
