/* Stand-in elements for the Apple-only and non-free GStreamer elements that the
 * engine's pipeline descriptions name, so that the same descriptions run on Linux:
 *   vtenc_h264, vtenc_h264_hw  H.264 encoders (openh264enc inside)
 *   fdkaacenc                  AAC encoder (avenc_aac, or voaacenc + aacparse, inside)
 *   osxvideosink               video sink (ximagesink with a display, else fakevideosink)
 * Each one is a GstBin that re-posts its children's errors under its own name. */
#ifndef ORU_GST_STANDINS_H
#define ORU_GST_STANDINS_H

#include <gst/gst.h>

G_BEGIN_DECLS

/* Registers the static plugin "orustandins" once per process. Its init registers each
 * stand-in element only when no element factory of that name exists yet (a real
 * encoder or sink always wins). Returns TRUE when the plugin is in the registry. */
gboolean oru_gst_standins_register(void);

/* NULL-terminated list of the stand-in elements the static plugin installed. */
const char *const *oru_gst_standin_elements(void);

G_END_DECLS

#endif
