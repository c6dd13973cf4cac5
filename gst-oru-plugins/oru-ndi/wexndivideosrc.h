/* NDI video receiver: a live source that pushes the video of one NDI sender. */
#ifndef WEX_NDI_VIDEO_SRC_H
#define WEX_NDI_VIDEO_SRC_H

#include <gst/base/gstpushsrc.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include "ndi_api.h"

G_BEGIN_DECLS

#define GST_TYPE_NDI_VIDEO_SRC (gst_ndivideosrc_get_type ())
#define GST_NDI_VIDEO_SRC(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST ((obj), GST_TYPE_NDI_VIDEO_SRC, GstNdiVideoSrc))

typedef struct _GstNdiVideoSrc GstNdiVideoSrc;
typedef struct _GstNdiVideoSrcClass GstNdiVideoSrcClass;

struct _GstNdiVideoSrc {
  GstPushSrc parent;

  const NDIlib_v4 *ndi_lib;
  void *ndi_lib_handle;
  gboolean ndi_loaded;          /* the runtime answered initialize with true */
  gchar *ndi_name;
  gchar *receiver_ndi_name;
  guint connect_timeout;
  guint timeout;
  gint timestamp_mode;
  gint color_format;
  gint bandwidth;               /* NDI bandwidth value: 0 or 100 */
  gboolean caps_known;
  GstVideoInfo info;
  /* For the latency answer; NONE until the first frame. Guarded by the object lock:
   * latency queries come from any thread. */
  GstClockTime frame_duration;
  NDIlib_recv_instance_t receiver;
  NDIlib_recv_create_v3_t recv_settings;
  gchar *source_name;           /* element-owned copies the settings point at */
  gchar *source_url;
  GstClockTime first_timecode;
  GstClockTime first_timestamp;
  GstClockTime previous_timestamp;
  guint64 frame_count;
  GstClockTime first_received_time;
  NDIlib_recv_performance_t perf_total;
  NDIlib_recv_performance_t perf_dropped;
  NDIlib_recv_queue_t queue;
  /* The one owner of a runtime frame. A format change keeps only the pending info. */
  NDIlib_video_frame_v2_t held;
  gboolean have_held;
  gboolean reconfigure;
  GstVideoInfo pending_info;
  GMutex lock;
};

struct _GstNdiVideoSrcClass {
  GstPushSrcClass parent_class;
};

GType gst_ndivideosrc_get_type (void);

gboolean gst_ndivideosrc_get_video_info_from_ndi_frame (GstNdiVideoSrc *self,
    const NDIlib_video_frame_v2_t *frame, GstVideoInfo *info);
gchar *gst_ndivideosrc_get_metadata_colorimetry_prop (const GRegex *pattern,
    const gchar *metadata);
gboolean gst_ndivideosrc_set_state (GstNdiVideoSrc *self, GstState state,
    const gchar *state_name);

G_END_DECLS

#endif /* WEX_NDI_VIDEO_SRC_H */
