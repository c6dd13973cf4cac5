/*
 * Takes the source's own "fps" as a fallback, then lets the base class override it from the caps.
 */
#include "cMetricVideoDeviceSrc.h"

namespace qarn::oru {

bool cMetricVideoDeviceSrc::innerUpdate() {
  // Asking for a property the class lacks would log a warning, so its presence is checked first.
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(mElement), "fps")) {
    gint fps = 0;
    g_object_get(mElement, "fps", &fps, nullptr);
    if (fps >= 1) mFps = static_cast<float>(fps);
  }
  return cMetricVideoSrc::innerUpdate();
}

}  // namespace qarn::oru
