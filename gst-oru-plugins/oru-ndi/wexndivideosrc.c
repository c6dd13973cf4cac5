/* NDI video receiver: finds one NDI sender by name, connects a receiver to it
 * and pushes its video as raw frames, renegotiating when the sender's format
 * changes. */
#include "wexndivideosrc.h"

#include <string.h>

#include "wexndiutil.h"

/* Declared static here and initialised in plugin_init. The define below it makes the GST_*_OBJECT
   log macros in this code use this category. */
GST_DEBUG_CATEGORY_STATIC (gst_ndivideosrc_debug);
#define GST_CAT_DEFAULT gst_ndivideosrc_debug

/* GObject reserves property id 0, so PROP_0 is a filler and the real ids start at 1. */
enum
{
  PROP_0,
  PROP_NDI_NAME,
  PROP_RECEIVER_NDI_NAME,
  PROP_CONNECT_TIMEOUT,
  PROP_TIMEOUT,
  PROP_BANDWIDTH_MODE,
  PROP_COLOR_FORMAT,
  PROP_TIMESTAMP_MODE
};

#define DEFAULT_CONNECT_TIMEOUT 3000
/* In milliseconds: start compares it with the monotonic clock divided by 1000 and also passes it
   to each capture call as the wait limit. */
#define DEFAULT_TIMEOUT 5000
/* This is the value of the property's own enum (1 is "highest"), not the NDI constant. The init
   function stores NDIlib_recv_bandwidth_highest directly, so a change here has to be made there as
   well. */
#define DEFAULT_BANDWIDTH_MODE 1
#define DEFAULT_COLOR_FORMAT NDIlib_recv_color_format_fastest
#define DEFAULT_TIMESTAMP_MODE WEX_NDI_TIMESTAMP_RECEIVED_TIME

/* The four formats are exactly those that gst_ndivideosrc_get_video_info_from_ndi_frame can
   choose. A new FourCC mapping there needs its format added here too, or the resulting caps fall
   outside the template. */
static GstStaticPadTemplate src_template
    = GST_STATIC_PAD_TEMPLATE ("src", GST_PAD_SRC, GST_PAD_ALWAYS,
        GST_STATIC_CAPS (
            "video/x-raw, format = (string) { UYVY, RGBx, BGRx, v216 }, "
            "width = (int) [ 16, 4096 ], height = (int) [ 16, 4096 ]; "));

/* The numbers 0 and 1 are translated to and from the NDI bandwidth constants by the property
   setter and getter, so the three places must agree. */
static const GEnumValue bandwidth_values[] = { { 0, "lowest", "lowest" },
  { 1, "highest", "highest" }, { 0, NULL, NULL } };

static const GEnumValue color_format_values[] = {
  { NDIlib_recv_color_format_BGRX_BGRA,
      "When there is no alpha channel, this mode delivers BGRX. When there is an alpha "
      "channel, this mode delivers BGRA.",
      "bgrx_bgra" },
  { NDIlib_recv_color_format_UYVY_BGRA,
      "When there is no alpha channel, this mode delivers UYVY. When there is an alpha "
      "channel, this mode delivers BGRA.",
      "uyvy_bgra" },
  { NDIlib_recv_color_format_RGBX_RGBA,
      "When there is no alpha channel, this mode delivers BGRX. When there is an alpha "
      "channel, this mode delivers RGBA.",
      "rgbx_rgba" },
  { NDIlib_recv_color_format_UYVY_RGBA,
      "When there is no alpha channel, this mode delivers UYVY. When there is an alpha "
      "channel, this mode delivers RGBA.",
      "uyvy_rgba" },
  { NDIlib_recv_color_format_fastest,
      "This format will try to decode the video using the fastest available color format "
      "for the incoming video signal. Usually UYVY (no alpha channel) or UYVA (alpha "
      "channel).",
      "fastest" },
  { NDIlib_recv_color_format_best,
      "This format will try to provide the video in the format that is the closest to "
      "native for the incoming codec yielding the highest quality. Usually P216 / UYVY "
      "(no alpha channel) or PA16 / UYVA (alpha channel). Recommended for HDR.",
      "best" },
  { 0, NULL, NULL }
};

static const GEnumValue timestamp_mode_values[]
    = { { WEX_NDI_TIMESTAMP_RECEIVED_TIME, "received-time", "received-time" },
        { WEX_NDI_TIMESTAMP_TIMECODE, "timecode", "timecode" },
        { WEX_NDI_TIMESTAMP_TIMESTAMP, "timestamp", "timestamp" },
        { WEX_NDI_TIMESTAMP_AUTO, "auto", "auto" }, { 0, NULL, NULL } };

/* Filled in by plugin_init. class_init hands them to g_param_spec_enum, so they must be registered
   before the class is first created. */
static GType bandwidth_type, color_format_type, timestamp_mode_type;

/* Colorimetry element of the sender's metadata and its three attributes. */
static GRegex *color_element_regex, *primaries_regex, *transfer_regex,
    *matrix_regex;

static void gst_ndivideosrc_finalize (GObject *object);
static void gst_ndivideosrc_set_property (GObject *object, guint prop_id,
    const GValue *value, GParamSpec *pspec);
static void gst_ndivideosrc_get_property (GObject *object, guint prop_id,
    GValue *value, GParamSpec *pspec);
static gboolean gst_ndivideosrc_start (GstBaseSrc *src);
static gboolean gst_ndivideosrc_stop (GstBaseSrc *src);
static gboolean gst_ndivideosrc_query (GstBaseSrc *src, GstQuery *query);
static GstCaps *gst_ndivideosrc_get_caps (GstBaseSrc *src, GstCaps *filter);
static GstFlowReturn gst_ndivideosrc_create (GstPushSrc *src, GstBuffer **buf);

/* G_DEFINE_TYPE generates a static pointer called gst_ndivideosrc_parent_class; this alias lets
   finalize and query chain up through the shorter name. */
#define gst_ndivideosrc_parent_class parent_class
/* The registered type name is WEXNdiVideoSrc; the instance record keeps its own
 * name. */
typedef GstNdiVideoSrc WEXNdiVideoSrc;
/* G_DEFINE_TYPE forms the class struct's name by appending Class to the type name, so this second
   alias has to exist next to the first. */
typedef GstNdiVideoSrcClass WEXNdiVideoSrcClass;
G_DEFINE_TYPE (WEXNdiVideoSrc, gst_ndivideosrc, GST_TYPE_PUSH_SRC);

/* Builds a pattern that matches a whole colorimetry element and captures the value of one
   attribute in group 1. Attributes may stand in different orders, because the classes on both
   sides accept word characters, spaces, equals signs and quotes. An element containing other
   characters, such as a hyphen, does not match. The first class is greedy, so if an attribute is
   repeated its last value is captured. */
static GRegex *
make_attribute_regex (const gchar *name)
{
  gchar *pattern
      = g_strdup_printf ("\\<ndi_color_info(?:_oru)? [\\w\\s=\\\"]*%s="
                         "\\\"(\\w+)\\\"[\\w\\s=\\\"]*\\/>",
          name);
  GRegex *regex = g_regex_new (pattern, G_REGEX_OPTIMIZE, 0, NULL);
  g_free (pattern);
  /* The patterns are built from constants, so a compile failure can only be a programming mistake
     and stops the process at class creation rather than at the first frame. */
  g_assert (regex != NULL);
  return regex;
}

static void
gst_ndivideosrc_class_init (GstNdiVideoSrcClass *klass)
{
  GObjectClass *gobject_class = G_OBJECT_CLASS (klass);
  GstElementClass *element_class = GST_ELEMENT_CLASS (klass);
  GstBaseSrcClass *base_class = GST_BASE_SRC_CLASS (klass);
  GstPushSrcClass *push_class = GST_PUSH_SRC_CLASS (klass);

  gobject_class->set_property = gst_ndivideosrc_set_property;
  gobject_class->get_property = gst_ndivideosrc_get_property;
  gobject_class->finalize = gst_ndivideosrc_finalize;

  g_object_class_install_property (gobject_class, PROP_NDI_NAME,
      g_param_spec_string ("ndi-name",
          "Sender NDI name in the following format: MACHINE_NAME (NDI_SOURCE_NAME)",
          "NDI stream name of the sender", NULL,
          G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
  ndiutil_install_connection_properties (gobject_class, PROP_RECEIVER_NDI_NAME,
      PROP_CONNECT_TIMEOUT, PROP_TIMEOUT, DEFAULT_CONNECT_TIMEOUT,
      DEFAULT_TIMEOUT);
  g_object_class_install_property (gobject_class, PROP_BANDWIDTH_MODE,
      g_param_spec_enum ("bandwidth-mode", "bandwidth-mode", "bandwidth-mode",
          bandwidth_type, DEFAULT_BANDWIDTH_MODE,
          G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
  g_object_class_install_property (gobject_class, PROP_COLOR_FORMAT,
      g_param_spec_enum ("color-format", "color format", "Video color format",
          color_format_type, DEFAULT_COLOR_FORMAT,
          G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
  g_object_class_install_property (gobject_class, PROP_TIMESTAMP_MODE,
      g_param_spec_enum ("timestamp-mode", "timestamp-mode", "timestamp-mode",
          timestamp_mode_type, DEFAULT_TIMESTAMP_MODE,
          G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));

  gst_element_class_set_static_metadata (element_class,
      "An NDI video source plugin", "src/NDI",
      "Create a NDI source for a NDI stream", WEX_NDI_AUTHOR);
  gst_element_class_add_static_pad_template (element_class, &src_template);

  base_class->start = GST_DEBUG_FUNCPTR (gst_ndivideosrc_start);
  base_class->stop = GST_DEBUG_FUNCPTR (gst_ndivideosrc_stop);
  base_class->query = GST_DEBUG_FUNCPTR (gst_ndivideosrc_query);
  base_class->get_caps = GST_DEBUG_FUNCPTR (gst_ndivideosrc_get_caps);
  base_class->get_times = GST_DEBUG_FUNCPTR (gst_oru_get_times);
  push_class->create = GST_DEBUG_FUNCPTR (gst_ndivideosrc_create);

  /* Compiled once per class and shared by the instances; a compiled GRegex is immutable, so
     several streaming threads can match with it at once. This pattern isolates the element, and
     the three attribute patterns are then run on that extract alone. */
  color_element_regex
      = g_regex_new ("\\<ndi_color_info(?:_oru)? [\\w\\s=\\\"]+\\/>",
          G_REGEX_OPTIMIZE, 0, NULL);
  g_assert (color_element_regex != NULL);
  primaries_regex = make_attribute_regex ("primaries");
  transfer_regex = make_attribute_regex ("transfer");
  matrix_regex = make_attribute_regex ("matrix");
}

/* Puts the per-run state back to "nothing received yet"; used at construction and again after
   stop. Clearing caps_known makes get_caps stop offering fixed caps, and a frame_count of 0 makes
   the next create call run the first-frame setup again. */
static void
gst_ndivideosrc_reset_run (GstNdiVideoSrc *self)
{
  self->caps_known = FALSE;
  /* The latency query reads frame_duration under the object lock, possibly from another thread, so
     it is written under the same lock. The other fields here are not read by the query. */
  GST_OBJECT_LOCK (self);
  self->frame_duration = GST_CLOCK_TIME_NONE;
  GST_OBJECT_UNLOCK (self);
  self->first_timecode = GST_CLOCK_TIME_NONE;
  self->first_timestamp = GST_CLOCK_TIME_NONE;
  self->previous_timestamp = GST_CLOCK_TIME_NONE;
  self->first_received_time = GST_CLOCK_TIME_NONE;
  self->frame_count = 0;
}

static void
gst_ndivideosrc_init (GstNdiVideoSrc *self)
{
  g_mutex_init (&self->lock);
  gst_video_info_init (&self->info);
  gst_video_info_init (&self->pending_info);
  gst_ndivideosrc_reset_run (self);

  /* The result is kept in ndi_loaded, which start hands to its precondition check and finalize
     uses to decide whether the runtime has to be shut down. */
  self->ndi_loaded = ndiutil_init_source (GST_BASE_SRC (self), GST_CAT_DEFAULT,
      &self->ndi_lib_handle, &self->ndi_lib);
  if (!self->ndi_loaded)
    return;
  self->connect_timeout = DEFAULT_CONNECT_TIMEOUT;
  self->timeout = DEFAULT_TIMEOUT;
  self->timestamp_mode = DEFAULT_TIMESTAMP_MODE;
  self->color_format = DEFAULT_COLOR_FORMAT;
  self->bandwidth = NDIlib_recv_bandwidth_highest;
}

static void
gst_ndivideosrc_finalize (GObject *object)
{
  GstNdiVideoSrc *self = GST_NDI_VIDEO_SRC (object);

  g_free (self->ndi_name);
  g_free (self->receiver_ndi_name);
  g_free (self->source_name);
  g_free (self->source_url);
  /* Release only what was loaded. */
  if (self->ndi_loaded)
    self->ndi_lib->destroy ();
  /* The library is closed after destroy() has run, because that function pointer leads into the
     library's code. */
  ndiutil_close_ndi_library (self->ndi_lib_handle);
  g_mutex_clear (&self->lock);
  /* Chaining up comes last, since the parent's finalize ends with the instance memory being
     released. */
  G_OBJECT_CLASS (parent_class)->finalize (object);
}

static void
gst_ndivideosrc_set_property (GObject *object, guint prop_id,
    const GValue *value, GParamSpec *pspec)
{
  GstNdiVideoSrc *self = GST_NDI_VIDEO_SRC (object);

  switch (prop_id) {
    case PROP_NDI_NAME:
      g_free (self->ndi_name);
      /* The element owns its copy and frees the previous one first. A NULL value gives a NULL
         copy, which clears the name. */
      self->ndi_name = g_value_dup_string (value);
      break;
    case PROP_RECEIVER_NDI_NAME:
      g_free (self->receiver_ndi_name);
      self->receiver_ndi_name = g_value_dup_string (value);
      break;
    case PROP_CONNECT_TIMEOUT:
      self->connect_timeout = g_value_get_uint (value);
      break;
    case PROP_TIMEOUT:
      self->timeout = g_value_get_uint (value);
      break;
    case PROP_BANDWIDTH_MODE:
      /* Translates the property's own numbers into NDI constants. The value takes effect when
         start next copies it into the receiver settings; a receiver that is already running keeps
         its bandwidth. */
      switch (g_value_get_enum (value)) {
        case 0:
          self->bandwidth = NDIlib_recv_bandwidth_lowest;
          break;
        case 1:
          self->bandwidth = NDIlib_recv_bandwidth_highest;
          break;
        default:
          GST_WARNING_OBJECT (self, "Unsupported bandwidth mode");
          break;
      }
      break;
    case PROP_COLOR_FORMAT:
      self->color_format = g_value_get_enum (value);
      break;
    case PROP_TIMESTAMP_MODE:
      self->timestamp_mode = g_value_get_enum (value);
      /* The answer to the latency query depends on the timestamp mode, so this message prompts the
         pipeline to ask for the latency again. */
      gst_element_post_message (GST_ELEMENT (self),
          gst_message_new_latency (GST_OBJECT (self)));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID (object, prop_id, pspec);
      break;
  }
}

static void
gst_ndivideosrc_get_property (GObject *object, guint prop_id, GValue *value,
    GParamSpec *pspec)
{
  GstNdiVideoSrc *self = GST_NDI_VIDEO_SRC (object);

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
    case PROP_BANDWIDTH_MODE:
      if (self->bandwidth == NDIlib_recv_bandwidth_lowest) {
        g_value_set_enum (value, 0);
      } else if (self->bandwidth == NDIlib_recv_bandwidth_highest) {
        g_value_set_enum (value, 1);
      } else {
        GST_WARNING_OBJECT (self,
            "Unsupported bandwidth mode, force highest mode");
        g_value_set_enum (value, 1);
      }
      break;
    case PROP_COLOR_FORMAT:
      g_value_set_enum (value, self->color_format);
      break;
    case PROP_TIMESTAMP_MODE:
      g_value_set_enum (value, self->timestamp_mode);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID (object, prop_id, pspec);
      break;
  }
}

/* Reads one attribute of the colorimetry element; NULL when absent. */
gchar *
gst_ndivideosrc_get_metadata_colorimetry_prop (const GRegex *pattern,
    const gchar *metadata)
{
  /* g_regex_match fills in the match info even when nothing matches, so it is freed on both paths.
     The fetched string is a separate copy that the caller must release with g_free. */
  GMatchInfo *match = NULL;
  gchar *value = NULL;

  if (g_regex_match (pattern, metadata, 0, &match))
    value = g_match_info_fetch (match, 1);
  g_match_info_free (match);
  return value;
}

/* Searches two parallel tables: names ends with NULL, and values holds the result at the same
   index. The comparison is exact and case-sensitive. On FALSE, *out is left untouched, so the
   caller may read it only after TRUE. For example, "bt_2100_pq" is at index 4 of the transfer
   names and yields GST_VIDEO_TRANSFER_SMPTE2084. */
static gboolean
lookup_value (const gchar *text, const gchar *const *names, const gint *values,
    gint *out)
{
  gint i;
  for (i = 0; names[i] != NULL; i++) {
    if (strcmp (text, names[i]) == 0) {
      *out = values[i];
      return TRUE;
    }
  }
  return FALSE;
}

/* These three setters exist because the colorimetry fields have different enum types; a common
   gint signature lets one table drive all of them. */
static void
set_primaries (GstVideoColorimetry *c, gint v)
{
  c->primaries = v;
}

static void
set_transfer (GstVideoColorimetry *c, gint v)
{
  c->transfer = v;
}

static void
set_matrix (GstVideoColorimetry *c, gint v)
{
  c->matrix = v;
}

/* One attribute of the colorimetry element: its pattern, its known names with
 * their GStreamer values, where it goes, and how the log names it. */
typedef struct
{
  /* Address of the static regex variable rather than the regex itself; it is dereferenced at the
     moment of matching. */
  GRegex **pattern;
  const gchar *const *names;
  const gint *values;
  void (*set) (GstVideoColorimetry *c, gint v);
  const gchar *extracted;
  const gchar *invalid;
} ColorimetryAttribute;

/* Overrides single colorimetry fields of info with what the sender's metadata names. info must
   already carry its format and default colorimetry: an attribute that is missing or has an unknown
   value leaves its field as it was, and the range is not changed here at all. */
static void
gst_ndivideosrc_update_video_info_with_metadata (GstNdiVideoSrc *self,
    const gchar *metadata, GstVideoInfo *info)
{
  /* Each names array and the values array after it must keep the same order, and only the names
     have a terminator. BT.2100 uses the BT.2020 primaries, hence the repeated last value; what
     sets it apart is the transfer function, where HLG and PQ have entries of their own. */
  static const gchar *const primaries_names[]
      = { "bt_601", "bt_709", "bt_2020", "bt_2100", NULL };
  static const gint primaries_values[]
      = { GST_VIDEO_COLOR_PRIMARIES_SMPTE170M, GST_VIDEO_COLOR_PRIMARIES_BT709,
          GST_VIDEO_COLOR_PRIMARIES_BT2020, GST_VIDEO_COLOR_PRIMARIES_BT2020 };
  static const gchar *const transfer_names[]
      = { "bt_601", "bt_709", "bt_2020", "bt_2100_hlg", "bt_2100_pq", NULL };
  static const gint transfer_values[] = { GST_VIDEO_TRANSFER_BT601,
    GST_VIDEO_TRANSFER_BT709, GST_VIDEO_TRANSFER_BT2020_10,
    GST_VIDEO_TRANSFER_ARIB_STD_B67, GST_VIDEO_TRANSFER_SMPTE2084 };
  static const gchar *const matrix_names[]
      = { "bt_601", "bt_709", "bt_2020", "bt_2100", NULL };
  static const gint matrix_values[]
      = { GST_VIDEO_COLOR_MATRIX_BT601, GST_VIDEO_COLOR_MATRIX_BT709,
          GST_VIDEO_COLOR_MATRIX_BT2020, GST_VIDEO_COLOR_MATRIX_BT2020 };
  const ColorimetryAttribute attributes[] = {
    { &primaries_regex, primaries_names, primaries_values, set_primaries,
        "color primaries", "color primaries" },
    { &transfer_regex, transfer_names, transfer_values, set_transfer,
        "color transfer function", "color transfer" },
    { &matrix_regex, matrix_names, matrix_values, set_matrix, "color matrix",
        "color matrix" },
  };
  GMatchInfo *match = NULL;
  gchar *element, *value;
  gboolean applied = FALSE;
  gsize i;
  gint v;

  if (!g_regex_match (color_element_regex, metadata, 0, &match)) {
    g_match_info_free (match);
    GST_LOG_OBJECT (self, "No colorimetry element in the video metadata");
    return;
  }
  /* Group 0 is the whole element. Only the first element in the metadata is considered. */
  element = g_match_info_fetch (match, 0);
  g_match_info_free (match);
  GST_LOG_OBJECT (self, "Found colorimetry metadata: %s", element);

  for (i = 0; i < G_N_ELEMENTS (attributes); i++) {
    const ColorimetryAttribute *a = &attributes[i];
    value
        = gst_ndivideosrc_get_metadata_colorimetry_prop (*a->pattern, element);
    if (!value)
      continue;
    /* With transfer="bt_2100_pq" and primaries="foo", the transfer becomes SMPTE2084, the
       primaries keep their default and a log line reports "foo". Since one attribute was applied,
       the warning after the loop is not raised. */
    if (lookup_value (value, a->names, a->values, &v)) {
      a->set (&info->colorimetry, v);
      applied = TRUE;
      GST_LOG_OBJECT (self, "Extracted the %s from colorimetry metadata: %s",
          a->extracted, value);
    } else {
      GST_LOG_OBJECT (self, "No valid %s in colorimetry metadata: %s",
          a->invalid, value);
    }
    g_free (value);
  }
  if (!applied)
    GST_WARNING_OBJECT (self,
        "Found a colorimetry element in the video metadata but "
        "failed to extract any information from it: %s",
        element);
  g_free (element);
}

/* Translates an NDI frame header into a GstVideoInfo, for start as well as for each frame that
   create captures. Formats with and without alpha share one GStreamer format (RGBA and RGBX both
   give RGBx, UYVA and UYVY both give UYVY), so a sender that merely switches alpha on does not
   cause a format change. On FALSE the content of info must not be used. */
gboolean
gst_ndivideosrc_get_video_info_from_ndi_frame (GstNdiVideoSrc *self,
    const NDIlib_video_frame_v2_t *frame, GstVideoInfo *info)
{
  GstVideoFormat format;

  switch (frame->FourCC) {
    case NDIlib_FourCC_video_type_P216:
    case NDIlib_FourCC_video_type_PA16:
      format = GST_VIDEO_FORMAT_v216;
      break;
    case NDIlib_FourCC_video_type_RGBA:
    case NDIlib_FourCC_video_type_RGBX:
      format = GST_VIDEO_FORMAT_RGBx;
      break;
    case NDIlib_FourCC_video_type_BGRA:
    case NDIlib_FourCC_video_type_BGRX:
      format = GST_VIDEO_FORMAT_BGRx;
      break;
    case NDIlib_FourCC_video_type_UYVA:
    case NDIlib_FourCC_video_type_UYVY:
      format = GST_VIDEO_FORMAT_UYVY;
      break;
    default:
      return FALSE;
  }
  /* Everything below comes from the network: sizes, stride and rate are checked
   * first. */
  if (!ndiutil_video_frame_is_sane (frame))
    return FALSE;
  /* This call initialises info from scratch, so colorimetry and frame rate have to be set after
     it. */
  if (!gst_video_info_set_format (info, format, frame->xres, frame->yres))
    return FALSE;
  if (GST_VIDEO_INFO_IS_YUV (info))
    info->colorimetry.range = GST_VIDEO_COLOR_RANGE_16_235;
  /* The steps go from general to specific, each overriding the one before. A 1920x1080 frame keeps
     the defaults because the comparisons are strict. A 3840x2160 UYVY frame gets the bt2020 set,
     and if its metadata then says only transfer="bt_2100_pq", the transfer alone is replaced while
     primaries and matrix stay BT.2020. */
  if (frame->xres > 1920 || frame->yres > 1080)
    gst_video_colorimetry_from_string (&info->colorimetry, "bt2020");
  if (frame->p_metadata != NULL)
    gst_ndivideosrc_update_video_info_with_metadata (self, frame->p_metadata,
        info);
  /* The rate is part of the info that create compares, so a sender that changes only its frame
     rate also triggers a reconfiguration. */
  GST_VIDEO_INFO_FPS_N (info) = frame->frame_rate_N;
  GST_VIDEO_INFO_FPS_D (info) = frame->frame_rate_D;
  return TRUE;
}

gboolean
gst_ndivideosrc_set_state (GstNdiVideoSrc *self, GstState state,
    const gchar *state_name)
{
  return ndiutil_set_state (GST_ELEMENT (self), GST_CAT_DEFAULT, state,
      state_name);
}

/* Gives the held frame back to the NDI runtime, which owns the pixel memory. The flag is cleared
   at once so that the frame cannot be returned twice, and zeroing the struct leaves no stale data
   pointer. Calling it with nothing held does nothing. */
static void
gst_ndivideosrc_release_held (GstNdiVideoSrc *self)
{
  if (self->have_held) {
    self->ndi_lib->recv_free_video_v2 (self->receiver, &self->held);
    self->have_held = FALSE;
    memset (&self->held, 0, sizeof self->held);
  }
}

static void
gst_ndivideosrc_destroy_receiver (GstNdiVideoSrc *self)
{
  /* The frame has to be returned through the receiver that delivered it, so this must come before
     recv_destroy. Both steps check their state first, which makes a repeated call harmless. */
  gst_ndivideosrc_release_held (self);
  if (self->receiver) {
    self->ndi_lib->recv_destroy (self->receiver);
    self->receiver = NULL;
  }
}

/* Connects to the sender and settles the first output format before data flows. It waits for a
   real frame and otherwise assumes 1080p UYVY, so a sender that is connected but silent does not
   make the start fail. */
static gboolean
gst_ndivideosrc_start (GstBaseSrc *src)
{
  GstNdiVideoSrc *self = GST_NDI_VIDEO_SRC (src);
  NDIlib_video_frame_v2_t frame;
  gint64 begin;
  gboolean known;

  if (!ndiutil_can_start (GST_ELEMENT (self), GST_CAT_DEFAULT, self->ndi_loaded,
          self->ndi_name))
    return FALSE;
  memset (&self->recv_settings, 0, sizeof self->recv_settings);
  self->recv_settings.color_format
      = (NDIlib_recv_color_format_e) self->color_format;
  self->recv_settings.bandwidth = (NDIlib_recv_bandwidth_e) self->bandwidth;
  /* Asks the runtime for whole frames instead of separate fields; the video info built from a
     frame records no interlacing. */
  self->recv_settings.allow_video_fields = false;
  self->recv_settings.p_ndi_recv_name
      = self->receiver_ndi_name ? self->receiver_ndi_name : "video_receiver";
  /* The settings must be complete at this point because the receiver is created from them. The
     timestamp mode is passed by address, so the helper can replace the mode that create will
     switch on. */
  if (!ndiutil_find_and_connect (GST_ELEMENT (self), GST_CAT_DEFAULT,
          self->ndi_lib, self->ndi_name, self->connect_timeout,
          &self->recv_settings, &self->source_name, &self->source_url,
          &self->timestamp_mode, &self->receiver))
    return FALSE;

  begin = g_get_monotonic_time ();
  /* The body runs at least once, even with a timeout of 0. The monotonic clock counts
     microseconds, so the division gives milliseconds: with the default of 5000, a capture that
     returns without video after 1200 ms is tried again. */
  do {
    memset (&frame, 0, sizeof frame);
    if (self->ndi_lib->recv_capture_v2 (self->receiver, &frame, NULL, NULL,
            self->timeout)
        == NDIlib_frame_type_video) {
      /* The struct is copied but the pixels stay in the runtime's memory, so holding the frame
         means owing it a release. It remains available to create in case no newer frame arrives in
         time. */
      self->held = frame;
      self->have_held = TRUE;
      break;
    }
  } while ((g_get_monotonic_time () - begin) / 1000 < (gint64) self->timeout);

  if (self->have_held) {
    known = gst_ndivideosrc_get_video_info_from_ndi_frame (self, &self->held,
        &self->info);
    /* Copy for the log message below only; ownership stays with the held slot. */
    frame = self->held;
  } else {
    /* No video yet: the format comes from a placeholder, which is not held. */
    memset (&frame, 0, sizeof frame);
    frame.xres = 1920;
    frame.yres = 1080;
    frame.FourCC = NDIlib_FourCC_video_type_UYVY;
    frame.frame_rate_N = 30000;
    frame.frame_rate_D = 1001;
    frame.frame_format_type = NDIlib_frame_format_type_progressive;
    /* 1920 pixels at 2 bytes each for UYVY. */
    frame.line_stride_in_bytes = 3840;
    frame.timecode = NDIlib_send_timecode_synthesize;
    frame.timestamp = NDIlib_recv_timestamp_undefined;
    /* The placeholder passes through the same checks as a real frame, so it gets a real zeroed
       buffer of 3840 x 1080 = 4147200 bytes. The memory comes from GLib, not from the NDI runtime,
       and is therefore freed here with g_free. Until a frame arrives, create has nothing held and
       sends black pictures in this format. */
    frame.p_data = g_malloc0 ((gsize) frame.line_stride_in_bytes * frame.yres);
    known = gst_ndivideosrc_get_video_info_from_ndi_frame (self, &frame,
        &self->info);
    g_free (frame.p_data);
    frame.p_data = NULL;
  }

  if (!known) {
    GST_ELEMENT_ERROR (self, RESOURCE, NOT_FOUND,
        ("Video format not supported"), ("Video format not supported"));
    /* GstBaseSrc does not call stop after a failed start: release the run here.
     */
    gst_ndivideosrc_destroy_receiver (self);
    return FALSE;
  }
  GST_LOG_OBJECT (self,
      "NDI video format: resolution [%ix%i], stride=[%i], format [%c%c%c%c], framerate [%i/%i]",
      frame.xres, frame.yres, frame.line_stride_in_bytes,
      (gchar) (frame.FourCC & 0xff), (gchar) ((frame.FourCC >> 8) & 0xff),
      (gchar) ((frame.FourCC >> 16) & 0xff),
      (gchar) ((frame.FourCC >> 24) & 0xff), frame.frame_rate_N,
      frame.frame_rate_D);
  /* Set last: from here on get_caps offers the fixed format in self->info instead of passing NULL
     to its helper. */
  self->caps_known = TRUE;
  return TRUE;
}

static gboolean
gst_ndivideosrc_stop (GstBaseSrc *src)
{
  GstNdiVideoSrc *self = GST_NDI_VIDEO_SRC (src);

  GST_LOG_OBJECT (self, "gst_ndivideosrc_stop...");
  /* The counters belong to the receiver, so they must be read before it is destroyed. */
  if (self->receiver) {
    self->ndi_lib->recv_get_performance (self->receiver, &self->perf_total,
        &self->perf_dropped);
    GST_TRACE_OBJECT (self,
        "Statistics: frames dropped [%lli] on [%lli] frames",
        (long long) self->perf_dropped.video_frames,
        (long long) self->perf_total.video_frames);
  }
  /* create holds this lock while it captures and copies, so the receiver and the held frame cannot
     disappear in the middle of a frame. */
  g_mutex_lock (&self->lock);
  /* One owner per runtime frame: the held slot. */
  gst_ndivideosrc_destroy_receiver (self);
  /* A format change still pending from this run must not be applied to the next one, where
     pending_info would be out of date. */
  self->reconfigure = FALSE;
  g_mutex_unlock (&self->lock);
  gst_ndivideosrc_reset_run (self);
  return TRUE;
}

static gboolean
gst_ndivideosrc_query (GstBaseSrc *src, GstQuery *query)
{
  GstNdiVideoSrc *self = GST_NDI_VIDEO_SRC (src);

  GST_LOG_OBJECT (self, "gst_ndivideosrc_query...");
  /* Before the first frame the duration is still GST_CLOCK_TIME_NONE. If the helper does not
     answer, the query falls through to the base class, as do the other query types. */
  if (GST_QUERY_TYPE (query) == GST_QUERY_LATENCY) {
    GstClockTime duration;

    GST_OBJECT_LOCK (self);
    duration = self->frame_duration;
    GST_OBJECT_UNLOCK (self);
    if (ndiutil_answer_latency (src, GST_CAT_DEFAULT, query,
            self->timestamp_mode, duration))
      return TRUE;
    GST_LOG_OBJECT (self, "gst_ndivideosrc_query... latency");
  }
  return GST_BASE_SRC_CLASS (parent_class)->query (src, query);
}

static GstCaps *
gst_ndivideosrc_get_caps (GstBaseSrc *src, GstCaps *filter)
{
  GstNdiVideoSrc *self = GST_NDI_VIDEO_SRC (src);

  GST_LOG_OBJECT (self, "filter caps are %" GST_PTR_FORMAT, filter);
  return ndiutil_fixed_or_template_caps (src, GST_CAT_DEFAULT,
      self->caps_known ? gst_video_info_to_caps (&self->info) : NULL);
}

/* Applies a format change: own state to PAUSED, new caps to the peer, back to
 * PLAYING. */
static GstFlowReturn
gst_ndivideosrc_reconfigure (GstNdiVideoSrc *self)
{
  GstCaps *caps;
  gboolean ok;

  /* Held through the whole switch. GMutex is not recursive, so create calls this function before
     taking the lock itself. */
  g_mutex_lock (&self->lock);
  GST_LOG_OBJECT (self, "Reconfiguring (%i, %i) -> (%i, %i)",
      GST_VIDEO_INFO_WIDTH (&self->info), GST_VIDEO_INFO_HEIGHT (&self->info),
      GST_VIDEO_INFO_WIDTH (&self->pending_info),
      GST_VIDEO_INFO_HEIGHT (&self->pending_info));
  caps = gst_video_info_to_caps (&self->pending_info);
  ok = gst_ndivideosrc_set_state (self, GST_STATE_PAUSED, "PAUSED");
  if (ok)
    ok = ndiutil_update_caps (GST_BASE_SRC (self), GST_CAT_DEFAULT, caps);
  gst_caps_unref (caps);
  /* self->info is replaced only after the caps update has succeeded, and before negotiation,
     because get_caps builds its answer from it. If the PAUSED step or the caps update fails, the
     old format stays in place. */
  if (ok) {
    self->info = self->pending_info;
    gst_base_src_negotiate (GST_BASE_SRC (self));
    ok = gst_ndivideosrc_set_state (self, GST_STATE_PLAYING, "PLAYING");
  }
  /* On failure the flag stays set, so another create call would attempt the change again before
     touching a frame. */
  if (ok)
    self->reconfigure = FALSE;
  g_mutex_unlock (&self->lock);

  return ndiutil_reconfigure_result (GST_BASE_SRC (self), ok, "video");
}

static void
gst_ndivideosrc_read_statistics (GstNdiVideoSrc *self)
{
  self->ndi_lib->recv_get_performance (self->receiver, &self->perf_total,
      &self->perf_dropped);
  self->ndi_lib->recv_get_queue (self->receiver, &self->queue);
}

static void
gst_ndivideosrc_log_statistics (GstNdiVideoSrc *self)
{
  GST_LOG_OBJECT (self,
      "Statistics: dropped frame [%lli] on [%lli] frames. Frames in the queue [%i]",
      (long long) self->perf_dropped.video_frames,
      (long long) self->perf_total.video_frames, self->queue.video_frames);
}

/* Runs for the first buffer of a run, when frame_count is 0. It records the reference times for
   the relative values in the log, sets the block size to one full picture and makes the frame
   duration available to the latency query. */
static void
gst_ndivideosrc_first_frame_configure (GstNdiVideoSrc *self,
    GstClockTime timecode, GstClockTime timestamp, GstClockTime received,
    GstClockTime duration)
{
  self->first_timecode = timecode;
  self->first_timestamp = timestamp;
  self->first_received_time = received;
  GST_LOG_OBJECT (self,
      "NDI first frame timecode %" GST_TIME_FORMAT
      ", timestamp %" GST_TIME_FORMAT ", receivedtime %" GST_TIME_FORMAT,
      GST_TIME_ARGS (timecode), GST_TIME_ARGS (timestamp),
      GST_TIME_ARGS (received));
  gst_base_src_set_blocksize (GST_BASE_SRC (self),
      GST_VIDEO_INFO_SIZE (&self->info));
  gst_ndivideosrc_read_statistics (self);
  gst_ndivideosrc_log_statistics (self);
  GST_OBJECT_LOCK (self);
  self->frame_duration = duration;
  GST_OBJECT_UNLOCK (self);
  /* Posted after the object lock is released, because posting a message takes that lock itself.
     The message causes a new latency query, which now finds a valid duration. */
  gst_element_post_message (GST_ELEMENT (self),
      gst_message_new_latency (GST_OBJECT (self)));
}

static GstClockTime
relative_time (GstClockTime value, GstClockTime first)
{
  /* The values are unsigned, so a clock that steps back (first 100, value 90) would wrap to a huge
     number; such a case is reported as GST_CLOCK_TIME_NONE instead. */
  if (!GST_CLOCK_TIME_IS_VALID (value) || !GST_CLOCK_TIME_IS_VALID (first)
      || value < first)
    return GST_CLOCK_TIME_NONE;
  return value - first;
}

static void
gst_ndivideosrc_check_ndi_time_info (GstNdiVideoSrc *self,
    GstClockTime received, GstClockTime timestamp, GstClockTime timecode,
    GstClockTime duration)
{
  GST_LOG_OBJECT (self,
      "NDI frame [%lld]: received time %" GST_TIME_FORMAT
      ", timestamp %" GST_TIME_FORMAT ", timecode %" GST_TIME_FORMAT
      ", relative timestamp %" GST_TIME_FORMAT
      ", relative timecode %" GST_TIME_FORMAT ", system now %" GST_TIME_FORMAT
      ", duration %" GST_TIME_FORMAT,
      (long long) self->frame_count, GST_TIME_ARGS (received),
      GST_TIME_ARGS (timestamp), GST_TIME_ARGS (timecode),
      GST_TIME_ARGS (relative_time (timestamp, self->first_timestamp)),
      GST_TIME_ARGS (relative_time (timecode, self->first_timecode)),
      GST_TIME_ARGS ((GstClockTime) g_get_real_time () * GST_USECOND),
      GST_TIME_ARGS (duration));
  /* Warns when a frame comes more than 2 ms later than the sender's clock predicts. At 30000/1001
     the duration is about 33.37 ms: after a frame at 1000 ms, one at 1034 ms is accepted, while
     one at 1066.7 ms is reported as a gap of about 33.4 ms. A repeated frame has an unchanged
     timestamp and raises no warning. Unknown times skip the test. */
  if (GST_CLOCK_TIME_IS_VALID (self->previous_timestamp)
      && GST_CLOCK_TIME_IS_VALID (timestamp)
      && GST_CLOCK_TIME_IS_VALID (duration)
      && self->previous_timestamp + duration + 2 * GST_MSECOND < timestamp) {
    GstClockTime expected = self->previous_timestamp + duration;
    GST_WARNING_OBJECT (self,
        "Gap of %" GST_TIME_FORMAT
        " between the expected timestamp %" GST_TIME_FORMAT
        " and the received timestamp %" GST_TIME_FORMAT,
        GST_TIME_ARGS (timestamp - expected), GST_TIME_ARGS (expected),
        GST_TIME_ARGS (timestamp));
  }
  gst_ndivideosrc_read_statistics (self);
  if (self->perf_dropped.video_frames > 0)
    gst_ndivideosrc_log_statistics (self);
}

/* Produces one buffer per call: a new frame if one arrives within a frame interval, otherwise the
   held frame again, or black if nothing is held. The output thus keeps going when the sender
   pauses. */
static GstFlowReturn
gst_ndivideosrc_create (GstPushSrc *src, GstBuffer **buf)
{
  GstNdiVideoSrc *self = GST_NDI_VIDEO_SRC (src);
  NDIlib_video_frame_v2_t frame, released;
  const NDIlib_video_frame_v2_t *out = NULL;
  gboolean release_after = FALSE;
  GstClockTime received, duration, timestamp, timecode, pts;
  GstBuffer *buffer;
  GstMapInfo map;
  guint64 timeout;
  gint fps_n, fps_d;

  /* The change was noticed by the previous call, whose buffer still had the old format. It is
     applied here, before a buffer is allocated, so that the size below comes from the new format. */
  if (self->reconfigure) {
    GstFlowReturn ret = gst_ndivideosrc_reconfigure (self);
    if (ret != GST_FLOW_OK)
      return ret;
  }

  g_mutex_lock (&self->lock);
  buffer
      = gst_buffer_new_allocate (NULL, GST_VIDEO_INFO_SIZE (&self->info), NULL);

  /* Wait one frame interval for new video, then repeat the held frame. */
  fps_n = GST_VIDEO_INFO_FPS_N (&self->info);
  fps_d = GST_VIDEO_INFO_FPS_D (&self->info);
  /* For 30000/1001 this is 1000 * 1001 / 30000 = 33.37, rounded to 33 ms. A rate above 2000 frames
     per second would round to 0, which means no waiting at all, so the lower limit is 1; the upper
     limit fits the uint32_t argument. */
  timeout = gst_util_uint64_scale_int_round (1000, fps_d, fps_n);
  timeout = CLAMP (timeout, 1, G_MAXUINT32);

  memset (&frame, 0, sizeof frame);
  if (self->ndi_lib->recv_capture_v2 (self->receiver, &frame, NULL, NULL,
          (uint32_t) timeout)
      == NDIlib_frame_type_video) {
    GstVideoInfo info;
    gst_video_info_init (&info);
    if (!gst_ndivideosrc_get_video_info_from_ndi_frame (self, &frame, &info)) {
      GST_ELEMENT_ERROR (self, RESOURCE, NOT_FOUND,
          ("Video format not supported or impossible to retreive video information from NDI frame"),
          ("Video format not supported or impossible to retreive video information from NDI frame"));
      /* This frame never reached the held slot, so it is returned to the runtime here. */
      self->ndi_lib->recv_free_video_v2 (self->receiver, &frame);
      out = self->have_held ? &self->held : NULL;
    } else if (gst_video_info_is_equal (&info, &self->info)) {
      /* The old frame is given back before the new one takes its slot; overwriting the slot first
         would lose the only reference to the old frame. */
      gst_ndivideosrc_release_held (self);
      self->held = frame;
      self->have_held = TRUE;
      out = &self->held;
    } else {
      /* The frame bringing the change is held; the one held before goes out in
       * the current format this time and is released after its copy. */
      self->pending_info = info;
      self->reconfigure = TRUE;
      if (self->have_held) {
        released = self->held;
        release_after = TRUE;
        out = &released;
      }
      self->held = frame;
      self->have_held = TRUE;
    }
  } else {
    out = self->have_held ? &self->held : NULL;
  }

  received = ndiutil_running_time (GST_ELEMENT (self));
  /* In nanoseconds, truncated: 30000/1001 gives 33366666. */
  duration = gst_util_uint64_scale_int (GST_SECOND, fps_d, fps_n);
  timestamp
      = out ? ndiutil_ndi_time_to_gst (out->timestamp) : GST_CLOCK_TIME_NONE;
  timecode
      = out ? ndiutil_ndi_time_to_gst (out->timecode) : GST_CLOCK_TIME_NONE;

  /* Must precede the time check below, which logs times relative to the values stored here. */
  if (self->frame_count == 0)
    gst_ndivideosrc_first_frame_configure (self, timecode, timestamp, received,
        duration);
  gst_ndivideosrc_check_ndi_time_info (self, received, timestamp, timecode,
      duration);

  /* The sender's clock values are used as they are, and a frame without one falls back to the
     received time. With a mode that has no case of its own, the buffer carries no PTS. */
  switch (self->timestamp_mode) {
    case WEX_NDI_TIMESTAMP_RECEIVED_TIME:
      pts = received;
      break;
    case WEX_NDI_TIMESTAMP_TIMESTAMP:
      pts = GST_CLOCK_TIME_IS_VALID (timestamp) ? timestamp : received;
      break;
    case WEX_NDI_TIMESTAMP_TIMECODE:
      pts = GST_CLOCK_TIME_IS_VALID (timecode) ? timecode : received;
      break;
    default:
      pts = GST_CLOCK_TIME_NONE;
      break;
  }
  GST_BUFFER_PTS (buffer) = pts;
  GST_BUFFER_DURATION (buffer) = duration;
  GST_BUFFER_OFFSET (buffer) = self->frame_count;
  GST_BUFFER_OFFSET_END (buffer) = self->frame_count;
  GST_LOG_OBJECT (self,
      "Buffer PTS %" GST_TIME_FORMAT ", Duration %" GST_TIME_FORMAT,
      GST_TIME_ARGS (pts), GST_TIME_ARGS (duration));

  gst_buffer_map (buffer, &map, GST_MAP_WRITE);
  if (map.size == GST_VIDEO_INFO_SIZE (&self->info)) {
    /* New buffer memory is not cleared by the allocation, so black is written when there is no
       frame to copy; otherwise leftover memory contents would be shown. */
    if (out == NULL)
      ndiutil_fill_black (&self->info, map.data, map.size);
    else if (!ndiutil_copy_video_frame (out, &self->info, map.data))
      GST_ERROR_OBJECT (self, "Failed to copy the video frame");
  } else {
    GST_ERROR_OBJECT (self, "Invalid frame size, expecting %li, got %li",
        (long) GST_VIDEO_INFO_SIZE (&self->info), (long) map.size);
    ndiutil_fill_black (&self->info, map.data, map.size);
  }
  gst_buffer_unmap (buffer, &map);

  /* Only now: the copy above still read the pixels of this frame, which belong to the runtime. */
  if (release_after)
    self->ndi_lib->recv_free_video_v2 (self->receiver, &released);
  self->frame_count++;
  /* Stored after the gap check, which needs the timestamp of the buffer before this one. It
     becomes GST_CLOCK_TIME_NONE after a black buffer, so the next check is skipped. */
  self->previous_timestamp = timestamp;
  g_mutex_unlock (&self->lock);

  *buf = buffer;
  return GST_FLOW_OK;
}

static gboolean
plugin_init (GstPlugin *plugin)
{
  GST_DEBUG_CATEGORY_INIT (gst_ndivideosrc_debug, "wexndivideosrc", 0,
      "Wexmoor NDI video src");
  /* The enum types have to exist before gst_element_register, because registering the element
     creates its class, and class_init installs properties that use these types. A type of 0 means
     that registration failed, and the plugin then refuses to load. */
  bandwidth_type = ndiutil_register_enum ("bandwidth-mode", bandwidth_values);
  color_format_type
      = ndiutil_register_enum ("color-format", color_format_values);
  timestamp_mode_type
      = ndiutil_register_enum ("timestamp-mode", timestamp_mode_values);
  if (!bandwidth_type || !color_format_type || !timestamp_mode_type)
    return FALSE;
  return gst_element_register (plugin, "wexndivideosrc", GST_RANK_NONE,
      GST_TYPE_NDI_VIDEO_SRC);
}

GST_PLUGIN_DEFINE (GST_VERSION_MAJOR, GST_VERSION_MINOR, wexndivideosrc,
    "NDI video receiver", plugin_init, VERSION, "Proprietary", PACKAGE, ORIGIN)
