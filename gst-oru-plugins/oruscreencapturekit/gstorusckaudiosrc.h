/* orusckaudiosrc: a live source that captures the system's audio output (the
 * display minus one application, or one application) through the ScreenCaptureKit
 * glue, as 32-bit float stereo at 48 kHz. */
#ifndef GST_ORU_SCK_AUDIO_SRC_H
#define GST_ORU_SCK_AUDIO_SRC_H

#include <gst/audio/audio.h>
#include <gst/base/gstpushsrc.h>
#include <gst/gst.h>

#include "gstorusck_sync.h"
#include "mac-capture/OruScreenCaptureKit.h"

G_BEGIN_DECLS

#define GST_TYPE_ORU_SCK_AUDIO_SRC (gst_oru_sck_audio_src_get_type ())
G_DECLARE_FINAL_TYPE (GstOruSckAudioSrc, gst_oru_sck_audio_src, GST, ORU_SCK_AUDIO_SRC, GstPushSrc)

struct _GstOruSckAudioSrc
{
  GstPushSrc parent;

  GstAudioInfo info;
  screen_capture *capture;
  gchar *target;
  cAudioSegment *current_segment;
  GQueue chunks;               /* owned cAudioSegment copies, oldest first */
  GMutex queue_lock;
  guint64 next_timestamp;
};

void gst_oru_sck_audio_src_new_audio_callback (void *dest_object);
gboolean gst_element_register_orusckaudiosrc (GstPlugin * plugin);

G_END_DECLS

#endif
