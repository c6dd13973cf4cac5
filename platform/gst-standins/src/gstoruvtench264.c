/* vtenc_h264 / vtenc_h264_hw stand-ins: openh264enc driven through the property
 * names and units of the VideoToolbox encoders (bit rate in kbit/s). */
#include "gstorustandins.h"

#include <oru/gst_common.h>

#define GST_CAT_DEFAULT oru_standins_debug

#define DEFAULT_MAX_KEYFRAME_INTERVAL 0
#define DEFAULT_BITRATE 0
#define DEFAULT_REALTIME FALSE
#define DEFAULT_ALLOW_FRAME_REORDERING TRUE

/* openh264enc values */
#define OPENH264_RATE_CONTROL_BITRATE 1
#define OPENH264_COMPLEXITY_LOW 0
#define OPENH264_COMPLEXITY_MEDIUM 1

enum
{
  PROP_0,
  PROP_MAX_KEYFRAME_INTERVAL,
  PROP_BITRATE,
  PROP_REALTIME,
  PROP_ALLOW_FRAME_REORDERING
};

/* Settings as the caller gave them, in the property's own units, beside the child they are applied
   to. The bin owns encoder; it is NULL when openh264enc could not be made, and the apply functions
   then do nothing. The type's private data also serves the hardware form, which derives from it. */
typedef struct
{
  GstElement *encoder;
  gint max_keyframe_interval;
  guint bitrate;
  gboolean realtime;
  gboolean allow_frame_reordering;
} GstOruVtEncH264Private;

G_DEFINE_TYPE_WITH_PRIVATE (GstOruVtEncH264, gst_oru_vtenc_h264, GST_TYPE_BIN)

struct _GstOruVtEncH264Hw
{
  /* No fields of its own: the settings and the child live in the base type's private data. */
  GstOruVtEncH264 parent;
};
G_DEFINE_TYPE (GstOruVtEncH264Hw, gst_oru_vtenc_h264_hw,
    GST_TYPE_ORU_VTENC_H264)

static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE ("sink",
    GST_PAD_SINK, GST_PAD_ALWAYS,
    GST_STATIC_CAPS (
        "video/x-raw, format=(string)I420, width=(int)[1, 2147483647], "
        "height=(int)[1, 2147483647], framerate=(fraction)[0/1, 2147483647/1]"));
static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE ("src",
    GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS (
        "video/x-h264, stream-format=(string)byte-stream, alignment=(string)au"));

/* The class above the base encoder type, which is GstBin's. The hardware form inherits
   vtenc_handle_message, so looking up the parent from the instance's own class would lead back to
   the same handler and never end. */
static GstBinClass *vtenc_parent_class;

/* Converts kbit/s to the bit/s of openh264enc: 5000 becomes 5000000. The product is formed in 64
   bits because it can exceed a guint. 4294967 still fits as 4294967000, while 4294968 and above
   are held at G_MAXUINT instead of wrapping to a small rate. */
static void
apply_bitrate (GstOruVtEncH264Private *priv)
{
  if (!priv->encoder || priv->bitrate == 0)
    return; /* 0: the encoder's own default */
  guint64 bps = (guint64) priv->bitrate * 1000u;
  if (bps > G_MAXUINT)
    bps = G_MAXUINT;
  /* g_object_set reads its values as variable arguments, so the type must match the property's; a
     64-bit value would not. */
  g_object_set (priv->encoder, "bitrate", (guint) bps, NULL);
}

/* Passes the interval on as a number of frames, so 30 gives a gop-size of 30. The cast is sound
   because values of zero and below have already returned. */
static void
apply_keyframe_interval (GstOruVtEncH264Private *priv)
{
  if (!priv->encoder || priv->max_keyframe_interval <= 0)
    return; /* 0: encoder decides */
  g_object_set (priv->encoder, "gop-size", (guint) priv->max_keyframe_interval,
      NULL);
}

/* Unlike the other two settings this one has no automatic value: FALSE is applied as well and
   selects medium complexity. */
static void
apply_realtime (GstOruVtEncH264Private *priv)
{
  if (!priv->encoder)
    return;
  g_object_set (priv->encoder, "complexity",
      priv->realtime ? OPENH264_COMPLEXITY_LOW : OPENH264_COMPLEXITY_MEDIUM,
      NULL);
}

/* Each case stores the value first and then applies it, because the apply functions read the
   private data and not the GValue. The hardware form comes through here too, since the cast and
   the private data are those of the base type. */
static void
gst_oru_vtenc_h264_set_property (GObject *object, guint prop_id,
    const GValue *value, GParamSpec *pspec)
{
  GstOruVtEncH264Private *priv
      = gst_oru_vtenc_h264_get_instance_private (GST_ORU_VTENC_H264 (object));
  switch (prop_id) {
    case PROP_MAX_KEYFRAME_INTERVAL:
      priv->max_keyframe_interval = g_value_get_int (value);
      apply_keyframe_interval (priv);
      break;
    case PROP_BITRATE:
      priv->bitrate = g_value_get_uint (value);
      apply_bitrate (priv);
      break;
    case PROP_REALTIME:
      priv->realtime = g_value_get_boolean (value);
      apply_realtime (priv);
      break;
    case PROP_ALLOW_FRAME_REORDERING:
      /* openh264enc never writes B-frames: the value is kept and reported only.
       */
      priv->allow_frame_reordering = g_value_get_boolean (value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID (object, prop_id, pspec);
      break;
  }
}

/* Answers from the stored settings, not from the child, so a bitrate set as 5000 reads back as
   5000 although openh264enc holds 5000000. */
static void
gst_oru_vtenc_h264_get_property (GObject *object, guint prop_id, GValue *value,
    GParamSpec *pspec)
{
  GstOruVtEncH264Private *priv
      = gst_oru_vtenc_h264_get_instance_private (GST_ORU_VTENC_H264 (object));
  switch (prop_id) {
    case PROP_MAX_KEYFRAME_INTERVAL:
      g_value_set_int (value, priv->max_keyframe_interval);
      break;
    case PROP_BITRATE:
      g_value_set_uint (value, priv->bitrate);
      break;
    case PROP_REALTIME:
      g_value_set_boolean (value, priv->realtime);
      break;
    case PROP_ALLOW_FRAME_REORDERING:
      g_value_set_boolean (value, priv->allow_frame_reordering);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID (object, prop_id, pspec);
      break;
  }
}

static void
vtenc_handle_message (GstBin *bin, GstMessage *message)
{
  oru_gst_standin_handle_message (bin, message, vtenc_parent_class);
}

/* Runs once for the base type. The hardware form inherits the properties, the message handler and
   the pad templates from here and replaces only the metadata. */
static void
gst_oru_vtenc_h264_class_init (GstOruVtEncH264Class *klass)
{
  GObjectClass *gobject_class = G_OBJECT_CLASS (klass);
  GstElementClass *element_class = GST_ELEMENT_CLASS (klass);
  GstBinClass *bin_class = GST_BIN_CLASS (klass);
  /* Must be set before an instance can post a message, because the handler chains up through it. */
  vtenc_parent_class = GST_BIN_CLASS (gst_oru_vtenc_h264_parent_class);

  gobject_class->set_property = gst_oru_vtenc_h264_set_property;
  gobject_class->get_property = gst_oru_vtenc_h264_get_property;
  bin_class->handle_message = vtenc_handle_message;

  g_object_class_install_property (gobject_class, PROP_MAX_KEYFRAME_INTERVAL,
      g_param_spec_int ("max-keyframe-interval", "Max Keyframe Interval",
          "Maximum number of frames between keyframes (0 = auto)", 0, G_MAXINT,
          DEFAULT_MAX_KEYFRAME_INTERVAL,
          G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
  g_object_class_install_property (gobject_class, PROP_BITRATE,
      g_param_spec_uint ("bitrate", "Bitrate",
          "Target video bitrate in kbps (0 = auto)", 0, G_MAXUINT,
          DEFAULT_BITRATE, G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
  g_object_class_install_property (gobject_class, PROP_REALTIME,
      g_param_spec_boolean ("realtime", "Realtime",
          "Configure the encoder for realtime output", DEFAULT_REALTIME,
          G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
  g_object_class_install_property (gobject_class, PROP_ALLOW_FRAME_REORDERING,
      g_param_spec_boolean ("allow-frame-reordering", "Allow frame reordering",
          "Whether to allow frame reordering or not",
          DEFAULT_ALLOW_FRAME_REORDERING,
          G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));

  /* The init function finds these templates by the names "sink" and "src" when it makes the ghost
     pads, so the names have to agree. */
  gst_element_class_add_static_pad_template (element_class, &sink_template);
  gst_element_class_add_static_pad_template (element_class, &src_template);
  gst_element_class_set_static_metadata (element_class,
      "H.264 encoder (stand-in)", "Codec/Encoder/Video",
      "H.264 encoder with the VideoToolbox encoder's interface, encoding with openh264enc",
      "Velmora");
}

/* Also runs for each hardware instance, ahead of that type's own init. Properties can only be set
   after it, so the setters find the child already in place. */
static void
gst_oru_vtenc_h264_init (GstOruVtEncH264 *self)
{
  GstOruVtEncH264Private *priv = gst_oru_vtenc_h264_get_instance_private (self);
  priv->max_keyframe_interval = DEFAULT_MAX_KEYFRAME_INTERVAL;
  priv->bitrate = DEFAULT_BITRATE;
  priv->realtime = DEFAULT_REALTIME;
  priv->allow_frame_reordering = DEFAULT_ALLOW_FRAME_REORDERING;

  priv->encoder = gst_element_factory_make ("openh264enc", NULL);
  if (priv->encoder) {
    /* openh264enc's default rate control ignores the bit rate. */
    g_object_set (priv->encoder, "rate-control", OPENH264_RATE_CONTROL_BITRATE,
        NULL);
    /* Applied at once because the default, FALSE, has an effect. Bit rate and keyframe interval
       need no call here: their default of 0 leaves the encoder alone. */
    apply_realtime (priv);
    gst_bin_add (GST_BIN (self), priv->encoder);
  } else {
    GST_ERROR_OBJECT (self,
        "openh264enc is not available (Debian package gstreamer1.0-plugins-bad)");
  }
  /* A NULL encoder gives pads without target: the element can still be created and named in a
     description, but no data can flow through it. */
  gst_oru_add_ghost_pad (GST_ELEMENT (self), "sink", priv->encoder, "sink");
  gst_oru_add_ghost_pad (GST_ELEMENT (self), "src", priv->encoder, "src");
}

/* The separate type lets the element have its own factory and its own class metadata; the encoding
   is that of the base type. */
static void
gst_oru_vtenc_h264_hw_class_init (GstOruVtEncH264HwClass *klass)
{
  gst_element_class_set_static_metadata (GST_ELEMENT_CLASS (klass),
      "H.264 hardware encoder (stand-in)", "Codec/Encoder/Video/Hardware",
      "H.264 encoder with the VideoToolbox hardware encoder's interface, encoding with openh264enc",
      "Velmora");
}

static void
gst_oru_vtenc_h264_hw_init (GstOruVtEncH264Hw *self)
{
  (void) self;
}
