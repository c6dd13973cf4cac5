/* The "orustandins" plugin: registration of the stand-in elements. */
#include "gstorustandins.h"

/* The single definition of the category that the element sources name as their GST_CAT_DEFAULT. */
GST_DEBUG_CATEGORY(oru_standins_debug);

/* The type is kept as a function because a GType is assigned at run time and cannot stand in a
   static initializer. */
typedef struct {
  const char *name;
  GType (*get_type)(void);
} StandinElement;

static const StandinElement standin_elements[] = {
    {"vtenc_h264", gst_oru_vtenc_h264_get_type},
    {"vtenc_h264_hw", gst_oru_vtenc_h264_hw_get_type},
    {"fdkaacenc", gst_oru_fdkaacenc_get_type},
    {"osxvideosink", gst_oru_osxvideosink_get_type},
};
#define N_STANDINS G_N_ELEMENTS(standin_elements)

static const char *installed[N_STANDINS + 1];
static guint n_installed;

/* Takes over the message and passes exactly one on. An error from inside is rebuilt with the bin
   as its source and the old message is released. The bin's own errors skip this, as their source
   is already right. */
void oru_gst_standin_handle_message(GstBin *bin, GstMessage *message, GstBinClass *parent_class) {
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR && GST_MESSAGE_SRC(message) != GST_OBJECT_CAST(bin)) {
    GError *error = NULL;
    gchar *debug = NULL;
    gst_message_parse_error(message, &error, &debug);
    GstMessage *own = gst_message_new_error(GST_OBJECT_CAST(bin), error, debug);
    g_clear_error(&error);
    g_free(debug);
    gst_message_unref(message);
    message = own;
  }
  parent_class->handle_message(bin, message);
}

static void init_debug(void) {
  static gsize once = 0;
  if (g_once_init_enter(&once)) {
    GST_DEBUG_CATEGORY_INIT(oru_standins_debug, "orustandins", 0, "ORU stand-in elements");
    g_once_init_leave(&once, 1);
  }
}

gboolean oru_gst_standins_register_all(GstPlugin *plugin) {
  init_debug();
  gboolean ok = TRUE;
  for (guint i = 0; i < N_STANDINS; ++i)
    ok &= gst_element_register(plugin, standin_elements[i].name, GST_RANK_NONE, standin_elements[i].get_type());
  return ok;
}

static gboolean register_missing(GstPlugin *plugin) {
  init_debug();
  for (guint i = 0; i < N_STANDINS; ++i) {
    GstElementFactory *existing = gst_element_factory_find(standin_elements[i].name);
    if (existing) {
      GST_INFO("a real %s exists: no stand-in", standin_elements[i].name);
      gst_object_unref(existing);
      continue;
    }
    if (gst_element_register(plugin, standin_elements[i].name, GST_RANK_NONE, standin_elements[i].get_type()))
      installed[n_installed++] = standin_elements[i].name;
  }
  installed[n_installed] = NULL;
  return TRUE;
}

/* Needs GStreamer to be initialised. Threads that arrive during the first call wait for it, and
   later calls return its stored result without registering again. */
gboolean oru_gst_standins_register(void) {
  static gsize once = 0;
  static gboolean registered = FALSE;
  if (g_once_init_enter(&once)) {
    registered = gst_plugin_register_static(GST_VERSION_MAJOR, GST_VERSION_MINOR, "orustandins",
                                            "Stand-ins for elements not available on this platform",
                                            register_missing, VERSION, "LGPL", "velmora",
                                            PACKAGE, ORIGIN);
    g_once_init_leave(&once, 1);
  }
  return registered;
}

const char *const *oru_gst_standin_elements(void) { return installed; }
