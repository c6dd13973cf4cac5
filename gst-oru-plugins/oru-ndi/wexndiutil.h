/* Helpers shared by the NDI video and audio receivers. */
#ifndef WEX_NDI_UTIL_H
#define WEX_NDI_UTIL_H

#include <gst/base/gstbasesrc.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <oru/gst_common.h>

#include "ndi_api.h"

G_BEGIN_DECLS

/* Contact address of the elements' author. */
#define WEX_NDI_AUTHOR "QARN <support@qarn.example>"
/* Where users get the NDI runtime. */
#define WEX_NDI_RUNTIME_ADDRESS "https://ndi.video/tools/"

/* Bound of the self state-change and caps-update waits. */
#define WEX_NDI_WAIT_BOUND_US (G_USEC_PER_SEC)
#define WEX_NDI_WAIT_STEP_US (10 * 1000)

/* Timestamp modes shared by both receivers. */
enum
{
  WEX_NDI_TIMESTAMP_RECEIVED_TIME = 0,
  WEX_NDI_TIMESTAMP_TIMECODE = 1,
  WEX_NDI_TIMESTAMP_TIMESTAMP = 2,
  WEX_NDI_TIMESTAMP_AUTO = 3
};

/* Loads the NDI runtime and its function table. TRUE when the runtime was
 * loaded and initialised; the handle and table are stored as far as loading
 * went. */
gboolean ndiutil_load_ndi_library (void **handle, const NDIlib_v4 **table);

/* Closes a runtime library handle when one is held. */
void ndiutil_close_ndi_library (void *handle);

/* Resolves the automatic timestamp mode from the sender name; other modes stay.
 */
void ndiutil_auto_detect_timestamp_mode (const gchar *ndi_name, gint *mode);

/* Copies an NDI video frame into a buffer laid out by info. */
gboolean ndiutil_copy_video_frame (const NDIlib_video_frame_v2_t *frame,
    const GstVideoInfo *info, guint8 *dest);

/* Fills a frame laid out by info (of size bytes) with black. */
void ndiutil_fill_black (const GstVideoInfo *info, guint8 *dest, gsize size);

/* Whether the fields a peer sent in a video frame are usable: rate, sizes,
 * stride, data. */
gboolean ndiutil_video_frame_is_sane (const NDIlib_video_frame_v2_t *frame);

/* Whether the fields a peer sent in an audio frame are usable. */
gboolean ndiutil_audio_frame_is_sane (const NDIlib_audio_frame_v2_t *frame);

/* An NDI time (100 ns units) as a GStreamer time; NONE when undefined or out of
 * range. */
GstClockTime ndiutil_ndi_time_to_gst (gint64 ndi_time);

/* Finds the sender named ndi_name within connect_timeout ms, creates a receiver
 * with settings (whose source it fills with element-owned copies kept in
 * source_name and source_url), resolves the automatic timestamp mode and
 * connects. Posts the element errors of each failure. */
gboolean ndiutil_find_and_connect (GstElement *element, GstDebugCategory *cat,
    const NDIlib_v4 *lib, const gchar *ndi_name, guint connect_timeout,
    NDIlib_recv_create_v3_t *settings, gchar **source_name, gchar **source_url,
    gint *timestamp_mode, NDIlib_recv_instance_t *receiver);

/* Element clock time minus base time, or NONE without a clock. */
GstClockTime ndiutil_running_time (GstElement *element);

/* Sets the element's own state, waiting (bounded) when the change fails. FALSE
 * when the bound was reached or the pad started flushing. */
gboolean ndiutil_set_state (GstElement *element, GstDebugCategory *cat,
    GstState state, const gchar *state_name);

/* Pushes a caps event and waits (bounded) for the peer to take the caps. FALSE
 * when the bound was reached or the pad started flushing. */
gboolean ndiutil_update_caps (GstBaseSrc *src, GstDebugCategory *cat,
    GstCaps *caps);

/* Answers a latency query from the frame duration; FALSE when the duration is
 * unknown. */
gboolean ndiutil_answer_latency (GstBaseSrc *src, GstDebugCategory *cat,
    GstQuery *query, gint mode, GstClockTime duration);

/* Registers an enumeration type by name once per process; fails loudly on a
 * clash with a type of that name that is not an enumeration. */
GType ndiutil_register_enum (const gchar *name, const GEnumValue *values);

/* Loads the runtime for a new receiver and, when it loaded, makes the source
 * live, in time format, stamping its own buffers. FALSE (element error posted)
 * when it did not load. */
gboolean ndiutil_init_source (GstBaseSrc *src, GstDebugCategory *cat,
    void **handle, const NDIlib_v4 **table);

/* Whether a receiver can start: the runtime is loaded (element error posted
 * when not) and a sender name is set. */
gboolean ndiutil_can_start (GstElement *element, GstDebugCategory *cat,
    gboolean loaded, const gchar *ndi_name);

/* The get_caps answer: fixed when the format is known (NULL otherwise), else
 * the template. */
GstCaps *ndiutil_fixed_or_template_caps (GstBaseSrc *src, GstDebugCategory *cat,
    GstCaps *fixed);

/* Outcome of a format change: OK when applied, FLUSHING when the pad is
 * flushing, else the element error naming the kind of format ("audio",
 * "video"). */
GstFlowReturn ndiutil_reconfigure_result (GstBaseSrc *src, gboolean ok,
    const gchar *kind);

/* Installs the receiver-ndi-name, connect-timeout and timeout properties both
 * receivers have, under the element's own ids and defaults (ms). */
void ndiutil_install_connection_properties (GObjectClass *gobject_class,
    guint receiver_name_id, guint connect_timeout_id, guint timeout_id,
    guint default_connect_timeout, guint default_timeout);

G_END_DECLS

#endif /* WEX_NDI_UTIL_H */
