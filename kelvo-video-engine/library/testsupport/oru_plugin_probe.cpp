// Child process for the plugin registration tests: runs the registration in a fresh
// process and prints what it found, one "missing: <plugin>" line per missing plugin.
//   oru_plugin_probe register       gst_init, registration twice
//   oru_plugin_probe uninitialised  registration before gst_init, then after it
//   oru_plugin_probe inittest       initTest, then the GST_DEBUG value and the exports
#include <dlfcn.h>
#include <gst/gst.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "OruGstStaticPlugins.h"

namespace {
void printMissing() {
  for (const char* const* p = oru_gst_missing_plugins(); *p; ++p) std::printf("missing: %s\n", *p);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const char* mode = argv[1];
  if (std::strcmp(mode, "register") == 0) {
    gst_init(nullptr, nullptr);
    oru_gst_init_static_plugins();
    oru_gst_init_static_plugins();
    printMissing();
    return 0;
  }
  if (std::strcmp(mode, "uninitialised") == 0) {
    oru_gst_init_static_plugins();
    std::printf("before: %s\n", oru_gst_missing_plugins()[0] ? "listed" : "empty");
    gst_init(nullptr, nullptr);
    oru_gst_init_static_plugins();
    GstElement* e = gst_element_factory_make("oruvideoscale", nullptr);
    std::printf("after: %s\n", e ? "registered" : "not registered");
    if (e) gst_object_unref(e);
    return 0;
  }
  if (std::strcmp(mode, "inittest") == 0) {
    initTest(argc, argv);
    const char* debug = g_getenv("GST_DEBUG");
    std::printf("GST_DEBUG=%s\n", debug ? debug : "(unset)");
    std::printf("initialised=%d\n", gst_is_initialized() ? 1 : 0);
    std::printf("dlsym oru_gst_init_static_plugins=%d\n", dlsym(RTLD_DEFAULT, "oru_gst_init_static_plugins") ? 1 : 0);
    std::printf("dlsym initTest=%d\n", dlsym(RTLD_DEFAULT, "initTest") ? 1 : 0);
    std::printf("dlsym oru_gst_missing_plugins=%d\n", dlsym(RTLD_DEFAULT, "oru_gst_missing_plugins") ? 1 : 0);
    return 0;
  }
  return 2;
}
