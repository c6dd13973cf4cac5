/* NDI audio receiver: finds one NDI sender by name, connects an audio-only
 * receiver to it and pushes its audio as interleaved S16LE in buffers of 2000
 * samples per channel, whatever the size of the NDI frames. */
#include "wexndiaudiosrc.h"

#include <string.h>

#include "wexndiutil.h"

/* The category is declared here but set up in plugin_init, which has to run before any code that
   logs through GST_CAT_DEFAULT. */
GST_DEBUG_CATEGORY_STATIC (gst_ndiaudiosrc_debug);
#define GST_CAT_DEFAULT gst_ndiaudiosrc_debug

enum
{
  PROP_0,
  PROP_NDI_NAME,
  PROP_RECEIVER_NDI_NAME,
  PROP_CONNECT_TIMEOUT,
  PROP_TIMEOUT,
  PROP_TIMESTAMP_MODE
};

/* Both timeouts are in milliseconds and are read only by start, so a new value set during a run
   first matters at the next start. */
#define DEFAULT_CONNECT_TIMEOUT 3000
#define DEFAULT_TIMEOUT 5000
#define DEFAULT_TIMESTAMP_MODE WEX_NDI_TIMESTAMP_TIMECODE
/* This counts samples per channel, so the size in bytes depends on the channel count: 4000 for
   mono and 8000 for stereo in S16. */
#define SAMPLES_PER_BUFFER 2000
/* Starting size of the accumulation in bytes, enough for 5000 stereo samples of S16; make_room
   enlarges it when a frame does not fit. */
#define INITIAL_ACCUMULATION 20000

static GstStaticPadTemplate src_template
    = GST_STATIC_PAD_TEMPLATE ("src", GST_PAD_SRC, GST_PAD_ALWAYS,
        GST_STATIC_CAPS (
            "audio/x-raw, format = (string) {S16LE}, "
            "channels = (int) [ 1, MAX ], rate = (int) [ 8000, 96000 ]"));

static const GEnumValue timestamp_mode_values[]
    = { { WEX_NDI_TIMESTAMP_RECEIVED_TIME, "received-time", "receive-time" },
        { WEX_NDI_TIMESTAMP_TIMECODE, "timecode", "timecode" },
        { WEX_NDI_TIMESTAMP_TIMESTAMP, "timestamp", "timestamp" },
        { WEX_NDI_TIMESTAMP_AUTO, "auto", "auto" }, { 0, NULL, NULL } };

/* Filled in by plugin_init before the element is registered. Class setup passes it to
   g_param_spec_enum, so it must already be a valid type by then. */
static GType timestamp_mode_type;

static void gst_ndiaudiosrc_finalize (GObject *object);
static void gst_ndiaudiosrc_set_property (GObject *object, guint prop_id,
    const GValue *value, GParamSpec *pspec);
static void gst_ndiaudiosrc_get_property (GObject *object, guint prop_id,
    GValue *value, GParamSpec *pspec);
static gboolean gst_ndiaudiosrc_start (GstBaseSrc *src);
static gboolean gst_ndiaudiosrc_stop (GstBaseSrc *src);
static gboolean gst_ndiaudiosrc_query (GstBaseSrc *src, GstQuery *query);
static GstCaps *gst_ndiaudiosrc_get_caps (GstBaseSrc *src, GstCaps *filter);
static GstFlowReturn gst_ndiaudiosrc_create (GstPushSrc *src, GstBuffer **buf);

#define gst_ndiaudiosrc_parent_class parent_class
/* The registered type name is WEXNdiAudioSrc; the instance record keeps its own
 * name. */
typedef GstNdiAudioSrc WEXNdiAudioSrc;
typedef GstNdiAudioSrcClass WEXNdiAudioSrcClass;
G_DEFINE_TYPE (WEXNdiAudioSrc, gst_ndiaudiosrc, GST_TYPE_PUSH_SRC);

static void
gst_ndiaudiosrc_class_init (GstNdiAudioSrcClass *klass)
{
  GObjectClass *gobject_class = G_OBJECT_CLASS (klass);
  GstElementClass *element_class = GST_ELEMENT_CLASS (klass);
  GstBaseSrcClass *base_class = GST_BASE_SRC_CLASS (klass);
  GstPushSrcClass *push_class = GST_PUSH_SRC_CLASS (klass);

  gobject_class->set_property = gst_ndiaudiosrc_set_property;
  gobject_class->get_property = gst_ndiaudiosrc_get_property;
  gobject_class->finalize = gst_ndiaudiosrc_finalize;

  g_object_class_install_property (gobject_class, PROP_NDI_NAME,
      g_param_spec_string ("ndi-name",
          "Sender NDI name (case sensitive) in the following format: "
          "MACHINE_NAME (NDI_SOURCE_NAME)",
          "NDI stream name of the sender", NULL,
          G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
  ndiutil_install_connection_properties (gobject_class, PROP_RECEIVER_NDI_NAME,
      PROP_CONNECT_TIMEOUT, PROP_TIMEOUT, DEFAULT_CONNECT_TIMEOUT,
      DEFAULT_TIMEOUT);
  g_object_class_install_property (gobject_class, PROP_TIMESTAMP_MODE,
      g_param_spec_enum ("timestamp-mode", "timestamp-mode", "timestamp-mode",
          timestamp_mode_type, DEFAULT_TIMESTAMP_MODE,
          G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));

  gst_element_class_set_static_metadata (element_class,
      "An NDI audio source plugin", "src/NDI",
      "Create a NDI audio source for a NDI stream", WEX_NDI_AUTHOR);
  gst_element_class_add_static_pad_template (element_class, &src_template);

  base_class->start = GST_DEBUG_FUNCPTR (gst_ndiaudiosrc_start);
  base_class->stop = GST_DEBUG_FUNCPTR (gst_ndiaudiosrc_stop);
  base_class->query = GST_DEBUG_FUNCPTR (gst_ndiaudiosrc_query);
  base_class->get_caps = GST_DEBUG_FUNCPTR (gst_ndiaudiosrc_get_caps);
  base_class->get_times = GST_DEBUG_FUNCPTR (gst_oru_get_times);
  push_class->create = GST_DEBUG_FUNCPTR (gst_ndiaudiosrc_create);
}

static void
gst_ndiaudiosrc_reset_run (GstNdiAudioSrc *self)
{
  self->caps_known = FALSE;
  GST_OBJECT_LOCK (self);
  self->frame_duration = GST_CLOCK_TIME_NONE;
  GST_OBJECT_UNLOCK (self);
  self->first_timecode = GST_CLOCK_TIME_NONE;
  self->first_timestamp = GST_CLOCK_TIME_NONE;
  self->first_received_time = GST_CLOCK_TIME_NONE;
  self->ndi_frame_count = 0;
  self->output_count = 0;
  self->running_duration = 0;
}

static void
gst_ndiaudiosrc_init (GstNdiAudioSrc *self)
{
  g_mutex_init (&self->lock);
  gst_audio_info_init (&self->info);
  gst_audio_info_init (&self->pending_info);
  gst_ndiaudiosrc_reset_run (self);
  self->accumulation_capacity = INITIAL_ACCUMULATION;
  self->accumulation = g_malloc (self->accumulation_capacity);

  self->ndi_loaded = ndiutil_init_source (GST_BASE_SRC (self), GST_CAT_DEFAULT,
      &self->ndi_lib_handle, &self->ndi_lib);
  if (!self->ndi_loaded)
    return;
  self->connect_timeout = DEFAULT_CONNECT_TIMEOUT;
  self->timeout = DEFAULT_TIMEOUT;
  self->timestamp_mode = DEFAULT_TIMESTAMP_MODE;
}

/* Releases the held frame to its owner: the runtime, or this element for the
 * placeholder. */
static void
gst_ndiaudiosrc_release_held (GstNdiAudioSrc *self)
{
  if (!self->have_held)
    return;
  if (self->held_is_placeholder)
    g_free (self->held.p_data);
  else
    self->ndi_lib->recv_free_audio_v2 (self->receiver, &self->held);
  memset (&self->held, 0, sizeof self->held);
  self->have_held = FALSE;
  self->held_is_placeholder = FALSE;
}

static void
gst_ndiaudiosrc_finalize (GObject *object)
{
  GstNdiAudioSrc *self = GST_NDI_AUDIO_SRC (object);

  GST_LOG_OBJECT (self, "process gst_ndiaudiosrc_finalize");
  /* Only the placeholder can still be held here (stop releases runtime frames).
   */
  if (self->have_held && self->held_is_placeholder)
    gst_ndiaudiosrc_release_held (self);
  if (self->ndi_loaded)
    self->ndi_lib->destroy ();
  ndiutil_close_ndi_library (self->ndi_lib_handle);
  g_free (self->ndi_name);
  g_free (self->receiver_ndi_name);
  g_free (self->source_name);
  g_free (self->source_url);
  g_free (self->accumulation);
  g_mutex_clear (&self->lock);
  G_OBJECT_CLASS (parent_class)->finalize (object);
}

static void
gst_ndiaudiosrc_set_property (GObject *object, guint prop_id,
    const GValue *value, GParamSpec *pspec)
{
  GstNdiAudioSrc *self = GST_NDI_AUDIO_SRC (object);

  GST_LOG_OBJECT (self, "process gst_ndiaudiosrc_set_property");
  switch (prop_id) {
    case PROP_NDI_NAME:
      g_free (self->ndi_name);
      self->ndi_name = g_value_dup_string (value);
      GST_LOG_OBJECT (self, "ndi_name set to %s",
          GST_STR_NULL (self->ndi_name));
      break;
    case PROP_RECEIVER_NDI_NAME:
      g_free (self->receiver_ndi_name);
      self->receiver_ndi_name = g_value_dup_string (value);
      break;
    case PROP_CONNECT_TIMEOUT:
      self->connect_timeout = g_value_get_uint (value);
      GST_LOG_OBJECT (self, "connect-timeout set to [%i] ms",
          (gint) self->connect_timeout);
      break;
    case PROP_TIMEOUT:
      self->timeout = g_value_get_uint (value);
      GST_LOG_OBJECT (self, "receive-timeout set to [%i] ms",
          (gint) self->timeout);
      break;
    case PROP_TIMESTAMP_MODE:
      self->timestamp_mode = g_value_get_enum (value);
      GST_LOG_OBJECT (self, "timestamp mode set to [%i]", self->timestamp_mode);
      gst_element_post_message (GST_ELEMENT (self),
          gst_message_new_latency (GST_OBJECT (self)));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID (object, prop_id, pspec);
      break;
  }
}

static void
gst_ndiaudiosrc_get_property (GObject *object, guint prop_id, GValue *value,
    GParamSpec *pspec)
{
  GstNdiAudioSrc *self = GST_NDI_AUDIO_SRC (object);

  GST_LOG_OBJECT (self, "process gst_ndiaudiosrc_get_property");
  switch (prop_id) {
    case PROP_NDI_NAME:
      g_value_set_string (value, self->ndi_name);
      break;
    case PROP_RECEIVER_NDI_NAME:
      g_value_set_string (value, self->receiver_ndi_name);
      break;
    case PROP_CONNECT_TIMEOUT:
      g_value_set_uint (value, self->connect_timeout);
      break;
    case PROP_TIMEOUT:
      g_value_set_uint (value, self->timeout);
      break;
    case PROP_TIMESTAMP_MODE:
      g_value_set_enum (value, self->timestamp_mode);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID (object, prop_id, pspec);
      break;
  }
}

gboolean
gst_ndiaudiosrc_set_state (GstNdiAudioSrc *self, GstState state,
    const gchar *state_name)
{
  return ndiutil_set_state (GST_ELEMENT (self), GST_CAT_DEFAULT, state,
      state_name);
}

static GstCaps *
gst_ndiaudiosrc_caps_from_info (const GstAudioInfo *info)
{
  return gst_caps_new_simple ("audio/x-raw", "format", G_TYPE_STRING, "S16LE",
      "layout", G_TYPE_STRING,
      GST_AUDIO_INFO_LAYOUT (info) == GST_AUDIO_LAYOUT_INTERLEAVED
          ? "interleaved"
          : "non-interleaved",
      "rate", G_TYPE_INT, GST_AUDIO_INFO_RATE (info), "channels", G_TYPE_INT,
      GST_AUDIO_INFO_CHANNELS (info), "channel-mask", GST_TYPE_BITMASK,
      gst_audio_channel_get_fallback_mask (GST_AUDIO_INFO_CHANNELS (info)),
      NULL);
}

static void
gst_ndiaudiosrc_info_for (GstAudioInfo *info, gint rate, gint channels)
{
  gst_audio_info_init (info);
  gst_audio_info_set_format (info, GST_AUDIO_FORMAT_S16LE, rate, channels,
      NULL);
}

static gboolean
gst_ndiaudiosrc_start (GstBaseSrc *src)
{
  GstNdiAudioSrc *self = GST_NDI_AUDIO_SRC (src);
  NDIlib_audio_frame_v2_t frame;
  gint64 begin;

  if (!ndiutil_can_start (GST_ELEMENT (self), GST_CAT_DEFAULT, self->ndi_loaded,
          self->ndi_name))
    return FALSE;
  memset (&self->recv_settings, 0, sizeof self->recv_settings);
  self->recv_settings.color_format = NDIlib_recv_color_format_BGRX_BGRA;
  self->recv_settings.bandwidth = NDIlib_recv_bandwidth_audio_only;
  self->recv_settings.allow_video_fields = false;
  self->recv_settings.p_ndi_recv_name
      = self->receiver_ndi_name ? self->receiver_ndi_name : "audio_receiver";
  if (!ndiutil_find_and_connect (GST_ELEMENT (self), GST_CAT_DEFAULT,
          self->ndi_lib, self->ndi_name, self->connect_timeout,
          &self->recv_settings, &self->source_name, &self->source_url,
          &self->timestamp_mode, &self->receiver))
    return FALSE;

  /* A frame left from an earlier run can only be the placeholder. */
  gst_ndiaudiosrc_release_held (self);
  begin = g_get_monotonic_time ();
  do {
    memset (&frame, 0, sizeof frame);
    if (self->ndi_lib->recv_capture_v2 (self->receiver, NULL, &frame, NULL,
            self->timeout)
        == NDIlib_frame_type_audio) {
      if (ndiutil_audio_frame_is_sane (&frame)) {
        self->held = frame;
        self->have_held = TRUE;
        self->held_is_placeholder = FALSE;
        break;
      }
      GST_WARNING_OBJECT (self,
          "Dropping an NDI audio frame with unusable fields: rate [%i], "
          "channels [%i], samples [%i], channel stride [%i]",
          frame.sample_rate, frame.no_channels, frame.no_samples,
          frame.channel_stride_in_bytes);
      self->ndi_lib->recv_free_audio_v2 (self->receiver, &frame);
    }
  } while ((g_get_monotonic_time () - begin) / 1000 < (gint64) self->timeout);

  if (!self->have_held) {
    memset (&self->held, 0, sizeof self->held);
    self->held.sample_rate = 48000;
    self->held.no_channels = 2;
    self->held.no_samples = SAMPLES_PER_BUFFER;
    self->held.channel_stride_in_bytes = 8000;
    self->held.timecode = NDIlib_send_timecode_synthesize;
    self->held.timestamp = NDIlib_recv_timestamp_undefined;
    self->held.p_data = g_malloc0 (
        (gsize) self->held.channel_stride_in_bytes * self->held.no_channels);
    self->have_held = TRUE;
    self->held_is_placeholder = TRUE;
  }

  self->output_size = (gsize) self->held.no_channels * SAMPLES_PER_BUFFER * 2;
  gst_ndiaudiosrc_info_for (&self->info, self->held.sample_rate,
      self->held.no_channels);
  self->caps_known = TRUE;
  return TRUE;
}

static gboolean
gst_ndiaudiosrc_stop (GstBaseSrc *src)
{
  GstNdiAudioSrc *self = GST_NDI_AUDIO_SRC (src);

  GST_LOG_OBJECT (self, "gst_ndiaudiosrc_stop...");
  g_mutex_lock (&self->lock);
  if (self->receiver) {
    self->ndi_lib->recv_get_performance (self->receiver, &self->perf_total,
        &self->perf_dropped);
    GST_TRACE_OBJECT (self,
        "Statistics: frames dropped [%lli] on [%lli] frames",
        (long long) self->perf_dropped.audio_frames,
        (long long) self->perf_total.audio_frames);
  }
  gst_ndiaudiosrc_release_held (self);
  if (self->receiver) {
    self->ndi_lib->recv_destroy (self->receiver);
    self->receiver = NULL;
  }
  self->reconfigure = FALSE;
  g_mutex_unlock (&self->lock);
  /* The accumulated samples outlast the run. */
  gst_ndiaudiosrc_reset_run (self);
  return TRUE;
}

static gboolean
gst_ndiaudiosrc_query (GstBaseSrc *src, GstQuery *query)
{
  GstNdiAudioSrc *self = GST_NDI_AUDIO_SRC (src);

  GST_LOG_OBJECT (self, "gst_ndiaudiosrc_query...");
  if (GST_QUERY_TYPE (query) == GST_QUERY_LATENCY) {
    GstClockTime duration;

    GST_OBJECT_LOCK (self);
    duration = self->frame_duration;
    GST_OBJECT_UNLOCK (self);
    if (ndiutil_answer_latency (src, GST_CAT_DEFAULT, query,
            self->timestamp_mode, duration))
      return TRUE;
    GST_LOG_OBJECT (self, "gst_ndiaudiosrc_query... latency");
  }
  return GST_BASE_SRC_CLASS (parent_class)->query (src, query);
}

static GstCaps *
gst_ndiaudiosrc_get_caps (GstBaseSrc *src, GstCaps *filter)
{
  GstNdiAudioSrc *self = GST_NDI_AUDIO_SRC (src);

  GST_LOG_OBJECT (self, "filter caps are %" GST_PTR_FORMAT, filter);
  return ndiutil_fixed_or_template_caps (src, GST_CAT_DEFAULT,
      self->caps_known ? gst_ndiaudiosrc_caps_from_info (&self->info) : NULL);
}

static GstFlowReturn
gst_ndiaudiosrc_reconfigure (GstNdiAudioSrc *self)
{
  GstCaps *caps;
  gboolean ok;

  g_mutex_lock (&self->lock);
  GST_LOG_OBJECT (self, "Reconfiguring");
  caps = gst_ndiaudiosrc_caps_from_info (&self->pending_info);
  ok = gst_ndiaudiosrc_set_state (self, GST_STATE_PAUSED, "PAUSED");
  if (ok)
    ok = ndiutil_update_caps (GST_BASE_SRC (self), GST_CAT_DEFAULT, caps);
  gst_caps_unref (caps);
  if (ok) {
    self->info = self->pending_info;
    self->output_size = (gsize) self->pending_channels * SAMPLES_PER_BUFFER * 2;
    GST_OBJECT_LOCK (self);
    self->frame_duration = gst_util_uint64_scale_int (GST_SECOND,
        self->pending_samples, self->pending_rate);
    GST_OBJECT_UNLOCK (self);
    gst_element_post_message (GST_ELEMENT (self),
        gst_message_new_latency (GST_OBJECT (self)));
    gst_base_src_negotiate (GST_BASE_SRC (self));
    ok = gst_ndiaudiosrc_set_state (self, GST_STATE_PLAYING, "PLAYING");
  }
  if (ok)
    self->reconfigure = FALSE;
  g_mutex_unlock (&self->lock);

  return ndiutil_reconfigure_result (GST_BASE_SRC (self), ok, "audio");
}

typedef enum
{
  FILL_FULL,          /* the accumulation holds a buffer's worth */
  FILL_FORMAT_CHANGE, /* the sender's format changed: this buffer is silent */
  FILL_MISS,   /* nothing arrived: this buffer is silent, the samples stay */
  FILL_NO_ROOM /* the accumulation could not grow: the buffer goes out unchanged
                */
} FillResult;

/* Makes room for need more bytes behind the used ones, keeping at most one
 * second of audio (the oldest bytes go first). FALSE when the buffer could not
 * grow. */
static gboolean
gst_ndiaudiosrc_make_room (GstNdiAudioSrc *self, gsize need, gsize second)
{
  gsize limit = MAX (second, need);

  if (self->accumulation_used + need > limit) {
    gsize drop
        = MIN (self->accumulation_used + need - limit, self->accumulation_used);
    GST_WARNING_OBJECT (self,
        "Audio accumulation above one second: dropping the oldest "
        "%" G_GSIZE_FORMAT " bytes",
        drop);
    memmove (self->accumulation, self->accumulation + drop,
        self->accumulation_used - drop);
    self->accumulation_used -= drop;
  }
  if (self->accumulation_used + need > self->accumulation_capacity) {
    gsize size = self->accumulation_used + need;
    guint8 *grown;
    GST_ELEMENT_WARNING (self, STREAM, NOT_IMPLEMENTED,
        ("Cumulative audio buffer overflow"),
        ("Cumulative audio buffer overflow"));
    grown = g_try_realloc (self->accumulation, size);
    if (grown == NULL) {
      GST_ELEMENT_ERROR (self, STREAM, NOT_IMPLEMENTED,
          ("Cumulative audio buffer overflow : cannot reallocate"),
          ("Cumulative audio buffer overflow : cannot reallocate"));
      return FALSE;
    }
    self->accumulation = grown;
    self->accumulation_capacity = size;
  }
  return TRUE;
}

static FillResult
gst_ndiaudiosrc_fill (GstNdiAudioSrc *self, gint *last_rate)
{
  const NDIlib_v4 *lib = self->ndi_lib;
  FillResult result = FILL_FULL;

  while (self->accumulation_used < self->output_size) {
    NDIlib_audio_frame_v2_t frame;
    GstClockTime timestamp, timecode, received;
    gboolean miss = TRUE;
    gsize need;

    memset (&frame, 0, sizeof frame);
    if (lib->recv_capture_v2 (self->receiver, NULL, &frame, NULL, 0)
        == NDIlib_frame_type_audio) {
      if (!ndiutil_audio_frame_is_sane (&frame)) {
        /* Fields from the network that cannot be used: as if nothing came. */
        GST_WARNING_OBJECT (self,
            "Dropping an NDI audio frame with unusable fields: rate "
            "[%i], channels [%i], samples [%i], channel stride [%i]",
            frame.sample_rate, frame.no_channels, frame.no_samples,
            frame.channel_stride_in_bytes);
        lib->recv_free_audio_v2 (self->receiver, &frame);
      } else if (frame.sample_rate == GST_AUDIO_INFO_RATE (&self->info)
          && frame.no_channels == GST_AUDIO_INFO_CHANNELS (&self->info)) {
        gst_ndiaudiosrc_release_held (self);
        self->held = frame;
        self->have_held = TRUE;
        miss = FALSE;
      } else {
        gst_ndiaudiosrc_info_for (&self->pending_info, frame.sample_rate,
            frame.no_channels);
        self->pending_rate = frame.sample_rate;
        self->pending_channels = frame.no_channels;
        self->pending_samples = frame.no_samples;
        self->reconfigure = TRUE;
        gst_ndiaudiosrc_release_held (self);
        self->held = frame;
        self->have_held = TRUE;
        result = FILL_FORMAT_CHANGE;
        miss = FALSE;
      }
    }
    if (miss && result != FILL_FORMAT_CHANGE)
      result = FILL_MISS;

    /* Times of the frame in use. */
    timestamp = ndiutil_ndi_time_to_gst (self->held.timestamp);
    timecode = ndiutil_ndi_time_to_gst (self->held.timecode);
    received = ndiutil_running_time (GST_ELEMENT (self));

    if (self->ndi_frame_count == 0) {
      self->first_timecode = timecode;
      self->first_timestamp = timestamp;
      self->first_received_time = received;
      GST_LOG_OBJECT (self,
          "NDI first frame timecode %" GST_TIME_FORMAT
          ", timestamp %" GST_TIME_FORMAT ", receivedtime %" GST_TIME_FORMAT,
          GST_TIME_ARGS (timecode), GST_TIME_ARGS (timestamp),
          GST_TIME_ARGS (received));
      GST_LOG_OBJECT (self,
          "Audio information: sample_rate [%ix], number of channels=[%i]",
          self->held.sample_rate, self->held.no_channels);
      self->output_size
          = (gsize) self->held.no_channels * SAMPLES_PER_BUFFER * 2;
      gst_base_src_set_blocksize (GST_BASE_SRC (self), self->output_size);
      GST_OBJECT_LOCK (self);
      self->frame_duration = gst_util_uint64_scale_int (GST_SECOND,
          self->held.no_samples, self->held.sample_rate);
      GST_OBJECT_UNLOCK (self);
      gst_element_post_message (GST_ELEMENT (self),
          gst_message_new_latency (GST_OBJECT (self)));
    }

    *last_rate = self->held.sample_rate;
    if (!miss) {
      NDIlib_audio_frame_interleaved_16s_t interleaved;
      gsize second
          = (gsize) self->held.sample_rate * self->held.no_channels * 2;

      need = (gsize) self->held.no_channels * self->held.no_samples * 2;
      if (!gst_ndiaudiosrc_make_room (self, need, second))
        return FILL_NO_ROOM;
      memset (&interleaved, 0, sizeof interleaved);
      interleaved.p_data
          = (int16_t *) (self->accumulation + self->accumulation_used);
      lib->util_audio_to_interleaved_16s_v2 (&self->held, &interleaved);
      self->accumulation_used += need;
    }

    GST_LOG_OBJECT (self,
        "NDI audio frame info: Freq [%ix], channels=[%i], Samples/[%i], "
        "buffer size [%i] bytes",
        self->held.sample_rate, self->held.no_channels, self->held.no_samples,
        (gint) self->output_size);
    GST_LOG_OBJECT (self,
        "NDI frame [%lld]: received time %" GST_TIME_FORMAT
        ", timestamp %" GST_TIME_FORMAT ", timecode %" GST_TIME_FORMAT
        ", system now %" GST_TIME_FORMAT,
        (long long) self->ndi_frame_count, GST_TIME_ARGS (received),
        GST_TIME_ARGS (timestamp), GST_TIME_ARGS (timecode),
        GST_TIME_ARGS ((GstClockTime) g_get_real_time () * GST_USECOND));
    lib->recv_get_performance (self->receiver, &self->perf_total,
        &self->perf_dropped);
    lib->recv_get_queue (self->receiver, &self->queue);
    if (self->perf_dropped.audio_frames > 0)
      GST_LOG_OBJECT (self,
          "Statistics: dropped frame [%lli] on [%lli] frames. Frames in the queue [%i]",
          (long long) self->perf_dropped.audio_frames,
          (long long) self->perf_total.audio_frames, self->queue.audio_frames);
    if (self->accumulation_used < self->output_size)
      GST_LOG_OBJECT (self,
          "received less data than the buffer size. read next NDI frame...");
    self->ndi_frame_count++;

    /* A poll that finds nothing ends the fill: the samples gathered so far wait
     * for the next buffer instead of being thrown away. */
    if (miss)
      break;
  }
  return result;
}

static GstFlowReturn
gst_ndiaudiosrc_create (GstPushSrc *src, GstBuffer **buf)
{
  GstNdiAudioSrc *self = GST_NDI_AUDIO_SRC (src);
  FillResult result = FILL_FULL;
  GstClockTime duration, pts, base;
  GstBuffer *buffer;
  GstMapInfo map;
  gint rate = 0;
  gboolean silent;

  if (self->reconfigure) {
    GstFlowReturn ret = gst_ndiaudiosrc_reconfigure (self);
    if (ret != GST_FLOW_OK)
      return ret;
  }

  g_mutex_lock (&self->lock);
  buffer = gst_buffer_new_allocate (NULL, self->output_size, NULL);
  if (self->accumulation_used < self->output_size)
    result = gst_ndiaudiosrc_fill (self, &rate);
  if (result == FILL_NO_ROOM) {
    /* Defined content all the same: silence. */
    gst_buffer_memset (buffer, 0, 0, gst_buffer_get_size (buffer));
    g_mutex_unlock (&self->lock);
    *buf = buffer;
    return GST_FLOW_OK;
  }
  silent = result == FILL_FORMAT_CHANGE || result == FILL_MISS;

  duration = gst_util_uint64_scale_int (GST_SECOND, SAMPLES_PER_BUFFER,
      rate > 0 ? rate : 48000);

  base = self->first_received_time;
  if (self->timestamp_mode == WEX_NDI_TIMESTAMP_TIMECODE
      && GST_CLOCK_TIME_IS_VALID (self->first_timecode))
    base = self->first_timecode;
  else if (self->timestamp_mode == WEX_NDI_TIMESTAMP_TIMESTAMP
      && GST_CLOCK_TIME_IS_VALID (self->first_timestamp))
    base = self->first_timestamp;
  pts = GST_CLOCK_TIME_IS_VALID (base) ? base + self->running_duration
                                       : GST_CLOCK_TIME_NONE;
  GST_BUFFER_PTS (buffer) = pts;
  GST_BUFFER_DURATION (buffer) = duration;
  GST_BUFFER_OFFSET (buffer) = self->output_count;
  GST_BUFFER_OFFSET_END (buffer) = self->output_count;

  gst_buffer_map (buffer, &map, GST_MAP_WRITE);
  if (silent) {
    memset (map.data, 0, map.size);
  } else if (map.size != self->output_size) {
    gsize copy = MIN (map.size, self->accumulation_used);
    GST_LOG_OBJECT (self, "NON EQUAL %lu, %zu", (gulong) map.size,
        self->output_size);
    memcpy (map.data, self->accumulation, copy);
    memset (map.data + copy, 0, map.size - copy);
    gst_buffer_unmap (buffer, &map);
    g_mutex_unlock (&self->lock);
    *buf = buffer;
    return GST_FLOW_OK;
  } else {
    memcpy (map.data, self->accumulation, map.size);
  }
  gst_buffer_unmap (buffer, &map);

  if (result == FILL_FORMAT_CHANGE) {
    /* The bytes gathered are in the old format: dropped. */
    self->accumulation_used = 0;
  } else if (result != FILL_MISS) {
    gsize left = self->accumulation_used - self->output_size;
    memmove (self->accumulation, self->accumulation + self->output_size, left);
    self->accumulation_used = left;
  }
  self->running_duration += duration;
  self->output_count++;
  GST_LOG_OBJECT (self,
      "Buffer [%lli] PTS %" GST_TIME_FORMAT ", Duration %" GST_TIME_FORMAT,
      (long long) self->output_count, GST_TIME_ARGS (pts),
      GST_TIME_ARGS (duration));
  g_mutex_unlock (&self->lock);

  *buf = buffer;
  return GST_FLOW_OK;
}

static gboolean
plugin_init (GstPlugin *plugin)
{
  GST_DEBUG_CATEGORY_INIT (gst_ndiaudiosrc_debug, "wexndiaudiosrc", 0,
      "Wexmoor NDI audio src");
  timestamp_mode_type
      = ndiutil_register_enum ("audio-timestamp-mode", timestamp_mode_values);
  if (!timestamp_mode_type)
    return FALSE;
  return gst_element_register (plugin, "wexndiaudiosrc", GST_RANK_NONE,
      GST_TYPE_NDI_AUDIO_SRC);
}

GST_PLUGIN_DEFINE (GST_VERSION_MAJOR, GST_VERSION_MINOR, wexndiaudiosrc,
    "NDI audio receiver", plugin_init, VERSION, "Proprietary", PACKAGE, ORIGIN)
