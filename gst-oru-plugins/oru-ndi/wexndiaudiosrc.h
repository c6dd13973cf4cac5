/* NDI audio receiver: a live source that pushes the audio of one NDI sender as interleaved
 * signed 16-bit samples in buffers of 2000 samples per channel. */
#ifndef WEX_NDI_AUDIO_SRC_H
#define WEX_NDI_AUDIO_SRC_H

#include <gst/audio/audio.h>
#include <gst/base/gstpushsrc.h>
#include <gst/gst.h>

#include "ndi_api.h"

G_BEGIN_DECLS

#define GST_TYPE_NDI_AUDIO_SRC (gst_ndiaudiosrc_get_type ())
#define GST_NDI_AUDIO_SRC(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST ((obj), GST_TYPE_NDI_AUDIO_SRC, GstNdiAudioSrc))

typedef struct _GstNdiAudioSrc GstNdiAudioSrc;
typedef struct _GstNdiAudioSrcClass GstNdiAudioSrcClass;

struct _GstNdiAudioSrc {
  GstPushSrc parent;

  const NDIlib_v4 *ndi_lib;
  void *ndi_lib_handle;
  gboolean ndi_loaded;          /* the runtime answered initialize with true */
  gchar *ndi_name;
  gchar *receiver_ndi_name;
  guint connect_timeout;
  guint timeout;
  gint timestamp_mode;
  gboolean caps_known;
  GstAudioInfo info;
  /* For the latency answer; NONE until known. Guarded by the object lock: latency
   * queries come from any thread. */
  GstClockTime frame_duration;
  NDIlib_recv_instance_t receiver;
  NDIlib_recv_create_v3_t recv_settings;
  gchar *source_name;           /* element-owned copies the settings point at */
  gchar *source_url;
  GstClockTime first_timecode;
  GstClockTime first_timestamp;
  guint64 ndi_frame_count;
  guint64 output_count;
  GstClockTime first_received_time;
  NDIlib_recv_performance_t perf_total;
  NDIlib_recv_performance_t perf_dropped;
  NDIlib_recv_queue_t queue;
  gsize output_size;
  guint8 *accumulation;
  gsize accumulation_capacity;
  gsize accumulation_used;
  NDIlib_audio_frame_v2_t held;
  gboolean have_held;
  gboolean held_is_placeholder; /* the start placeholder is ours, not the runtime's */
  gboolean reconfigure;
  GMutex lock;
  GstAudioInfo pending_info;
  /* What a format change keeps of its frame (which is the held frame). */
  gint pending_rate;
  gint pending_channels;
  gint pending_samples;
  GstClockTime running_duration;
};

struct _GstNdiAudioSrcClass {
  GstPushSrcClass parent_class;
};

GType gst_ndiaudiosrc_get_type (void);

gboolean gst_ndiaudiosrc_set_state (GstNdiAudioSrc *self, GstState state,
    const gchar *state_name);

G_END_DECLS

#endif /* WEX_NDI_AUDIO_SRC_H */
