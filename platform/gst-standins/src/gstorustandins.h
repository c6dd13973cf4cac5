/* The stand-in elements' types and the helpers they share inside the plugin. */
#ifndef ORU_GST_STANDINS_INTERNAL_H
#define ORU_GST_STANDINS_INTERNAL_H

#include <gst/gst.h>
#include <oru/gst_standins.h>

G_BEGIN_DECLS

#define GST_TYPE_ORU_VTENC_H264 (gst_oru_vtenc_h264_get_type())
G_DECLARE_DERIVABLE_TYPE(GstOruVtEncH264, gst_oru_vtenc_h264, GST, ORU_VTENC_H264, GstBin)
struct _GstOruVtEncH264Class {
  GstBinClass parent_class;
};

#define GST_TYPE_ORU_VTENC_H264_HW (gst_oru_vtenc_h264_hw_get_type())
G_DECLARE_FINAL_TYPE(GstOruVtEncH264Hw, gst_oru_vtenc_h264_hw, GST, ORU_VTENC_H264_HW, GstOruVtEncH264)

#define GST_TYPE_ORU_FDKAACENC (gst_oru_fdkaacenc_get_type())
G_DECLARE_FINAL_TYPE(GstOruFdkAacEnc, gst_oru_fdkaacenc, GST, ORU_FDKAACENC, GstBin)

#define GST_TYPE_ORU_OSXVIDEOSINK (gst_oru_osxvideosink_get_type())
G_DECLARE_FINAL_TYPE(GstOruOsxVideoSink, gst_oru_osxvideosink, GST, ORU_OSXVIDEOSINK, GstBin)

/* Registers all four stand-in elements unconditionally (the loadable module form). */
gboolean oru_gst_standins_register_all(GstPlugin *plugin);

/* Shared GstBin::handle_message of the stand-ins: an ERROR from a child goes on as an
 * ERROR of the bin itself (same error and debug text), everything else unchanged. */
void oru_gst_standin_handle_message(GstBin *bin, GstMessage *message, GstBinClass *parent_class);

GST_DEBUG_CATEGORY_EXTERN(oru_standins_debug);

G_END_DECLS

#endif
