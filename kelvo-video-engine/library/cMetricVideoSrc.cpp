/*
 * Reads picture size and frame rate from the caps currently set on the source pad. Without usable
 * caps the earlier values stay.
 */
#include "cMetricVideoSrc.h"

#include <gst/video/video.h>

namespace qarn::oru {

bool cMetricVideoSrc::innerUpdate() {
  GstPad* src = gst_element_get_static_pad(mElement, "src");
  if (src) {
    GstCaps* caps = gst_pad_get_current_caps(src);
    GstVideoInfo info;
    // The caps are null until negotiation, and then info is never read.
    if (caps && gst_video_info_from_caps(&info, caps)) {
      mOutResolutionWidth = GST_VIDEO_INFO_WIDTH(&info);
      mOutResolutionHeight = GST_VIDEO_INFO_HEIGHT(&info);
      mFpsNumerator = GST_VIDEO_INFO_FPS_N(&info);
      mFpsDenominator = GST_VIDEO_INFO_FPS_D(&info);
    }
    if (caps) gst_caps_unref(caps);
    gst_object_unref(src);
  }
  // A rate of 0/1 leaves mFps alone, so a value set by a subclass survives; 30000/1001 gives about
  // 29.97.
  if (mFpsNumerator != 0 && mFpsDenominator != 0)
    mFps = static_cast<float>(mFpsNumerator) / static_cast<float>(mFpsDenominator);
  return true;
}

float cMetricVideoSrc::getFps() const { return mFps; }
int64_t cMetricVideoSrc::getFpsNumerator() const { return mFpsNumerator; }
int64_t cMetricVideoSrc::getFpsDenominator() const { return mFpsDenominator; }
int64_t cMetricVideoSrc::getOutResolutionWidth() const { return mOutResolutionWidth; }
int64_t cMetricVideoSrc::getOutResolutionHeight() const { return mOutResolutionHeight; }

}  // namespace qarn::oru
