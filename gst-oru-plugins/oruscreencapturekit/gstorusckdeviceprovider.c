/*
 * Turns the screen list of the capture glue into GStreamer devices and turns a chosen device back
 * into a configured source element. Probing creates one device per screen, with caps narrowed to
 * that screen's size and its display id stored in the device. When an application asks a device
 * for an element, that id is written as text into the video source's captured-display-id property.
 * The device keeps nothing else of its own, so elements made from it are independent of each
 * other.
 */
#include "gstorusckdeviceprovider.h"

#include <gst/gst.h>

#include "gstorusckvideosrc.h"
#include "mac-capture/OruScreenCaptureKit.h"

/* GStreamer's own "default" category, taken before the element's category becomes the
 * file's default. */
static GstDebugCategory *
oru_gst_default_category (void)
{
  return GST_CAT_DEFAULT;
}

#define GST_CAT_DEFAULT gst_orusckvideosrc_debug

struct _GstOruSckDeviceProvider
{
  GstDeviceProvider parent;
};

struct _GstOruSckDevice
{
  GstDevice parent;
  /* Written once, while the object is constructed, then read by create_element and the property
     getter. */
  gint device_id;
};

enum
{
  PROP_DEVICE_0,
  PROP_DEVICE_ID,
};

G_DEFINE_TYPE (GstOruSckDeviceProvider, gst_oru_sck_device_provider, GST_TYPE_DEVICE_PROVIDER);
G_DEFINE_TYPE (GstOruSckDevice, gst_oru_sck_device, GST_TYPE_DEVICE);

/* Requires a name and caps; either one being NULL gives a critical warning and a NULL result. The
   caller keeps its own caps and props and must still release them, as probe does. */
static GstDevice *
gst_oru_sck_device_new (const gchar * device_name, GstCaps * caps, gint device_id, GstStructure * props)
{
  g_return_val_if_fail (device_name, NULL);
  g_return_val_if_fail (caps, NULL);

  return GST_DEVICE (g_object_new (GST_TYPE_ORU_SCK_DEVICE, "display-name", device_name, "caps", caps,
          "device-class", "Monitor/Source", "device-id", device_id, "properties", props, NULL));
}

/* Takes a snapshot of the screens present now. Each list entry returned holds a reference that
   passes to the caller. */
static GList *
gst_oru_sck_device_provider_probe (GstDeviceProvider * provider)
{
  GSList *screens = NULL;
  GList *devices = NULL;
  GstCaps *template_caps;
  int count;

  (void) provider;
  /* The count serves the log message alone; the loop follows the list, whose records and nodes are
     both freed here. */
  count = GetScreenDetails (&screens);
  GST_CAT_LOG (oru_gst_default_category (), "Found %d screens", count);

  template_caps = gst_caps_from_string ("video/x-raw, format = (string) { BGRA, NV12, NV16, NV24, I420_10LE, "
      "I422_10LE, Y444_10LE }, width = (int) [ 1, max ], height = (int) [ 1, max ], framerate = (fraction) "
      "[ 0, max ]; ");

  for (GSList * l = screens; l != NULL; l = l->next) {
    cScreenDetails *screen = (cScreenDetails *) l->data;
    GstCaps *caps = gst_caps_copy (template_caps);
    /* Replaces the open size ranges with the exact screen size, for example width 2560 and height
       1440, while format and framerate keep the full choice of the template. */
    gst_caps_set_simple (caps, "width", G_TYPE_INT, screen->width, "height", G_TYPE_INT, screen->height, NULL);
    GstStructure *props = gst_structure_new ("orusck-proplist",
        "device.api", G_TYPE_STRING, "sck",
        "sck.id", G_TYPE_INT, (gint) screen->display_id,
        "sck.idx", G_TYPE_INT, screen->index,
        "display.size.width", G_TYPE_INT, screen->width,
        "display.size.height", G_TYPE_INT, screen->height,
        "display.hdr", G_TYPE_BOOLEAN, screen->hdr, NULL);
    GstDevice *device = gst_oru_sck_device_new (screen->name, caps, (gint) screen->display_id, props);
    /* A new device has a floating reference, which is sunk so that the list owns it. Prepending
       reverses the order: screens 0, 1, 2 come out as 2, 1, 0, so use sck.idx and not the list
       position to tell them apart. */
    if (device)
      devices = g_list_prepend (devices, gst_object_ref_sink (device));
    gst_caps_unref (caps);
    gst_structure_free (props);
    OruSCKFreeScreenDetails (screen);
  }
  g_slist_free (screens);
  gst_caps_unref (template_caps);
  return devices;
}

/* The debug category belongs to the video source; its guarded init is called here too, so it does
   not matter which class is set up first. */
static void
gst_oru_sck_device_provider_class_init (GstOruSckDeviceProviderClass * klass)
{
  GstDeviceProviderClass *dm_class = GST_DEVICE_PROVIDER_CLASS (klass);

  gst_oru_sck_video_src_debug_init ();
  dm_class->probe = gst_oru_sck_device_provider_probe;
  gst_device_provider_class_set_static_metadata (dm_class, "ScreenCaptureKit Device Provider", "Source/Video",
      "List and provide ScreenCaptureKit source devices on macOS >=12.3", "QARN");
}

static void
gst_oru_sck_device_provider_init (GstOruSckDeviceProvider * self)
{
  (void) self;
}

/* Makes a new element on each call; a NULL name lets GStreamer choose one. If the factory is not
   registered, the result is NULL with a critical warning. */
static GstElement *
gst_oru_sck_device_create_element (GstDevice * device, const gchar * name)
{
  GstOruSckDevice *self = GST_ORU_SCK_DEVICE (device);
  GstElement *elem = gst_element_factory_make ("orusckvideosrc", name);

  g_return_val_if_fail (elem != NULL, NULL);
  /* The source takes its display as a string, so id 3 becomes "3". The property copies it, which
     allows the free right after. */
  gchar *id = g_strdup_printf ("%d", self->device_id);
  g_object_set (elem, "captured-display-id", id, NULL);
  g_free (id);
  return elem;
}

/* No lock is needed for device_id: the property is construct-only, so this runs before any other
   thread can hold the device. */
static void
gst_oru_sck_device_set_property (GObject * object, guint prop_id, const GValue * value, GParamSpec * pspec)
{
  GstOruSckDevice *self = GST_ORU_SCK_DEVICE (object);
  switch (prop_id) {
    case PROP_DEVICE_ID:
      self->device_id = g_value_get_int (value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID (object, prop_id, pspec);
      break;
  }
}

static void
gst_oru_sck_device_get_property (GObject * object, guint prop_id, GValue * value, GParamSpec * pspec)
{
  GstOruSckDevice *self = GST_ORU_SCK_DEVICE (object);
  switch (prop_id) {
    case PROP_DEVICE_ID:
      g_value_set_int (value, self->device_id);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID (object, prop_id, pspec);
      break;
  }
}

static void
gst_oru_sck_device_class_init (GstOruSckDeviceClass * klass)
{
  GObjectClass *gobject_class = G_OBJECT_CLASS (klass);
  GstDeviceClass *device_class = GST_DEVICE_CLASS (klass);

  gobject_class->set_property = gst_oru_sck_device_set_property;
  gobject_class->get_property = gst_oru_sck_device_get_property;
  device_class->create_element = gst_oru_sck_device_create_element;

  /* Construct-only, so a device cannot be pointed at another screen after probe has described it
     through its name, caps and properties. */
  g_object_class_install_property (gobject_class, PROP_DEVICE_ID,
      g_param_spec_int ("device-id", "Device ID", "The identifier of the device", -1, G_MAXINT, 0,
          G_PARAM_READWRITE | G_PARAM_CONSTRUCT_ONLY | G_PARAM_STATIC_STRINGS));
}

static void
gst_oru_sck_device_init (GstOruSckDevice * self)
{
  (void) self;
}
