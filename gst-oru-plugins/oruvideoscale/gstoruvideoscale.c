/*
 * Shrinks video to fit a maximum width and height, keeping its proportions, with a videoscale and
 * a capsfilter inside a bin. A CAPS event on the sink pad drives it: the output size is computed,
 * written to the capsfilter, and the event then travels on into videoscale. Property setters just
 * store values in the instance, so a new limit, method or thread count takes effect at the next
 * CAPS event. Pictures within the limits keep their size, and nothing is enlarged.
 */
#include "gstoruvideoscale.h"

#include <gst/video/video.h>
#include <oru/gst_common.h>

GST_DEBUG_CATEGORY_STATIC (gst_oru_video_scale_debug);
#define GST_CAT_DEFAULT gst_oru_video_scale_debug

#define DEFAULT_MAX_WIDTH 0
#define DEFAULT_MAX_HEIGHT 0
#define DEFAULT_METHOD GST_ORU_VIDEO_SCALE_BILINEAR
#define DEFAULT_N_THREADS 1
/* Upper bound of both size properties; GObject brings values outside the declared range back into
   it before the setter runs. */
#define MAX_DIMENSION 99999

enum
{
  /* GObject reserves property id 0, so the real ids start at 1. */
  PROP_0,
  PROP_MAX_WIDTH,
  PROP_MAX_HEIGHT,
  PROP_METHOD,
  PROP_N_THREADS
};

struct _GstOruVideoScale
{
  GstBin parent;
  gint max_width;
  gint max_height;
  GstOruVideoScaleMethod method;
  guint n_threads;
  GstPad *sinkpad;
  GstPad *srcpad;
  /* Both are borrowed pointers: once added, the bin owns the elements. They are null if the
     factory could not make them. */
  GstElement *videoscale;
  GstElement *capsfilter;
};

G_DEFINE_TYPE (GstOruVideoScale, gst_oru_video_scale, GST_TYPE_BIN)

#define ORU_VIDEO_SCALE_CAPS                                                   \
  GST_VIDEO_CAPS_MAKE (GST_VIDEO_FORMATS_ALL)                                  \
  ";" GST_VIDEO_CAPS_MAKE_WITH_FEATURES ("ANY", GST_VIDEO_FORMATS_ALL)

static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE ("sink",
    GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS (ORU_VIDEO_SCALE_CAPS));
static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE ("src",
    GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS (ORU_VIDEO_SCALE_CAPS));

GType
gst_oru_video_scale_method_get_type (void)
{
  static gsize type = 0;
  /* Static because the type system keeps using this table after registration. The numbers are
     handed to videoscale's own method property, so they must agree with its enum. */
  static const GEnumValue values[] = {
    { GST_ORU_VIDEO_SCALE_NEAREST, "Nearest Neighbour", "nearest-neighbour" },
    { GST_ORU_VIDEO_SCALE_BILINEAR, "Bilinear (2-tap)", "bilinear" },
    { GST_ORU_VIDEO_SCALE_4TAP, "4-tap Sinc", "4-tap" },
    { GST_ORU_VIDEO_SCALE_LANCZOS, "Lanczos", "lanczos" },
    { GST_ORU_VIDEO_SCALE_BILINEAR2, "Bilinear (multi-tap)", "bilinear2" },
    { GST_ORU_VIDEO_SCALE_SINC, "Sinc (multi-tap)", "sinc" },
    { GST_ORU_VIDEO_SCALE_HERMITE, "Hermite (multi-tap)", "hermite" },
    { GST_ORU_VIDEO_SCALE_SPLINE, "Spline (multi-tap)", "spline" },
    { GST_ORU_VIDEO_SCALE_CATROM, "Catmull-Rom (multi-tap)", "catrom" },
    { GST_ORU_VIDEO_SCALE_MITCHELL, "Mitchell (multi-tap)", "mitchell" },
    { 0, NULL, NULL },
  };
  /* One thread registers the type while others wait here; later calls find a non-zero value and go
     straight to the return. */
  if (g_once_init_enter (&type)) {
    GType t = g_enum_register_static ("GstOruVideoScaleMethod", values);
    g_once_init_leave (&type, t);
  }
  return (GType) type;
}

/* Output size for a w x h source limited to max_w x max_h (0 = no limit). */
static void
gst_oru_video_scale_compute_size (gint w, gint h, gint max_w, gint max_h,
    gint *out_w, gint *out_h)
{
  /* A limit counts just when it is set and smaller than the source, so an equal or larger one
     changes nothing. */
  gboolean limit_w = max_w != 0 && max_w < w;
  gboolean limit_h = max_h != 0 && max_h < h;
  *out_w = w;
  *out_h = h;
  if (!limit_w && !limit_h)
    return;
  gfloat ratio_w = limit_w ? (gfloat) max_w / (gfloat) w : 1.0f;
  gfloat ratio_h = limit_h ? (gfloat) max_h / (gfloat) h : 1.0f;
  /* The smaller ratio satisfies both limits, and a side without a limit has 1.0 and does not
     matter. 1920x1080 limited to 1280x600 gives 0.667 and 0.556; 0.556 wins and the result,
     rounded to nearest, is 1067x600. */
  gfloat s = ratio_w < ratio_h ? ratio_w : ratio_h;
  *out_w = (gint) ((gfloat) w * s + 0.5f);
  *out_h = (gint) ((gfloat) h * s + 0.5f);
  /* A very thin picture must not shrink to nothing: keep at least one pixel. */
  if (*out_w < 1)
    *out_w = 1;
  /* For example, 1000x2 limited to width 100 scales by 0.1: 0.2 + 0.5 truncates to 0 and is raised
     to 1. */
  if (*out_h < 1)
    *out_h = 1;
}

/* Acts on CAPS arriving at the sink pad; every event, handled or not, ends in the default handler,
   which forwards it. Caps that don't parse as video pass on with the filter unchanged. */
static gboolean
gst_oru_video_scale_event (GstPad *pad, GstObject *parent, GstEvent *event)
{
  GstOruVideoScale *self = GST_ORU_VIDEO_SCALE (parent);
  if (GST_EVENT_TYPE (event) == GST_EVENT_CAPS
      && GST_PAD_DIRECTION (pad) == GST_PAD_SINK) {
    GstCaps *caps = NULL;
    GstVideoInfo info;
    gst_event_parse_caps (event, &caps);
    if (caps && gst_video_info_from_caps (&info, caps)) {
      gint w = GST_VIDEO_INFO_WIDTH (&info);
      gint h = GST_VIDEO_INFO_HEIGHT (&info);
      GST_INFO_OBJECT (self,
          "downscale video resolution if required: source resolution [%ix%i], maximum resolution "
          "[%ix%i]",
          w, h, self->max_width, self->max_height);
      gint new_w, new_h;
      gst_oru_video_scale_compute_size (w, h, self->max_width, self->max_height,
          &new_w, &new_h);
      GST_INFO_OBJECT (self, "new resolution: resolution [%ix%i]", new_w,
          new_h);
      /* The event's caps are borrowed and may be shared, so a copy is edited. Format, frame rate
         and the other fields stay as they came, which means the filter pins those too. */
      GstCaps *filter = gst_caps_copy (caps);
      gst_caps_set_simple (filter, "width", G_TYPE_INT, new_w, "height",
          G_TYPE_INT, new_h, NULL);
      /* Must be set before the event is forwarded, because videoscale negotiates its output
         against this filter. The property keeps its own reference, so the local one is dropped. */
      g_object_set (self->capsfilter, "caps", filter, NULL);
      gst_caps_unref (filter);
      g_object_set (self->videoscale, "n-threads", self->n_threads, "method",
          (gint) self->method, NULL);
    }
  }
  return gst_pad_event_default (pad, parent, event);
}

static void
gst_oru_video_scale_set_property (GObject *object, guint prop_id,
    const GValue *value, GParamSpec *pspec)
{
  GstOruVideoScale *self = GST_ORU_VIDEO_SCALE (object);
  switch (prop_id) {
    case PROP_MAX_WIDTH:
      self->max_width = g_value_get_int (value);
      break;
    case PROP_MAX_HEIGHT:
      self->max_height = g_value_get_int (value);
      break;
    case PROP_METHOD:
      self->method = (GstOruVideoScaleMethod) g_value_get_enum (value);
      break;
    case PROP_N_THREADS:
      self->n_threads = g_value_get_uint (value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID (object, prop_id, pspec);
      break;
  }
}

static void
gst_oru_video_scale_class_init (GstOruVideoScaleClass *klass)
{
  GObjectClass *gobject_class = G_OBJECT_CLASS (klass);
  GstElementClass *element_class = GST_ELEMENT_CLASS (klass);
  /* The properties are write-only, so there is no get_property handler to install. */
  gobject_class->set_property = gst_oru_video_scale_set_property;

  g_object_class_install_property (gobject_class, PROP_MAX_WIDTH,
      g_param_spec_int ("max-width", "Max-Width",
          "The maximum width of the output frame", 0, MAX_DIMENSION,
          DEFAULT_MAX_WIDTH, G_PARAM_WRITABLE | G_PARAM_STATIC_STRINGS));
  g_object_class_install_property (gobject_class, PROP_MAX_HEIGHT,
      g_param_spec_int ("max-height", "Max-Height",
          "The maximum height of the output frame", 0, MAX_DIMENSION,
          DEFAULT_MAX_HEIGHT, G_PARAM_WRITABLE | G_PARAM_STATIC_STRINGS));
  g_object_class_install_property (gobject_class, PROP_METHOD,
      g_param_spec_enum ("method", "method", "method",
          GST_TYPE_ORU_VIDEO_SCALE_METHOD, DEFAULT_METHOD,
          G_PARAM_WRITABLE | G_PARAM_STATIC_STRINGS));
  g_object_class_install_property (gobject_class, PROP_N_THREADS,
      g_param_spec_uint ("n-threads", "Threads",
          "Maximum number of threads to use", 0, G_MAXUINT, DEFAULT_N_THREADS,
          G_PARAM_WRITABLE | G_PARAM_STATIC_STRINGS));

  gst_element_class_add_static_pad_template (element_class, &sink_template);
  gst_element_class_add_static_pad_template (element_class, &src_template);
  gst_type_mark_as_plugin_api (GST_TYPE_ORU_VIDEO_SCALE_METHOD, 0);
}

static void
gst_oru_video_scale_init (GstOruVideoScale *self)
{
  self->max_width = DEFAULT_MAX_WIDTH;
  self->max_height = DEFAULT_MAX_HEIGHT;
  self->method = DEFAULT_METHOD;
  self->n_threads = DEFAULT_N_THREADS;

  self->videoscale = gst_element_factory_make ("videoscale", NULL);
  self->capsfilter = gst_element_factory_make ("capsfilter", NULL);
  const gboolean inner = self->videoscale && self->capsfilter;
  if (inner) {
    /* Rounding to whole pixels can shift the proportions slightly; with borders on, videoscale
       could fill the difference with black bars. */
    g_object_set (self->videoscale, "add-borders", FALSE, "n-threads",
        self->n_threads, NULL);
    /* Adding comes before linking, since elements must share a bin to be linked. The bin takes
       ownership here. */
    gst_bin_add_many (GST_BIN (self), self->videoscale, self->capsfilter, NULL);
    gst_element_link (self->videoscale, self->capsfilter);
  } else {
    GST_ERROR_OBJECT (self, "videoscale or capsfilter is not available");
  }
  self->sinkpad = gst_oru_add_ghost_pad (GST_ELEMENT (self), "sink",
      inner ? self->videoscale : NULL, "sink");
  self->srcpad = gst_oru_add_ghost_pad (GST_ELEMENT (self), "src",
      inner ? self->capsfilter : NULL, "src");
  /* Both pads share the handler, but its direction test makes the source pad forward everything
     unchanged. */
  gst_pad_set_event_function (self->sinkpad, gst_oru_video_scale_event);
  gst_pad_set_event_function (self->srcpad, gst_oru_video_scale_event);
}

static gboolean
plugin_init (GstPlugin *plugin)
{
  /* The category has to exist before an element can log through it. Rank NONE keeps autoplugging
     from choosing the element, so pipelines must name it. */
  GST_DEBUG_CATEGORY_INIT (gst_oru_video_scale_debug, "oruvideoscale", 0,
      "ORU video scale ratio");
  return gst_element_register (plugin, "oruvideoscale", GST_RANK_NONE,
      GST_TYPE_ORU_VIDEO_SCALE);
}

GST_PLUGIN_DEFINE (GST_VERSION_MAJOR, GST_VERSION_MINOR, oruvideoscale,
    "ORU video scale ratio", plugin_init, VERSION, "LGPL", PACKAGE, ORIGIN)
