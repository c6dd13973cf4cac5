/* fdkaacenc stand-in: AAC with the bit rate in bit/s, from avenc_aac when
 * present, else from voaacenc framed by aacparse; both link to mpegtsmux and
 * flvmux. */
#include "gstorustandins.h"

#include <oru/gst_common.h>

#define GST_CAT_DEFAULT oru_standins_debug

#define DEFAULT_BITRATE 0
/* Highest bit rate handed to voaacenc, in bit/s. avenc_aac gets the requested rate as it is. */
#define VOAACENC_MAX_BITRATE 320000

enum
{
  PROP_0,
  PROP_BITRATE
};

/* Raw audio runs through audioconvert, the encoder and, for voaacenc, aacparse. The bin owns these
   children. encoder is a plain pointer to one of them and is NULL when the chain could not be
   built, so it has to be tested before use. bitrate keeps the requested value, not the limited
   one. */
struct _GstOruFdkAacEnc
{
  GstBin parent;
  GstElement *encoder;
  gboolean encoder_is_voaac;
  gint bitrate;
};

G_DEFINE_TYPE (GstOruFdkAacEnc, gst_oru_fdkaacenc, GST_TYPE_BIN)

static GstStaticPadTemplate sink_template
    = GST_STATIC_PAD_TEMPLATE ("sink", GST_PAD_SINK, GST_PAD_ALWAYS,
        GST_STATIC_CAPS (
            "audio/x-raw, format=(string)S16LE, layout=(string)interleaved, "
            "rate=(int)[8000, 96000], channels=(int)[1, 6]"));
static GstStaticPadTemplate src_template
    = GST_STATIC_PAD_TEMPLATE ("src", GST_PAD_SRC, GST_PAD_ALWAYS,
        GST_STATIC_CAPS ("audio/mpeg, mpegversion=(int)4"));

/* Hands the stored rate to the encoder. With voaacenc a request of 400000 becomes 320000 and 64000
   passes unchanged; with avenc_aac both pass unchanged. */
static void
apply_bitrate (GstOruFdkAacEnc *self)
{
  if (!self->encoder || self->bitrate <= 0)
    return; /* 0: the encoder's own default */
  gint bps = self->bitrate;
  if (self->encoder_is_voaac && bps > VOAACENC_MAX_BITRATE)
    bps = VOAACENC_MAX_BITRATE;
  g_object_set (self->encoder, "bitrate", bps, NULL);
}

static void
gst_oru_fdkaacenc_set_property (GObject *object, guint prop_id,
    const GValue *value, GParamSpec *pspec)
{
  GstOruFdkAacEnc *self = GST_ORU_FDKAACENC (object);
  switch (prop_id) {
    case PROP_BITRATE:
      self->bitrate = g_value_get_int (value);
      apply_bitrate (self);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID (object, prop_id, pspec);
      break;
  }
}

static void
gst_oru_fdkaacenc_get_property (GObject *object, guint prop_id, GValue *value,
    GParamSpec *pspec)
{
  GstOruFdkAacEnc *self = GST_ORU_FDKAACENC (object);
  switch (prop_id) {
    case PROP_BITRATE:
      /* Reports the rate as it was requested: after 400000 this returns 400000, even if voaacenc
         was given 320000. */
      g_value_set_int (value, self->bitrate);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID (object, prop_id, pspec);
      break;
  }
}

/* The shared handler cannot know which class comes next for this type, so the parent class is
   passed along. */
static void
fdkaacenc_handle_message (GstBin *bin, GstMessage *message)
{
  oru_gst_standin_handle_message (bin, message,
      GST_BIN_CLASS (gst_oru_fdkaacenc_parent_class));
}

static void
gst_oru_fdkaacenc_class_init (GstOruFdkAacEncClass *klass)
{
  GObjectClass *gobject_class = G_OBJECT_CLASS (klass);
  GstElementClass *element_class = GST_ELEMENT_CLASS (klass);
  gobject_class->set_property = gst_oru_fdkaacenc_set_property;
  gobject_class->get_property = gst_oru_fdkaacenc_get_property;
  GST_BIN_CLASS (klass)->handle_message = fdkaacenc_handle_message;

  g_object_class_install_property (gobject_class, PROP_BITRATE,
      g_param_spec_int ("bitrate", "Bitrate",
          "Target Audio Bitrate in bit/s (0 = auto)", 0, G_MAXINT,
          DEFAULT_BITRATE, G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));

  gst_element_class_add_static_pad_template (element_class, &sink_template);
  gst_element_class_add_static_pad_template (element_class, &src_template);
  gst_element_class_set_static_metadata (element_class,
      "AAC audio encoder (stand-in)", "Codec/Encoder/Audio",
      "AAC encoder with the FDK AAC encoder's interface", "Velmora");
}

static void
gst_oru_fdkaacenc_init (GstOruFdkAacEnc *self)
{
  self->bitrate = DEFAULT_BITRATE;
  GstElement *convert = gst_element_factory_make ("audioconvert", NULL);
  GstElement *last = NULL;
  /* Instance memory starts zeroed, so encoder_is_voaac stays FALSE when this succeeds. */
  self->encoder = gst_element_factory_make ("avenc_aac", NULL);
  if (self->encoder) {
    last = self->encoder;
  } else {
    self->encoder = gst_element_factory_make ("voaacenc", NULL);
    self->encoder_is_voaac = TRUE;
    last = gst_element_factory_make ("aacparse", NULL);
  }
  /* last is the element whose source pad leaves the bin. It equals the encoder for avenc_aac and
     is aacparse otherwise, which is why each step on last first compares the two. */
  if (convert && self->encoder && last) {
    gst_bin_add_many (GST_BIN (self), convert, self->encoder, NULL);
    if (last != self->encoder)
      gst_bin_add (GST_BIN (self), last);
    gst_element_link_many (convert, self->encoder, NULL);
    if (last != self->encoder)
      gst_element_link (self->encoder, last);
  } else {
    /* Nothing has been added to the bin on this path, so whatever was made is released here. last
       may be the encoder itself and must not be released twice. Clearing the pointers turns
       apply_bitrate into a no-op and leaves both ghost pads without a target. */
    GST_ERROR_OBJECT (self,
        "no AAC encoder available (Debian package gstreamer1.0-libav or gstreamer1.0-plugins-bad)");
    if (convert)
      gst_object_unref (convert);
    if (last && last != self->encoder)
      gst_object_unref (last);
    if (self->encoder)
      gst_object_unref (self->encoder);
    self->encoder = NULL;
    convert = NULL;
    last = NULL;
  }
  /* Both pads are added on failure too, since the templates promise them as always present. */
  gst_oru_add_ghost_pad (GST_ELEMENT (self), "sink", convert, "sink");
  gst_oru_add_ghost_pad (GST_ELEMENT (self), "src", last, "src");
}
