/* oruvideoscale: shrinks raw video to fit inside a maximum width and height,
 * keeping the aspect ratio and never enlarging. A videoscale followed by a
 * capsfilter whose size is computed from every CAPS event entering the bin. */
#ifndef GST_ORU_VIDEO_SCALE_H
#define GST_ORU_VIDEO_SCALE_H

#include <gst/gst.h>

G_BEGIN_DECLS

#define GST_TYPE_ORU_VIDEO_SCALE (gst_oru_video_scale_get_type ())
G_DECLARE_FINAL_TYPE (GstOruVideoScale, gst_oru_video_scale, GST,
    ORU_VIDEO_SCALE, GstBin)

#define GST_TYPE_ORU_VIDEO_SCALE_METHOD (gst_oru_video_scale_method_get_type ())
GType gst_oru_video_scale_method_get_type (void);

typedef enum
{
  GST_ORU_VIDEO_SCALE_NEAREST = 0,
  GST_ORU_VIDEO_SCALE_BILINEAR = 1,
  GST_ORU_VIDEO_SCALE_4TAP = 2,
  GST_ORU_VIDEO_SCALE_LANCZOS = 3,
  GST_ORU_VIDEO_SCALE_BILINEAR2 = 4,
  GST_ORU_VIDEO_SCALE_SINC = 5,
  GST_ORU_VIDEO_SCALE_HERMITE = 6,
  GST_ORU_VIDEO_SCALE_SPLINE = 7,
  GST_ORU_VIDEO_SCALE_CATROM = 8,
  GST_ORU_VIDEO_SCALE_MITCHELL = 9,
} GstOruVideoScaleMethod;

G_END_DECLS

#endif
