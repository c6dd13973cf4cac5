/*
 * Pushes captured sound as timed buffers, fed by a capture object that is kept for the element's
 * whole life. The capture side calls gst_oru_sck_audio_src_new_audio_callback, which copies the
 * current segment into a bounded queue; the streaming thread takes the copies out in create and
 * sends silence when the queue is empty. queue_lock guards the queue, and the object lock guards
 * target. Property values go straight to the capture object, so it is made in init, before a
 * property can be set, while start and stop only run and pause it.
 */
#include "gstorusckaudiosrc.h"

#include <oru/gst_common.h>

GST_DEBUG_CATEGORY_STATIC (gst_orusckaudiosrc_debug);
#define GST_CAT_DEFAULT gst_orusckaudiosrc_debug

/* About half a second of 1024-frame chunks; older chunks give way to newer
 * ones. */
#define ORU_SCK_MAX_QUEUED_CHUNKS 24
/* Length of the filler buffer that create returns when no chunk is queued. */
#define SILENCE_DURATION (5 * GST_MSECOND)

/* The order matters: set_property uses these values as indexes into its kinds table, and both
   accessors check the range from the first to the last name. */
enum
{
  PROP_0,
  PROP_IGNORED_APP_NAME,
  PROP_CAPTURED_APP_NAME,
  PROP_CAPTURED_APP_ID,
  PROP_CAPTURED_WINDOW_NAME,
  PROP_CAPTURED_WINDOW_ID,
};

/* The one accepted layout is interleaved stereo of 32-bit floats, so an audio frame takes 2 * 4 =
   8 bytes. The silence size in create relies on those 4 bytes per sample. */
static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE ("src",
    GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS (
        "audio/x-raw, format = (string) { F32LE }, layout = (string) { interleaved }, "
        "rate = (int) { 48000 }, channels = (int) {2}"));

G_DEFINE_TYPE (GstOruSckAudioSrc, gst_oru_sck_audio_src, GST_TYPE_PUSH_SRC);

static void gst_oru_sck_audio_src_set_property (GObject *object, guint prop_id,
    const GValue *value, GParamSpec *pspec);
static void gst_oru_sck_audio_src_get_property (GObject *object, guint prop_id,
    GValue *value, GParamSpec *pspec);
static void gst_oru_sck_audio_src_finalize (GObject *object);
static gboolean gst_oru_sck_audio_src_set_caps (GstBaseSrc *bsrc,
    GstCaps *caps);
static gboolean gst_oru_sck_audio_src_is_seekable (GstBaseSrc *bsrc);
static gboolean gst_oru_sck_audio_src_start (GstBaseSrc *bsrc);
static gboolean gst_oru_sck_audio_src_stop (GstBaseSrc *bsrc);
static GstFlowReturn gst_oru_sck_audio_src_create (GstPushSrc *psrc,
    GstBuffer **buf);

/* May be called from several entry points and threads: g_once_init_enter lets one caller register
   the category and makes the others wait. It has to run before the first log line of this
   category. */
static void
debug_init (void)
{
  static gsize done = 0;
  if (g_once_init_enter (&done)) {
    GST_DEBUG_CATEGORY_INIT (gst_orusckaudiosrc_debug, "orusckaudiosrc", 0,
        "ORU ScreenCaptureKit audio source");
    g_once_init_leave (&done, 1);
  }
}

static void
gst_oru_sck_audio_src_class_init (GstOruSckAudioSrcClass *klass)
{
  GObjectClass *gobject_class = G_OBJECT_CLASS (klass);
  GstElementClass *element_class = GST_ELEMENT_CLASS (klass);
  GstBaseSrcClass *base_class = GST_BASE_SRC_CLASS (klass);
  GstPushSrcClass *push_class = GST_PUSH_SRC_CLASS (klass);

  debug_init ();

  gobject_class->set_property = gst_oru_sck_audio_src_set_property;
  gobject_class->get_property = gst_oru_sck_audio_src_get_property;
  gobject_class->finalize = gst_oru_sck_audio_src_finalize;

  g_object_class_install_property (gobject_class, PROP_IGNORED_APP_NAME,
      g_param_spec_string ("ignored-app-name", "Ignored App",
          "Name of app we don't want to capture the audio of, defaulted to 'velmora'",
          "velmora", G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
  g_object_class_install_property (gobject_class, PROP_CAPTURED_APP_NAME,
      g_param_spec_string ("captured-app-name", "Captured App",
          "Name of single app we want to capture the audio of, empty by default",
          NULL, G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
  g_object_class_install_property (gobject_class, PROP_CAPTURED_APP_ID,
      g_param_spec_string ("captured-app-id", "Captured App Id",
          "ID of single app we want to capture the audio of, empty by default",
          NULL, G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
  g_object_class_install_property (gobject_class, PROP_CAPTURED_WINDOW_NAME,
      g_param_spec_string ("captured-window-name", "Captured Window",
          "Name of window we want to capture the parent application audio of, empty by default",
          NULL, G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
  g_object_class_install_property (gobject_class, PROP_CAPTURED_WINDOW_ID,
      g_param_spec_string ("captured-window-id", "Captured Window Id",
          "ID of window we want to capture the parent application audio of, empty by default",
          NULL, G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));

  gst_element_class_set_static_metadata (element_class,
      "ORU ScreenCaptureKit Audio Source", "Source/Audio",
      "Gets audio from display and applications using Screen Capture Kit API on MacOs >=13",
      "qarn");
  gst_element_class_add_static_pad_template (element_class, &src_template);

  base_class->set_caps = GST_DEBUG_FUNCPTR (gst_oru_sck_audio_src_set_caps);
  base_class->is_seekable
      = GST_DEBUG_FUNCPTR (gst_oru_sck_audio_src_is_seekable);
  base_class->get_times = GST_DEBUG_FUNCPTR (gst_oru_get_times);
  base_class->start = GST_DEBUG_FUNCPTR (gst_oru_sck_audio_src_start);
  base_class->stop = GST_DEBUG_FUNCPTR (gst_oru_sck_audio_src_stop);
  /* No unlock handler is installed with it, because create returns silence instead of waiting for
     a chunk. */
  push_class->create = GST_DEBUG_FUNCPTR (gst_oru_sck_audio_src_create);
}

/* Sets up the stream first and then hands over the connection. On failure the capture object stays
   in self->capture and is destroyed in finalize. */
static gboolean
gst_oru_sck_audio_src_connect_to_capture_api (GstOruSckAudioSrc *self)
{
  cCaptureConnection connection;

  if (!OruSCKInitializeAudioStream (self->capture)) {
    GST_ERROR_OBJECT (self,
        "Could not initialize a basic ScreenCaptureKit stream");
    return FALSE;
  }
  /* The capture side gets the address of the field, not its value, so the callback can read
     whichever segment the field points at by then. self must therefore outlive the connection. */
  connection.audio_segment = &self->current_segment;
  connection.video_segment = NULL;
  connection.callback = gst_oru_sck_audio_src_new_audio_callback;
  connection.dest_object = self;
  if (!OruSCKConnectToAPI (self->capture, connection)) {
    GST_ERROR_OBJECT (self,
        "Could not Connect Gstreamer pipeline to ScreenCaptureKit module");
    return FALSE;
  }
  return TRUE;
}

static void
gst_oru_sck_audio_src_init (GstOruSckAudioSrc *self)
{
  gst_audio_info_init (&self->info);
  g_queue_init (&self->chunks);
  g_mutex_init (&self->queue_lock);
  gst_base_src_set_live (GST_BASE_SRC (self), TRUE);
  gst_base_src_set_format (GST_BASE_SRC (self), GST_FORMAT_TIME);

  /* A failure here cannot be returned from an instance init, so it is only logged and the element
     still exists. Without a capture object, set_property ignores values. */
  self->capture = OruSCKInitializeScreenCaptureKit ();
  if (self->capture && !gst_oru_sck_audio_src_connect_to_capture_api (self))
    GST_ERROR_OBJECT (self, "Could not connect to ScreenCaptureKit module");
}

/* Gives the typed free function the signature that g_queue_clear_full expects, instead of calling
   it through a cast function pointer. */
static void
free_chunk (gpointer chunk)
{
  OruSCKFreeAudioSegment ((cAudioSegment *) chunk);
}

static void
gst_oru_sck_audio_src_finalize (GObject *object)
{
  GstOruSckAudioSrc *self = GST_ORU_SCK_AUDIO_SRC (object);

  /* The capture goes first: it was given self and the address of current_segment, so it must be
     gone before the queue and its mutex are torn down. */
  if (self->capture) {
    OruSCKDestroyCapture (self->capture);
    self->capture = NULL;
  }
  g_free (self->target);
  self->target = NULL;
  ORU_SCK_LOCK (&self->queue_lock);
  g_queue_clear_full (&self->chunks, free_chunk);
  ORU_SCK_UNLOCK (&self->queue_lock);
  g_mutex_clear (&self->queue_lock);

  G_OBJECT_CLASS (gst_oru_sck_audio_src_parent_class)->finalize (object);
}

/* Stores the text under the object lock and then passes it to the capture filter. Each set
   replaces the single target string, whichever property was used. */
static void
gst_oru_sck_audio_src_set_property (GObject *object, guint prop_id,
    const GValue *value, GParamSpec *pspec)
{
  GstOruSckAudioSrc *self = GST_ORU_SCK_AUDIO_SRC (object);
  /* Indexed by prop_id to give the kind argument of OruSCKSetupFilterConfig. Slot 0 pads for
     PROP_0; captured-window-name, for example, has prop_id 4 and so passes kind 6. A new property
     needs its entry at the matching place. */
  static const int kinds[] = { 0, 0, 1, 2, 6, 7 };
  const gchar *text;

  if (prop_id < PROP_IGNORED_APP_NAME || prop_id > PROP_CAPTURED_WINDOW_ID) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID (object, prop_id, pspec);
    return;
  }
  if (!self->capture)
    return;
  text = g_value_get_string (value);
  ORU_SCK_OBJECT_LOCK (self);
  g_free (self->target);
  self->target = g_strdup (text);
  ORU_SCK_OBJECT_UNLOCK (self);
  /* g_strdup has already turned a NULL text into a NULL target, so the stored name is cleared
     while the capture filter stays as it was. */
  if (!text) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID (object, prop_id, pspec);
    return;
  }
  /* Uses the caller's text rather than self->target, which another thread may replace now that the
     object lock is released. */
  if (!OruSCKSetupFilterConfig (self->capture, kinds[prop_id], text)) {
    if (prop_id == PROP_IGNORED_APP_NAME)
      GST_ERROR_OBJECT (self, "Could not set the ignored app");
    else
      GST_ERROR_OBJECT (self, "Could not set the captured app");
  }
}

static void
gst_oru_sck_audio_src_get_property (GObject *object, guint prop_id,
    GValue *value, GParamSpec *pspec)
{
  GstOruSckAudioSrc *self = GST_ORU_SCK_AUDIO_SRC (object);

  if (prop_id < PROP_IGNORED_APP_NAME || prop_id > PROP_CAPTURED_WINDOW_ID) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID (object, prop_id, pspec);
    return;
  }
  ORU_SCK_OBJECT_LOCK (self);
  g_value_set_string (value, self->target);
  ORU_SCK_OBJECT_UNLOCK (self);
}

/* Called by the capture side for a new segment. The copy is made before the lock and a dropped
   chunk is freed after it, so create is held up only for the queue operations themselves. */
void
gst_oru_sck_audio_src_new_audio_callback (void *dest_object)
{
  GstOruSckAudioSrc *self = GST_ORU_SCK_AUDIO_SRC (dest_object);
  cAudioSegment *copy = OruSCKCreateAudioSegmentCopy (self->current_segment);
  cAudioSegment *dropped = NULL;

  if (!copy)
    return;
  ORU_SCK_LOCK (&self->queue_lock);
  /* With 24 chunks waiting, the head is removed before the new one is added, so the queue never
     grows past the limit and latency stays bounded at the cost of the oldest sound. */
  if (g_queue_get_length (&self->chunks) >= ORU_SCK_MAX_QUEUED_CHUNKS)
    dropped = (cAudioSegment *) g_queue_pop_head (&self->chunks);
  g_queue_push_tail (&self->chunks, copy);
  ORU_SCK_UNLOCK (&self->queue_lock);
  if (dropped) {
    GST_LOG_OBJECT (self, "Dropping oldest audio chunk, queue full");
    OruSCKFreeAudioSegment (dropped);
  }
}

/* Caps that cannot be parsed are refused. If the capture side rejects the settings, that is only
   logged and the caps still stand. */
static gboolean
gst_oru_sck_audio_src_set_caps (GstBaseSrc *bsrc, GstCaps *caps)
{
  GstOruSckAudioSrc *self = GST_ORU_SCK_AUDIO_SRC (bsrc);
  GstAudioInfo info;

  if (!gst_audio_info_from_caps (&info, caps)) {
    GST_ERROR_OBJECT (self, "received invalid caps");
    return FALSE;
  }
  /* create derives the size of its silence buffers from this copy. */
  self->info = info;
  /* Rate and channel count travel in one 64-bit value, rate in the upper half: 48000 Hz stereo
     gives 0xBB80 << 32 | 2. The cast before the shift is needed, as shifting a 32-bit int by 32 is
     undefined. */
  if (!OruSCKUpdateAudioSettings (self->capture,
          ((guint64) GST_AUDIO_INFO_RATE (&info) << 32)
              | (guint64) GST_AUDIO_INFO_CHANNELS (&info),
          GST_AUDIO_INFO_LAYOUT (&info) == GST_AUDIO_LAYOUT_INTERLEAVED))
    GST_ERROR_OBJECT (self,
        "Could not update Screen Capture Kit audio settings");
  return TRUE;
}

static gboolean
gst_oru_sck_audio_src_is_seekable (GstBaseSrc *bsrc)
{
  (void) bsrc;
  return FALSE;
}

static gboolean
gst_oru_sck_audio_src_start (GstBaseSrc *bsrc)
{
  GstOruSckAudioSrc *self = GST_ORU_SCK_AUDIO_SRC (bsrc);

  /* A restarted source sends at once: timestamps run from 0 again, and chunks
   * of the earlier run are not replayed. */
  ORU_SCK_LOCK (&self->queue_lock);
  g_queue_clear_full (&self->chunks, free_chunk);
  g_queue_init (&self->chunks);
  ORU_SCK_UNLOCK (&self->queue_lock);
  self->next_timestamp = 0;

  /* Runs after the queue has been emptied; clearing it later could throw away the first chunks of
     the new run. */
  if (!OruSCKStartCapture (self->capture)) {
    GST_ERROR_OBJECT (self, "Could not start audio capture");
    return FALSE;
  }
  return TRUE;
}

/* Only pauses: the capture object, its filter and the queued chunks remain, and the next start
   empties the queue. */
static gboolean
gst_oru_sck_audio_src_stop (GstBaseSrc *bsrc)
{
  GstOruSckAudioSrc *self = GST_ORU_SCK_AUDIO_SRC (bsrc);

  if (!OruSCKPauseCapture (self->capture)) {
    GST_ERROR_OBJECT (self, "Could not pause audio capture");
    return FALSE;
  }
  return TRUE;
}

/* Returns the oldest usable chunk, or 5 ms of silence if there is none, and so never blocks. The
   caller owns the returned buffer, whose data is a copy. */
static GstFlowReturn
gst_oru_sck_audio_src_create (GstPushSrc *psrc, GstBuffer **buf)
{
  GstOruSckAudioSrc *self = GST_ORU_SCK_AUDIO_SRC (psrc);
  cAudioSegment *chunk;
  GstBuffer *out;
  guint64 duration;

  for (;;) {
    ORU_SCK_LOCK (&self->queue_lock);
    chunk = (cAudioSegment *) g_queue_pop_head (&self->chunks);
    ORU_SCK_UNLOCK (&self->queue_lock);
    /* A rate of 0 would be the divisor of the duration below, so such chunks are freed and the
       next one is tried. An empty queue also ends the loop, leaving chunk NULL. */
    if (!chunk || chunk->rate != 0)
      break;
    GST_WARNING_OBJECT (self,
        "Skipping an audio chunk with a sample rate of 0");
    OruSCKFreeAudioSegment (chunk);
  }

  if (chunk) {
    out = gst_buffer_new_allocate (NULL, chunk->size, NULL);
    if (chunk->size)
      gst_buffer_fill (out, 0, chunk->data, chunk->size);
    /* Duration follows from the frame count: 1024 frames at 48000 Hz give 21333333 ns, rounded
       down. It must be computed before the chunk is freed. */
    duration = gst_util_uint64_scale_int (chunk->frames, GST_SECOND,
        (gint) chunk->rate);
    OruSCKFreeAudioSegment (chunk);
  } else {
    /* Bytes per second times the duration: 48000 * 2 * 4 = 384000, of which 5 ms is 1920 bytes, or
       240 whole frames. Zero bytes are 0.0 in float samples. */
    gsize size
        = (gsize) gst_util_uint64_scale_int ((guint64) GST_AUDIO_INFO_RATE (
                                                 &self->info)
                * GST_AUDIO_INFO_CHANNELS (&self->info) * 4,
            SILENCE_DURATION, GST_SECOND);
    out = gst_buffer_new_allocate (NULL, size, NULL);
    gst_buffer_memset (out, 0, 0, size);
    duration = SILENCE_DURATION;
  }
  /* Timestamps are the sum of the durations sent so far, not capture times, so chunks and silence
     follow each other without gaps or overlaps. */
  GST_BUFFER_PTS (out) = self->next_timestamp;
  GST_BUFFER_DURATION (out) = duration;
  self->next_timestamp += duration;
  *buf = out;
  /* start resets the timestamp only after the base class has joined this
   * thread: the timestamp is handed over with that join, marked here. */
  ORU_TSAN_RELEASE (&self->queue_lock);
  return GST_FLOW_OK;
}

/* Registers the element for a program that calls this directly. GST_RANK_NONE keeps it out of
   automatic element selection, so it has to be created by name. */
gboolean
gst_element_register_orusckaudiosrc (GstPlugin *plugin)
{
  debug_init ();
  return gst_element_register (plugin, "orusckaudiosrc", GST_RANK_NONE,
      GST_TYPE_ORU_SCK_AUDIO_SRC);
}

/* Entry point when loaded as a plugin; here the element gets GST_RANK_PRIMARY and can be chosen
   automatically. */
static gboolean
plugin_init (GstPlugin *plugin)
{
  debug_init ();
  return gst_element_register (plugin, "orusckaudiosrc", GST_RANK_PRIMARY,
      GST_TYPE_ORU_SCK_AUDIO_SRC);
}

GST_PLUGIN_DEFINE (GST_VERSION_MAJOR, GST_VERSION_MINOR, orusckaudio,
    "ORU ScreenCaptureKit audio source", plugin_init, VERSION, "Proprietary",
    PACKAGE, ORIGIN)
