/* orusckvideosrc: a live source that captures a display, a window or an
 * application's windows through the ScreenCaptureKit glue. */
#ifndef GST_ORU_SCK_VIDEO_SRC_H
#define GST_ORU_SCK_VIDEO_SRC_H

#include <gst/base/gstpushsrc.h>
#include <gst/gst.h>

#include "gstorusck_sync.h"
#include "mac-capture/OruScreenCaptureKit.h"

G_BEGIN_DECLS

#define ORU_SCK_FOURCC(a, b, c, d) \
  ((guint32) (((guint32) (guint8) (a) << 24) | ((guint32) (guint8) (b) << 16) | \
              ((guint32) (guint8) (c) << 8) | (guint32) (guint8) (d)))

#define GST_TYPE_ORU_SCK_VIDEO_SRC (gst_oru_sck_video_src_get_type ())
G_DECLARE_FINAL_TYPE (GstOruSckVideoSrc, gst_oru_sck_video_src, GST, ORU_SCK_VIDEO_SRC, GstPushSrc)

struct _GstOruSckVideoSrc
{
  GstPushSrc parent;

  screen_capture *capture;
  cVideoSegment *current_segment;
  guint64 next_timestamp;
  GQueue frames;               /* owned cVideoSegment copies, oldest first */
  cVideoSegment *held_frame;   /* the last frame taken, repeated while nothing newer is queued */
  GCond frame_cond;
  GMutex frame_lock;
  gint flushing;
  gboolean show_cursor;
  gint target_kind;
  gint display_index;
  gchar *target;
  gint64 last_width;
  gint64 last_height;
  gint fps_n;
  gint fps_d;
  gint color_space;
  guint32 pixel_format;
};

GType gst_oru_sck_video_src_color_space_get_type (void);
GType gst_oru_sck_video_src_pixel_format_get_type (void);

/* Debug category shared with the device provider. */
GST_DEBUG_CATEGORY_EXTERN (gst_orusckvideosrc_debug);
void gst_oru_sck_video_src_debug_init (void);

void gst_oru_sck_video_src_new_video_callback (void *dest_object);

G_END_DECLS

#endif
