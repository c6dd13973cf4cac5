#pragma once

// Registration of every GStreamer plugin the engine's pipeline descriptions name, once
// per process, after gst_init and before the first description is parsed.

#include "OruCommon.h"

extern "C" {

// Registers the project's own plugins statically and makes sure the plugins taken from
// the GStreamer distribution are present and load. A missing plugin gives one line on
// standard error naming it and the package that ships it.
ORU_EXPORT void oru_gst_init_static_plugins(void);

// Test set-up: GST_DEBUG "0", gst_init, the registration above and GLib's test framework.
ORU_EXPORT void initTest(int argc, char** argv);

// NULL-terminated names of the plugins the registration found missing (empty before it
// ran). Plugins with no build on this platform and no use in any description are never
// listed.
ORU_EXPORT const char* const* oru_gst_missing_plugins(void);

}  // extern "C"
