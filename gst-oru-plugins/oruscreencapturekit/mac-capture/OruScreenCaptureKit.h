/* ScreenCaptureKit capture glue: chooses what is captured, configures the capture
 * stream, copies every frame into a GStreamer-ready layout, maps its colour tags and
 * interleaves planar audio, then hands each frame or chunk to the owning element. */
#ifndef ORU_SCREEN_CAPTURE_KIT_H
#define ORU_SCREEN_CAPTURE_KIT_H

#include <glib.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct screen_capture screen_capture;

typedef struct cVideoSegment {
  guint8 *data;
  guint64 width;
  guint64 height;
  guint64 size;
  guint32 pixel_format;
  gint32 matrix;
  gint32 transfer;
  gint32 primaries;
} cVideoSegment;

typedef struct cAudioSegment {
  guint8 *data; /* borrowed: valid only during the callback */
  guint32 frames;
  guint32 channels;
  guint32 rate;
  guint64 size;
} cAudioSegment;

typedef struct cScreenDetails {
  gint32 index;
  guint32 display_id;
  gchar *name;
  gint32 width;
  gint32 height;
  gboolean hdr;
} cScreenDetails;

typedef struct cVideoStreamSettings {
  gint32 framerate_num;
  gint32 framerate_den;
  guint8 show_cursor;
  gint32 color_space; /* 0 sRGB, 1 Display P3 PQ, 2 Display P3 HLG */
  guint32 pixel_format;
} cVideoStreamSettings;

typedef void (*OruSCKNewDataCallback) (void *dest_object);

typedef struct cCaptureConnection {
  cAudioSegment **audio_segment;
  cVideoSegment **video_segment;
  OruSCKNewDataCallback callback;
  void *dest_object;
} cCaptureConnection;

screen_capture *OruSCKInitializeScreenCaptureKit (void);
gboolean OruSCKSetupFilterConfig (screen_capture *sc, int target_kind, const char *target);
gboolean OruSCKInitializeVideoStream (screen_capture *sc, cVideoStreamSettings settings);
gboolean OruSCKInitializeAudioStream (screen_capture *sc);
gboolean OruSCKConnectToAPI (screen_capture *sc, cCaptureConnection connection);
gboolean OruSCKUpdateAudioSettings (screen_capture *sc, guint64 rate_and_channels, gboolean interleaved);
gboolean OruSCKStartCapture (screen_capture *sc);
gboolean OruSCKPauseCapture (screen_capture *sc);
gboolean OruSCKDestroyCapture (screen_capture *sc);
cVideoSegment *OruSCKCreateVideoSegmentCopy (const cVideoSegment *segment);
cAudioSegment *OruSCKCreateAudioSegmentCopy (const cAudioSegment *segment);
void OruSCKFreeVideoSegment (cVideoSegment *segment);
void OruSCKFreeAudioSegment (cAudioSegment *segment);

guint32 GetDisplayIdFromDeviceIndex (guint index);
int GetScreenDetails (GSList **list);
void OruSCKFreeScreenDetails (cScreenDetails *details);

/* Every wait of the glue lasts at most this long (5 s). */
guint64 OruSCKWaitTimeoutNs (void);
/* Shortens the waits; compiled in for the tests (0 restores the default). */
void OruSCKSetWaitTimeoutNsForTesting (guint64 ns);

#ifdef __cplusplus
}
#endif

#endif
