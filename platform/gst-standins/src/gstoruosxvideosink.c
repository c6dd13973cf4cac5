/* osxvideosink stand-in: shows the video in an X window when a display can be
 * opened at construction, else discards it in a fakevideosink. autovideosink is
 * never used: without a display it may pick a sink that takes the whole process
 * down. */
#include "gstorustandins.h"

#include <oru/gst_common.h>

#include <X11/Xlib.h>

#define GST_CAT_DEFAULT oru_standins_debug

#define DEFAULT_SYNC TRUE

enum
{
  PROP_0,
  PROP_SYNC
};

/* sink is the child that shows or discards the video. The bin owns it; the pointer is only for
   forwarding sync and is NULL if no sink could be made. sync holds the property's value even then. */
struct _GstOruOsxVideoSink
{
  GstBin parent;
  GstElement *sink;
  gboolean sync;
};

G_DEFINE_TYPE (GstOruOsxVideoSink, gst_oru_osxvideosink, GST_TYPE_BIN)

static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE ("sink",
    GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS ("video/x-raw"));

static void
gst_oru_osxvideosink_set_property (GObject *object, guint prop_id,
    const GValue *value, GParamSpec *pspec)
{
  GstOruOsxVideoSink *self = GST_ORU_OSXVIDEOSINK (object);
  switch (prop_id) {
    case PROP_SYNC:
      self->sync = g_value_get_boolean (value);
      /* The value is stored before this test, so it can be read back even without a child. */
      if (self->sink)
        g_object_set (self->sink, "sync", self->sync, NULL);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID (object, prop_id, pspec);
      break;
  }
}

static void
gst_oru_osxvideosink_get_property (GObject *object, guint prop_id,
    GValue *value, GParamSpec *pspec)
{
  GstOruOsxVideoSink *self = GST_ORU_OSXVIDEOSINK (object);
  switch (prop_id) {
    case PROP_SYNC:
      g_value_set_boolean (value, self->sync);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID (object, prop_id, pspec);
      break;
  }
}

static void
osxvideosink_handle_message (GstBin *bin, GstMessage *message)
{
  oru_gst_standin_handle_message (bin, message,
      GST_BIN_CLASS (gst_oru_osxvideosink_parent_class));
}

static void
gst_oru_osxvideosink_class_init (GstOruOsxVideoSinkClass *klass)
{
  GObjectClass *gobject_class = G_OBJECT_CLASS (klass);
  GstElementClass *element_class = GST_ELEMENT_CLASS (klass);
  gobject_class->set_property = gst_oru_osxvideosink_set_property;
  gobject_class->get_property = gst_oru_osxvideosink_get_property;
  GST_BIN_CLASS (klass)->handle_message = osxvideosink_handle_message;

  g_object_class_install_property (gobject_class, PROP_SYNC,
      g_param_spec_boolean ("sync", "Sync", "Sync on the clock", DEFAULT_SYNC,
          G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));

  gst_element_class_add_static_pad_template (element_class, &sink_template);
  gst_element_class_set_static_metadata (element_class, "Video sink (stand-in)",
      "Sink/Video",
      "Video sink with the macOS video sink's interface: an X window when a display is open, else nothing shown",
      "Velmora");
}

/* Tells whether an X server really answers. An unset or empty DISPLAY ends the check at once. A
   set one, such as ":99" with no server behind it, is caught because XOpenDisplay returns NULL.
   The connection is closed again, as it serves only as a probe. */
static gboolean
display_available (void)
{
  const char *name = g_getenv ("DISPLAY");
  if (!name || !*name)
    return FALSE;
  Display *display = XOpenDisplay (NULL);
  if (!display)
    return FALSE;
  XCloseDisplay (display);
  return TRUE;
}

static void
gst_oru_osxvideosink_init (GstOruOsxVideoSink *self)
{
  self->sync = DEFAULT_SYNC;
  GstElement *first = NULL;
  /* The choice is made once per element: a later change of DISPLAY does not affect a sink that
     already exists. */
  if (display_available ()) {
    GstElement *convert = gst_element_factory_make ("videoconvert", NULL);
    GstElement *sink = gst_element_factory_make ("ximagesink", NULL);
    /* Both elements are needed, because videoconvert turns the incoming format into one that the
       window can take. If one is missing, the other is released and self->sink stays NULL, which
       leads to the fallback below. */
    if (convert && sink) {
      gst_bin_add_many (GST_BIN (self), convert, sink, NULL);
      gst_element_link (convert, sink);
      first = convert;
      self->sink = sink;
    } else {
      if (convert)
        gst_object_unref (convert);
      if (sink)
        gst_object_unref (sink);
    }
  }
  /* Reached without a display and also when the X elements could not be made. The fallback takes
     the video directly, so it is itself the first element. */
  if (!self->sink) {
    self->sink = gst_element_factory_make ("fakevideosink", NULL);
    if (self->sink) {
      gst_bin_add (GST_BIN (self), self->sink);
      first = self->sink;
    } else {
      GST_ERROR_OBJECT (self,
          "fakevideosink is not available (Debian package gstreamer1.0-plugins-bad)");
    }
  }
  if (self->sink) {
    GST_INFO_OBJECT (self, "showing video with %s",
        GST_OBJECT_NAME (gst_element_get_factory (self->sink)));
    /* No setter has run yet at this point; this makes the child agree with the default that the
       property reports. */
    g_object_set (self->sink, "sync", self->sync, NULL);
  }
  /* first is videoconvert, fakevideosink or, when no sink was made, NULL, which gives a pad
     without target. */
  gst_oru_add_ghost_pad (GST_ELEMENT (self), "sink", first, "sink");
}
