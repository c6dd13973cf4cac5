/*
 * Pushes captured pictures of one window or display as timed video buffers. Each start builds a
 * new capture object from the stored properties; the capture side then calls
 * gst_oru_sck_video_src_new_video_callback, which queues frame copies under frame_lock and wakes
 * create. create sets caps when the size changes, copies the pixels out and keeps the last frame
 * to repeat it while nothing newer arrives. The flushing flag, set by unlock and cleared by
 * unlock_stop, ends the wait and blocks new frames. The object lock guards the target and the
 * frame rate.
 */
#include "gstorusckvideosrc.h"

#include <gst/video/video.h>
#include <oru/gst_common.h>
#include <stdio.h>
#include <stdlib.h>

#include "gstorusckdeviceprovider.h"

/* Not static, so other source files can refer to the same category with GST_DEBUG_CATEGORY_EXTERN. */
GST_DEBUG_CATEGORY (gst_orusckvideosrc_debug);
#define GST_CAT_DEFAULT gst_orusckvideosrc_debug

/* At most this many captured frames wait for create (the capture queue's
 * depth). */
#define ORU_SCK_MAX_QUEUED_FRAMES 8

enum
{
  PROP_0,
  PROP_CAPTURED_WINDOW_NAME,
  PROP_CAPTURED_WINDOW_ID,
  PROP_CAPTURED_DISPLAY_ID,
  PROP_CAPTURED_DISPLAY_IDX,
  PROP_SHOW_CURSOR,
  PROP_FRAMERATE,
  PROP_COLORSPACE,
  PROP_PIXEL_FORMAT,
};

/* These values are stored in target_kind and passed unchanged as the kind argument of
   OruSCKSetupFilterConfig, so they must agree with what that function expects. */
#define TARGET_WINDOW_NAME 3
#define TARGET_WINDOW_ID 4
#define TARGET_DISPLAY 5

/* The same codes serve as enum property values, as the capture setting and as the format tag on
   each frame. A new one also needs an entry in the enum table, in format_of and in SRC_CAPS. */
#define FOURCC_BGRA ORU_SCK_FOURCC ('B', 'G', 'R', 'A')
#define FOURCC_420F ORU_SCK_FOURCC ('4', '2', '0', 'f')
#define FOURCC_422F ORU_SCK_FOURCC ('4', '2', '2', 'f')
#define FOURCC_444F ORU_SCK_FOURCC ('4', '4', '4', 'f')
#define FOURCC_XF20 ORU_SCK_FOURCC ('x', 'f', '2', '0')
#define FOURCC_XF22 ORU_SCK_FOURCC ('x', 'f', '2', '2')
#define FOURCC_XF44 ORU_SCK_FOURCC ('x', 'f', '4', '4')

/* Has to list every format name that format_of can return, since the caps sent downstream are
   built from those names. */
#define SRC_CAPS                                                                                 \
  "video/x-raw, format = (string) { BGRA, NV12, NV16, NV24, I420_10LE, I422_10LE, Y444_10LE }, " \
  "width = (int) [ 1, max ], height = (int) [ 1, max ], framerate = (fraction) [ 0, max ]; "

static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE ("src",
    GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS (SRC_CAPS));

GType
gst_oru_sck_video_src_color_space_get_type (void)
{
  /* Holds 0 until the type is registered. The value table below is static because GObject keeps
     pointing at it after registration. */
  static gsize type = 0;
  static const GEnumValue values[] = {
    { 0, "The standard Red Green Blue (sRGB) color space.", "srgb" },
    { 1,
        "DCI P3 primaries, a D65 white point, and the Perceptual Quantizer (PQ) transfer function. "
        "ITU R-REC-BT.2100",
        "p3-pq" },
    { 2,
        "DCI P3 primaries, a D65 white point, and the Hybrid Log-Gamma (HLG) transfer function. "
        "ITU R-REC-BT.2100",
        "p3-hlg" },
    { 0, NULL, NULL },
  };
  if (g_once_init_enter (&type)) {
    GType t = g_enum_register_static ("GstOruSckVideoSrcColorSpace", values);
    g_once_init_leave (&type, t);
  }
  return (GType) type;
}

/* The table starts with zero values and is filled inside the once block, before registration, so
   no thread can see the type with unfinished values. */
GType
gst_oru_sck_video_src_pixel_format_get_type (void)
{
  static gsize type = 0;
  static GEnumValue values[] = {
    { 0, "BGRA 32 bits", "bgra" },
    { 0, "4:2:0, 8 bits", "420" },
    { 0, "4:2:2, 8 bits", "422" },
    { 0, "4:4:4, 8 bits", "444" },
    { 0, "4:2:0, 10 bits", "420-10" },
    { 0, "4:2:2, 10 bits", "422-10" },
    { 0, "4:4:4, 10 bits", "444-10" },
    { 0, NULL, NULL },
  };
  if (g_once_init_enter (&type)) {
    /* FourCC values built at run time: multi-character literals are
     * implementation-defined. */
    values[0].value = (gint) FOURCC_BGRA;
    values[1].value = (gint) FOURCC_420F;
    values[2].value = (gint) FOURCC_422F;
    values[3].value = (gint) FOURCC_444F;
    values[4].value = (gint) FOURCC_XF20;
    values[5].value = (gint) FOURCC_XF22;
    values[6].value = (gint) FOURCC_XF44;
    GType t = g_enum_register_static ("GstOruSckVideoSrcPixelFormat", values);
    g_once_init_leave (&type, t);
  }
  return (GType) type;
}

/* Guarded so that plugin_init and class_init can both call it in either order; the first call
   registers the category. */
void
gst_oru_sck_video_src_debug_init (void)
{
  static gsize done = 0;
  if (g_once_init_enter (&done)) {
    GST_DEBUG_CATEGORY_INIT (gst_orusckvideosrc_debug, "orusckvideosrc", 0,
        "ORU ScreenCaptureKit video source");
    g_once_init_leave (&done, 1);
  }
}

G_DEFINE_TYPE (GstOruSckVideoSrc, gst_oru_sck_video_src, GST_TYPE_PUSH_SRC);

static void gst_oru_sck_video_src_set_property (GObject *object, guint prop_id,
    const GValue *value, GParamSpec *pspec);
static void gst_oru_sck_video_src_get_property (GObject *object, guint prop_id,
    GValue *value, GParamSpec *pspec);
static void gst_oru_sck_video_src_finalize (GObject *object);
static gboolean gst_oru_sck_video_src_start (GstBaseSrc *bsrc);
static gboolean gst_oru_sck_video_src_stop (GstBaseSrc *bsrc);
static gboolean gst_oru_sck_video_src_unlock (GstBaseSrc *bsrc);
static gboolean gst_oru_sck_video_src_unlock_stop (GstBaseSrc *bsrc);
static gboolean gst_oru_sck_video_src_is_seekable (GstBaseSrc *bsrc);
static GstFlowReturn gst_oru_sck_video_src_create (GstPushSrc *psrc,
    GstBuffer **buf);

static void
gst_oru_sck_video_src_class_init (GstOruSckVideoSrcClass *klass)
{
  GObjectClass *gobject_class = G_OBJECT_CLASS (klass);
  GstElementClass *element_class = GST_ELEMENT_CLASS (klass);
  GstBaseSrcClass *base_class = GST_BASE_SRC_CLASS (klass);
  GstPushSrcClass *push_class = GST_PUSH_SRC_CLASS (klass);

  gst_oru_sck_video_src_debug_init ();

  gobject_class->set_property = gst_oru_sck_video_src_set_property;
  gobject_class->get_property = gst_oru_sck_video_src_get_property;
  gobject_class->finalize = gst_oru_sck_video_src_finalize;

  g_object_class_install_property (gobject_class, PROP_CAPTURED_WINDOW_NAME,
      g_param_spec_string ("captured-window-name", "Captured Window Name",
          "The name of the window to capture", NULL,
          G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
  g_object_class_install_property (gobject_class, PROP_CAPTURED_WINDOW_ID,
      g_param_spec_string ("captured-window-id", "Captured Window ID",
          "The ID of the window to capture", NULL,
          G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
  g_object_class_install_property (gobject_class, PROP_CAPTURED_DISPLAY_ID,
      g_param_spec_string ("captured-display-id", "Captured Display ID",
          "The ID of the display to capture", NULL,
          G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
  g_object_class_install_property (gobject_class, PROP_CAPTURED_DISPLAY_IDX,
      g_param_spec_string ("captured-display-idx", "Captured Display Index",
          "The zero-based index of the display to capture", NULL,
          G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
  g_object_class_install_property (gobject_class, PROP_SHOW_CURSOR,
      g_param_spec_boolean ("show-cursor", "Show Cursor", "Capture the cursor",
          TRUE, G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
  /* The range admits 0/1, but set_property refuses a zero numerator because create divides by it. */
  g_object_class_install_property (gobject_class, PROP_FRAMERATE,
      gst_param_spec_fraction ("framerate", "Framerate", "Recording framerate",
          0, G_MAXINT, G_MAXINT, 1, 30, 1,
          G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
  g_object_class_install_property (gobject_class, PROP_COLORSPACE,
      g_param_spec_enum ("colorspace", "Color Space", "The color profile",
          gst_oru_sck_video_src_color_space_get_type (), 0,
          G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
  /* GObject requires the default to be a member of the enum; the type function called in this
     argument list has filled the table by then. */
  g_object_class_install_property (gobject_class, PROP_PIXEL_FORMAT,
      g_param_spec_enum ("pixel-format", "Pixel format",
          "The pixel format used for capture",
          gst_oru_sck_video_src_pixel_format_get_type (), (gint) FOURCC_420F,
          G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));

  gst_element_class_set_static_metadata (element_class,
      "ORU ScreenCaptureKit Video Source", "Source/Video",
      "Gets video from display and applications using Screen Capture Kit API on macOS >=12.3",
      "qarn");
  gst_element_class_add_static_pad_template (element_class, &src_template);

  base_class->start = GST_DEBUG_FUNCPTR (gst_oru_sck_video_src_start);
  base_class->stop = GST_DEBUG_FUNCPTR (gst_oru_sck_video_src_stop);
  base_class->unlock = GST_DEBUG_FUNCPTR (gst_oru_sck_video_src_unlock);
  base_class->unlock_stop
      = GST_DEBUG_FUNCPTR (gst_oru_sck_video_src_unlock_stop);
  base_class->get_times = GST_DEBUG_FUNCPTR (gst_oru_get_times);
  base_class->is_seekable
      = GST_DEBUG_FUNCPTR (gst_oru_sck_video_src_is_seekable);
  /* Caps come only from create, once the first frame's size is known. */
  base_class->negotiate = NULL;
  push_class->create = GST_DEBUG_FUNCPTR (gst_oru_sck_video_src_create);

  gst_type_mark_as_plugin_api (gst_oru_sck_video_src_color_space_get_type (),
      0);
  gst_type_mark_as_plugin_api (gst_oru_sck_video_src_pixel_format_get_type (),
      0);
}

/* Repeats the defaults declared in class_init, as those are not construct properties and GObject
   does not apply them itself. No capture object is made here: start does that, so properties set
   earlier are only stored. */
static void
gst_oru_sck_video_src_init (GstOruSckVideoSrc *self)
{
  g_queue_init (&self->frames);
  g_cond_init (&self->frame_cond);
  g_mutex_init (&self->frame_lock);
  self->show_cursor = TRUE;
  self->target_kind = TARGET_DISPLAY;
  /* -1 means that no display index was given; get_property uses it to tell a display chosen by ID
     from one chosen by index. */
  self->display_index = -1;
  self->fps_n = 30;
  self->fps_d = 1;
  self->color_space = 0;
  self->pixel_format = FOURCC_420F;
  gst_base_src_set_live (GST_BASE_SRC (self), TRUE);
  gst_base_src_set_format (GST_BASE_SRC (self), GST_FORMAT_TIME);
}

static void
free_frame (gpointer frame)
{
  OruSCKFreeVideoSegment ((cVideoSegment *) frame);
}

/* Under the frame lock. */
static void
clear_frames_locked (GstOruSckVideoSrc *self)
{
  /* A held frame has already been popped, so it is never in the queue too and each frame is freed
     once. */
  g_queue_clear_full (&self->frames, free_frame);
  g_queue_init (&self->frames);
  OruSCKFreeVideoSegment (self->held_frame);
  self->held_frame = NULL;
}

static void
gst_oru_sck_video_src_finalize (GObject *object)
{
  GstOruSckVideoSrc *self = GST_ORU_SCK_VIDEO_SRC (object);

  /* The capture holds self and the address of current_segment, so it is destroyed before the
     frames, the mutex and the condition that the callback uses. */
  if (self->capture) {
    OruSCKDestroyCapture (self->capture);
    self->capture = NULL;
  }
  g_free (self->target);
  self->target = NULL;
  ORU_SCK_LOCK (&self->frame_lock);
  clear_frames_locked (self);
  ORU_SCK_UNLOCK (&self->frame_lock);
  g_mutex_clear (&self->frame_lock);
  g_cond_clear (&self->frame_cond);

  G_OBJECT_CLASS (gst_oru_sck_video_src_parent_class)->finalize (object);
}

/* Replaces text, kind and index under one lock, so start cannot pair the text of one property with
   the kind of another. A NULL text leaves no target, which makes start fail. */
static void
set_target (GstOruSckVideoSrc *self, const gchar *text, gint kind,
    gint display_index)
{
  ORU_SCK_OBJECT_LOCK (self);
  g_free (self->target);
  self->target = g_strdup (text);
  self->target_kind = kind;
  self->display_index = display_index;
  ORU_SCK_OBJECT_UNLOCK (self);
}

/* Only stores values; target, cursor, color space and pixel format reach the capture at the next
   start. The window and display properties share one target, so the last one set wins. */
static void
gst_oru_sck_video_src_set_property (GObject *object, guint prop_id,
    const GValue *value, GParamSpec *pspec)
{
  GstOruSckVideoSrc *self = GST_ORU_SCK_VIDEO_SRC (object);

  switch (prop_id) {
    case PROP_CAPTURED_WINDOW_NAME:
      /* The index is passed through unchanged because it only counts while the kind is
         TARGET_DISPLAY. */
      set_target (self, g_value_get_string (value), TARGET_WINDOW_NAME,
          self->display_index);
      break;
    case PROP_CAPTURED_WINDOW_ID: {
      const gchar *text = g_value_get_string (value);
      /* A refused ID leaves the earlier target in place. */
      if (g_strcmp0 (text, "0") == 0) {
        GST_ERROR_OBJECT (self, "Invalid Window id (0)");
        break;
      }
      set_target (self, text, TARGET_WINDOW_ID, self->display_index);
      break;
    }
    case PROP_CAPTURED_DISPLAY_ID:
      /* The -1 records that this display was named by its ID, so captured-display-id reads back
         and captured-display-idx gives NULL. */
      set_target (self, g_value_get_string (value), TARGET_DISPLAY, -1);
      break;
    case PROP_CAPTURED_DISPLAY_IDX: {
      const gchar *text = g_value_get_string (value);
      /* Text without a leading number, and NULL, both parse as 0. A negative one such as "-1"
         becomes a huge unsigned value, fails the G_MAXUINT test and ends in the error below. */
      guint64 index = text ? (guint64) g_ascii_strtoll (text, NULL, 10) : 0;
      guint32 display_id = index <= G_MAXUINT
          ? GetDisplayIdFromDeviceIndex ((guint) index)
          : 0;
      if (display_id == 0) {
        GST_ERROR_OBJECT (self, "Invalid device index: %s. No matching device.",
            text ? text : "(null)");
        break;
      }
      GST_LOG_OBJECT (self, "Converted display index %llu to display ID %zu",
          (unsigned long long) index, (size_t) display_id);
      /* The index is resolved once, now, and the target holds the display ID as text. If index 1
         maps to ID 5, target is "5" and display_index is 1, so captured-display-idx reads back
         "1". */
      gchar *id_text = g_strdup_printf ("%zu", (size_t) display_id);
      set_target (self, id_text, TARGET_DISPLAY, (gint) index);
      g_free (id_text);
      break;
    }
    case PROP_SHOW_CURSOR:
      self->show_cursor = g_value_get_boolean (value);
      break;
    case PROP_FRAMERATE: {
      gint n = gst_value_get_fraction_numerator (value);
      gint d = gst_value_get_fraction_denominator (value);
      /* The numerator is the divisor of the buffer duration in create, so 0 is refused and the
         previous rate stays. */
      if (n == 0) {
        GST_WARNING_OBJECT (self, "Invalid framerate 0/%d, keeping %d/%d", d,
            self->fps_n, self->fps_d);
        break;
      }
      /* Both halves change under the lock; otherwise create could combine a new numerator with an
         old denominator. */
      ORU_SCK_OBJECT_LOCK (self);
      self->fps_n = n;
      self->fps_d = d;
      ORU_SCK_OBJECT_UNLOCK (self);
      break;
    }
    case PROP_COLORSPACE:
      self->color_space = g_value_get_enum (value);
      break;
    case PROP_PIXEL_FORMAT:
      self->pixel_format = (guint32) g_value_get_enum (value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID (object, prop_id, pspec);
      break;
  }
}

/* The window and display properties answer with a value only if they describe the current target,
   and with NULL otherwise. */
static void
gst_oru_sck_video_src_get_property (GObject *object, guint prop_id,
    GValue *value, GParamSpec *pspec)
{
  GstOruSckVideoSrc *self = GST_ORU_SCK_VIDEO_SRC (object);

  switch (prop_id) {
    case PROP_CAPTURED_WINDOW_NAME:
      ORU_SCK_OBJECT_LOCK (self);
      g_value_set_string (value,
          self->target_kind == TARGET_WINDOW_NAME ? self->target : NULL);
      ORU_SCK_OBJECT_UNLOCK (self);
      break;
    case PROP_CAPTURED_WINDOW_ID:
      ORU_SCK_OBJECT_LOCK (self);
      g_value_set_string (value,
          self->target_kind == TARGET_WINDOW_ID ? self->target : NULL);
      ORU_SCK_OBJECT_UNLOCK (self);
      break;
    case PROP_CAPTURED_DISPLAY_ID:
      ORU_SCK_OBJECT_LOCK (self);
      g_value_set_string (value,
          (self->target_kind == TARGET_DISPLAY && self->display_index == -1)
              ? self->target
              : NULL);
      ORU_SCK_OBJECT_UNLOCK (self);
      break;
    case PROP_CAPTURED_DISPLAY_IDX:
      ORU_SCK_OBJECT_LOCK (self);
      /* g_value_take_string hands the newly allocated text to the value, which frees it later. */
      if (self->target_kind == TARGET_DISPLAY && self->display_index >= 0)
        g_value_take_string (value,
            g_strdup_printf ("%d", self->display_index));
      else
        g_value_set_string (value, NULL);
      ORU_SCK_OBJECT_UNLOCK (self);
      break;
    case PROP_SHOW_CURSOR:
      g_value_set_boolean (value, self->show_cursor);
      break;
    case PROP_FRAMERATE:
      ORU_SCK_OBJECT_LOCK (self);
      gst_value_set_fraction (value, self->fps_n, self->fps_d);
      ORU_SCK_OBJECT_UNLOCK (self);
      break;
    case PROP_COLORSPACE:
      g_value_set_enum (value, self->color_space);
      break;
    case PROP_PIXEL_FORMAT:
      g_value_set_enum (value, (gint) self->pixel_format);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID (object, prop_id, pspec);
      break;
  }
}

/* Called by the capture side when current_segment holds a new frame. The copy is owned by the
   queue until create takes it or it is dropped. */
void
gst_oru_sck_video_src_new_video_callback (void *dest_object)
{
  GstOruSckVideoSrc *self = GST_ORU_SCK_VIDEO_SRC (dest_object);

  ORU_SCK_LOCK (&self->frame_lock);
  /* stop leaves the flag set, so frames that still arrive afterwards do not pile up. */
  if (self->flushing) {
    ORU_SCK_UNLOCK (&self->frame_lock);
    GST_LOG_OBJECT (self, "Dropping incoming frame while flushing");
    return;
  }
  /* When eight frames wait, the ninth pushes out the oldest, which keeps memory and delay bounded
     if downstream is slow. */
  if (g_queue_get_length (&self->frames) >= ORU_SCK_MAX_QUEUED_FRAMES) {
    OruSCKFreeVideoSegment ((cVideoSegment *) g_queue_pop_head (&self->frames));
    GST_LOG_OBJECT (self, "Dropping oldest frame, queue full");
  }
  g_queue_push_tail (&self->frames,
      OruSCKCreateVideoSegmentCopy (self->current_segment));
  /* Sent under the lock that create holds while testing the queue, so the wakeup cannot fall
     between its test and its sleep. One signal is enough, since create is the only waiter. */
  g_cond_signal (&self->frame_cond);
  ORU_SCK_UNLOCK (&self->frame_lock);
}

/* Turns the stored properties into stream settings and then registers the callback. start calls it
   once per new capture object, so a property changed later does not alter the running stream's
   settings. */
static gboolean
gst_oru_sck_video_src_connect_to_capture_api (GstOruSckVideoSrc *self)
{
  cVideoStreamSettings settings;
  cCaptureConnection connection;

  ORU_SCK_OBJECT_LOCK (self);
  settings.framerate_num = self->fps_n;
  settings.framerate_den = self->fps_d;
  ORU_SCK_OBJECT_UNLOCK (self);
  settings.show_cursor = self->show_cursor ? 1 : 0;
  settings.color_space = self->color_space;
  settings.pixel_format = self->pixel_format;

  if (!OruSCKInitializeVideoStream (self->capture, settings)) {
    GST_ERROR_OBJECT (self,
        "Could not initialize a basic ScreenCaptureKit stream");
    return FALSE;
  }
  connection.audio_segment = NULL;
  /* Passes the address of the field, so the callback can read the segment it points at when
     called. */
  connection.video_segment = &self->current_segment;
  connection.callback = gst_oru_sck_video_src_new_video_callback;
  connection.dest_object = self;
  if (!OruSCKConnectToAPI (self->capture, connection)) {
    GST_ERROR_OBJECT (self,
        "Could not Connect Gstreamer pipeline to ScreenCaptureKit module");
    return FALSE;
  }
  return TRUE;
}

static gboolean
gst_oru_sck_video_src_start (GstBaseSrc *bsrc)
{
  GstOruSckVideoSrc *self = GST_ORU_SCK_VIDEO_SRC (bsrc);
  gchar *target;
  gint kind;

  /* The last stop left flushing set; while it stays set, create returns GST_FLOW_FLUSHING and the
     callback drops its frames. This also frees frames left from the earlier run. */
  gst_oru_sck_video_src_unlock_stop (bsrc);

  /* Works on a private copy, so the glue calls below run without the object lock and a property
     set meanwhile cannot free the text. */
  ORU_SCK_OBJECT_LOCK (self);
  target = g_strdup (self->target);
  kind = self->target_kind;
  ORU_SCK_OBJECT_UNLOCK (self);

  if (!target) {
    GST_ERROR_OBJECT (self,
        "Invalid configuration. No valid capture input found.");
    GST_ELEMENT_ERROR (self, RESOURCE, NOT_FOUND,
        ("Invalid screen capture device index"), (NULL));
    return FALSE;
  }

  /* stop only pauses the old capture, so it is destroyed here and rebuilt with the present
     properties. The segment pointer is reset as it came from that object. */
  if (self->capture) {
    OruSCKDestroyCapture (self->capture);
    self->capture = NULL;
    self->current_segment = NULL;
  }
  /* A restarted stream sends at once: its timestamps run from 0 again. */
  self->next_timestamp = 0;
  /* With 0x0 on record, the first frame of the new run counts as a size change. */
  self->last_width = 0;
  self->last_height = 0;

  self->capture = OruSCKInitializeScreenCaptureKit ();
  if (!self->capture) {
    GST_ERROR_OBJECT (self, "Could not initialize ScreenCaptureKit");
    g_free (target);
    return FALSE;
  }
  /* If this or a later step fails, the capture object stays in self->capture; the next start or
     finalize destroys it. */
  if (!OruSCKSetupFilterConfig (self->capture, kind, target)) {
    GST_ERROR_OBJECT (self, "Could not set the app filter");
    g_free (target);
    return FALSE;
  }
  g_free (target);
  if (!gst_oru_sck_video_src_connect_to_capture_api (self)) {
    GST_ERROR_OBJECT (self, "Could not connect to the ScreenCaptureKit module");
    return FALSE;
  }
  /* Comes last, once the filter, the settings and the callback are in place. */
  if (!OruSCKStartCapture (self->capture)) {
    GST_ERROR_OBJECT (self, "Could not start the video capture");
    return FALSE;
  }
  return TRUE;
}

/* Sets flushing before pausing, so a waiting create returns and late frames are dropped. The
   capture object is kept until the next start or finalize. */
static gboolean
gst_oru_sck_video_src_stop (GstBaseSrc *bsrc)
{
  GstOruSckVideoSrc *self = GST_ORU_SCK_VIDEO_SRC (bsrc);

  gst_oru_sck_video_src_unlock (bsrc);
  if (!OruSCKPauseCapture (self->capture)) {
    GST_ERROR_OBJECT (self, "Could not pause video capture");
    return FALSE;
  }
  return TRUE;
}

/* The base class calls this to get the streaming thread out of create. The flag is changed under
   frame_lock; otherwise create could see it unset, miss the signal and sleep on. */
static gboolean
gst_oru_sck_video_src_unlock (GstBaseSrc *bsrc)
{
  GstOruSckVideoSrc *self = GST_ORU_SCK_VIDEO_SRC (bsrc);

  ORU_SCK_LOCK (&self->frame_lock);
  self->flushing = 1;
  g_cond_signal (&self->frame_cond);
  ORU_SCK_UNLOCK (&self->frame_lock);
  return TRUE;
}

/* Also drops the held frame, so after a flush create waits for a new picture instead of repeating
   one from before it. */
static gboolean
gst_oru_sck_video_src_unlock_stop (GstBaseSrc *bsrc)
{
  GstOruSckVideoSrc *self = GST_ORU_SCK_VIDEO_SRC (bsrc);

  ORU_SCK_LOCK (&self->frame_lock);
  self->flushing = 0;
  clear_frames_locked (self);
  ORU_SCK_UNLOCK (&self->frame_lock);
  return TRUE;
}

static gboolean
gst_oru_sck_video_src_is_seekable (GstBaseSrc *bsrc)
{
  (void) bsrc;
  return FALSE;
}

/* Maps a frame's format code to the GStreamer format name for the caps. FOURCC_BGRA has no case of
   its own and, like any unlisted code, gets BGRA from the default. */
static const gchar *
format_of (guint32 fourcc)
{
  switch (fourcc) {
    case FOURCC_420F:
      return "NV12";
    case FOURCC_422F:
      return "NV16";
    case FOURCC_444F:
      return "NV24";
    case FOURCC_XF20:
      return "I420_10LE";
    case FOURCC_XF22:
      return "I422_10LE";
    case FOURCC_XF44:
      return "Y444_10LE";
    default:
      return "BGRA";
  }
}

static gboolean
gst_oru_sck_video_src_update_caps (GstOruSckVideoSrc *self, GstCaps *caps)
{
  GST_INFO_OBJECT (self, "Updating caps: %" GST_PTR_FORMAT, caps);
  return gst_base_src_set_caps (GST_BASE_SRC (self), caps);
}

/* Runs in create before the buffer is returned, so new caps travel downstream ahead of the first
   buffer they describe. */
static void
gst_oru_sck_video_src_new_frame_update_caps (GstOruSckVideoSrc *self,
    const cVideoSegment *frame)
{
  GstCaps *current = gst_pad_get_current_caps (GST_BASE_SRC_PAD (self));
  gboolean changed = (gint64) frame->width != self->last_width
      || (gint64) frame->height != self->last_height;
  /* Without caps on the pad, any frame sets them. Later only a changed size does, and only from a
     width of 4: going from 1920x1080 to 2560x1440 sends caps, a 2x2 frame does not. */
  gboolean needed = current == NULL || (frame->width >= 4 && changed);
  gint fps_n, fps_d;

  if (current)
    gst_caps_unref (current);
  if (!needed)
    return;

  GST_LOG_OBJECT (self,
      "Changing Resolution : (%" G_GINT64_FORMAT "x%" G_GINT64_FORMAT
      ") -> (%" G_GINT64_FORMAT "x%" G_GINT64_FORMAT ").",
      self->last_width, self->last_height, (gint64) frame->width,
      (gint64) frame->height);
  /* Recorded before the caps are sent; create compares the frame with these fields to choose
     between copying pixels and sending zeros. */
  self->last_width = (gint64) frame->width;
  self->last_height = (gint64) frame->height;

  ORU_SCK_OBJECT_LOCK (self);
  fps_n = self->fps_n;
  fps_d = self->fps_d;
  ORU_SCK_OBJECT_UNLOCK (self);

  /* GStreamer reads this text as range:matrix:transfer:primaries. The range is fixed at 1 and the
     rest comes from the frame, so matrix 3, transfer 5 and primaries 1 give "1:3:5:1". */
  gchar *colorimetry = g_strdup_printf ("%d:%d:%d:%d", 1, frame->matrix,
      frame->transfer, frame->primaries);
  GstCaps *caps = gst_caps_new_simple ("video/x-raw", "format", G_TYPE_STRING,
      format_of (frame->pixel_format), "framerate", GST_TYPE_FRACTION, fps_n,
      fps_d, "width", G_TYPE_INT, (gint) frame->width, "height", G_TYPE_INT,
      (gint) frame->height, "colorimetry", G_TYPE_STRING, colorimetry, NULL);
  g_free (colorimetry);
  if (!gst_oru_sck_video_src_update_caps (self, caps))
    GST_ERROR_OBJECT (self, "Couldn't update capabilities");
  gst_caps_unref (caps);
}

/* Waits only until a first frame exists; after that it returns the next queued frame or repeats
   the held one. */
static GstFlowReturn
gst_oru_sck_video_src_create (GstPushSrc *psrc, GstBuffer **buf)
{
  GstOruSckVideoSrc *self = GST_ORU_SCK_VIDEO_SRC (psrc);
  cVideoSegment *frame;
  cVideoSegment *to_free = NULL;
  cVideoSegment *stale;
  GstBuffer *out;
  gint fps_n, fps_d;
  guint64 duration;

  ORU_SCK_LOCK (&self->frame_lock);
  /* Tested in a loop, as a wait may end without a signal. A held frame is enough to go on, which
     is what makes repeats possible. */
  while (g_queue_is_empty (&self->frames) && self->held_frame == NULL
      && !self->flushing)
    ORU_SCK_WAIT (&self->frame_cond, &self->frame_lock);
  /* Flushing wins over queued frames, which stay where they are until unlock_stop frees them. */
  if (self->flushing) {
    ORU_SCK_UNLOCK (&self->frame_lock);
    GST_LOG_OBJECT (self, "Flushing");
    return GST_FLOW_FLUSHING;
  }
  stale = NULL;
  /* With only A queued, A is sent and held, then sent again while nothing arrives. Once B and C
     are queued, B is sent, A is freed as stale and B is freed after copying, as C still waits; C
     is then held in turn. */
  if (!g_queue_is_empty (&self->frames)) {
    frame = (cVideoSegment *) g_queue_pop_head (&self->frames);
    stale = self->held_frame; /* a repeat frame goes once a newer one arrives */
    self->held_frame = NULL;
    if (g_queue_is_empty (&self->frames))
      self->held_frame = frame; /* the only frame stays, to be repeated */
    else
      to_free = frame;
  } else {
    frame = self->held_frame;
  }
  /* The pixels are copied without the lock so the callback is not held up. The frame stays valid
     meanwhile, since the callback frees only frames that are in the queue. */
  ORU_SCK_UNLOCK (&self->frame_lock);
  OruSCKFreeVideoSegment (stale);

  gst_oru_sck_video_src_new_frame_update_caps (self, frame);

  if ((gint64) frame->width == self->last_width
      && (gint64) frame->height == self->last_height) {
    out = gst_buffer_new_allocate (NULL, frame->size, NULL);
    if (frame->size)
      gst_buffer_fill (out, 0, frame->data, frame->size);
  } else {
    /* Reached when the size changed but the caps were kept, which means a width below 4: a 2x2
       frame gives 2 * 2 * 4 = 16 zero bytes. Storing the size makes the next normal frame count as
       changed, so caps are sent again. */
    gsize size = (gsize) frame->width * (gsize) frame->height * 4;
    self->last_width = (gint64) frame->width;
    self->last_height = (gint64) frame->height;
    out = gst_buffer_new_allocate (NULL, size, NULL);
    gst_buffer_memset (out, 0, 0, size);
  }
  /* Must wait until the pixels have been copied. A held frame is not freed here, because to_free
     is set only when another frame is still queued. */
  if (to_free)
    OruSCKFreeVideoSegment (to_free);

  ORU_SCK_OBJECT_LOCK (self);
  fps_n = self->fps_n;
  fps_d = self->fps_d;
  ORU_SCK_OBJECT_UNLOCK (self);
  /* One frame period, rounded down: 30/1 gives 33333333 ns and 30000/1001 gives 33366666 ns.
     Multiplying by the denominator and dividing by the numerator inverts the rate. */
  duration = gst_util_uint64_scale_int (GST_SECOND, fps_d, fps_n);
  GST_BUFFER_PTS (out) = self->next_timestamp;
  GST_BUFFER_DURATION (out) = duration;
  /* Timestamps add up the durations of buffers sent, repeats included, and do not reflect when a
     picture was captured. */
  self->next_timestamp += duration;
  *buf = out;
  /* unlock_stop frees the repeat frame read above only after the base class has
   * joined this thread: the frame is handed over with that join, marked here.
   */
  ORU_TSAN_RELEASE (&self->frame_lock);
  return GST_FLOW_OK;
}

/* Registers the element and the device provider, and fails if either is refused. The element's
   GST_RANK_NONE means it is used by name or through a device, while the provider's primary rank
   lets device monitors pick it up. */
static gboolean
plugin_init (GstPlugin *plugin)
{
  gst_oru_sck_video_src_debug_init ();
  if (!gst_element_register (plugin, "orusckvideosrc", GST_RANK_NONE,
          GST_TYPE_ORU_SCK_VIDEO_SRC))
    return FALSE;
  if (!gst_device_provider_register (plugin, "orusckdeviceprovider",
          GST_RANK_PRIMARY, GST_TYPE_ORU_SCK_DEVICE_PROVIDER))
    return FALSE;
  return TRUE;
}

GST_PLUGIN_DEFINE (GST_VERSION_MAJOR, GST_VERSION_MINOR, orusckvideo,
    "ORU ScreenCaptureKit video source and display device provider",
    plugin_init, VERSION, "Proprietary", PACKAGE, ORIGIN)
