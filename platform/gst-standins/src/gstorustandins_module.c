/* Loadable form of the "orustandins" plugin, for gst-launch-1.0 and gst-inspect-1.0
 * through GST_PLUGIN_PATH. It registers all four stand-ins. */
#include "gstorustandins.h"

static gboolean plugin_init(GstPlugin *plugin) { return oru_gst_standins_register_all(plugin); }

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, orustandins,
                  "Stand-ins for elements not available on this platform", plugin_init, VERSION, "LGPL",
                  PACKAGE, ORIGIN)
