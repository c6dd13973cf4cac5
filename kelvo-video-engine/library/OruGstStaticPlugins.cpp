#include "OruGstStaticPlugins.h"

#include <gst/gst.h>

#include <cstdio>
#include <mutex>
#include <vector>

#if !defined(__APPLE__)
#include "oru/gst_standins.h"
#endif

// The project's own plugins, linked into the engine.
extern "C" {
GST_PLUGIN_STATIC_DECLARE(oruvideoscale);
GST_PLUGIN_STATIC_DECLARE(wexndivideosrc);
GST_PLUGIN_STATIC_DECLARE(wexndiaudiosrc);
GST_PLUGIN_STATIC_DECLARE(orusckaudio);
GST_PLUGIN_STATIC_DECLARE(orusckvideo);
}

#if defined(__APPLE__)
// On macOS every plugin, GStreamer's and the project's, is linked in statically.
#define ORU_APPLE_PLUGINS(X)                                                                                    \
  X(coreelements) X(app) X(audioconvert) X(audiomixer) X(audiorate) X(audioresample) X(audiotestsrc) X(playback) \
  X(typefindfunctions) X(videoconvertscale) X(videorate) X(videotestsrc) X(volume) X(opus) X(audiofx)          \
  X(audioparsers) X(wavparse) X(multifile) X(deinterlace) X(isomp4) X(rtp) X(rtpmanager) X(udp)                \
  X(rtpmanagerbad) X(videoparsersbad) X(openh264) X(rtspclientsink) X(flv) X(rtmp2) X(fdkaac) X(autodetect)    \
  X(jpeg) X(srt) X(mpegtsmux) X(videofilter) X(oruvideoscale) X(wexndivideosrc) X(wexndiaudiosrc)              \
  X(applemedia) X(osxaudio) X(osxvideo) X(orusckaudio) X(orusckvideo) X(decklink)
// ORU_APPLE_PLUGINS is expanded twice, with this macro for the declarations at file scope and with
// the next one for the calls, so one list keeps both in step.
#define ORU_DECLARE_PLUGIN(name) GST_PLUGIN_STATIC_DECLARE(name);
#define ORU_REGISTER_PLUGIN(name) GST_PLUGIN_STATIC_REGISTER(name);
extern "C" {
ORU_APPLE_PLUGINS(ORU_DECLARE_PLUGIN)
}
#endif

namespace {

enum class PluginSource {
  Distribution,  // shipped by a Debian package, found in the registry and loaded
  Own,           // the project's own plugin, registered statically
  StandIn,       // not built for this platform: the project's stand-in elements
  StandInUnlessFound,  // a distribution plugin when present, else the stand-ins
  Skipped,       // not built for this platform and named by no description
};

// A null package selects the other wording in reportMissing, and registerOwn is set for Own rows
// alone.
struct PluginEntry {
  const char* name;
  PluginSource source;
  const char* elements;
  const char* package;
  void (*registerOwn)();
};

constexpr const char* kCore = "libgstreamer1.0-0";
constexpr const char* kBase = "gstreamer1.0-plugins-base";
constexpr const char* kGood = "gstreamer1.0-plugins-good";
constexpr const char* kBad = "gstreamer1.0-plugins-bad";

using S = PluginSource;
// In registration order.
const PluginEntry kPlugins[] = {
    {"coreelements", S::Distribution, "identity, queue, fakesink, capsfilter", kCore, nullptr},
    {"app", S::Distribution, "appsrc, appsink", kBase, nullptr},
    {"audioconvert", S::Distribution, "audioconvert", kBase, nullptr},
    {"audiomixer", S::Distribution, "audiomixer", kBase, nullptr},
    {"audiorate", S::Distribution, "audiorate", kBase, nullptr},
    {"audioresample", S::Distribution, "audioresample", kBase, nullptr},
    {"audiotestsrc", S::Distribution, "audiotestsrc", kBase, nullptr},
    {"playback", S::Distribution, "decodebin, playbin", kBase, nullptr},
    {"typefindfunctions", S::Distribution, "type finders", kBase, nullptr},
    {"videoconvertscale", S::Distribution, "videoconvert, videoscale", kBase, nullptr},
    {"videorate", S::Distribution, "videorate", kBase, nullptr},
    {"videotestsrc", S::Distribution, "videotestsrc", kBase, nullptr},
    {"volume", S::Distribution, "volume", kBase, nullptr},
    {"opus", S::Distribution, "opusenc", kBase, nullptr},
    {"audiofx", S::Distribution, "audioamplify", kGood, nullptr},
    {"audioparsers", S::Distribution, "aacparse", kGood, nullptr},
    {"wavparse", S::Distribution, "wavparse", kGood, nullptr},
    {"multifile", S::Distribution, "multifilesink", kGood, nullptr},
    {"deinterlace", S::Distribution, "deinterlace", kGood, nullptr},
    {"isomp4", S::Distribution, "mp4mux", kGood, nullptr},
    {"rtp", S::Distribution, "rtph264pay (inside rtspclientsink)", kGood, nullptr},
    {"rtpmanager", S::Distribution, "rtpbin (inside rtspclientsink)", kGood, nullptr},
    {"udp", S::Distribution, "udpsink (inside rtspclientsink)", kGood, nullptr},
    {"rtpmanagerbad", S::Distribution, "rtpsink", kBad, nullptr},
    {"videoparsersbad", S::Distribution, "h264parse", kBad, nullptr},
    {"openh264", S::Distribution, "openh264enc", "gstreamer1.0-plugins-bad, libopenh264-7", nullptr},
    {"rtspclientsink", S::Distribution, "rtspclientsink", "gstreamer1.0-rtsp", nullptr},
    {"flv", S::Distribution, "flvmux", kGood, nullptr},
    {"rtmp2", S::Distribution, "rtmp2sink", kBad, nullptr},
    {"fdkaac", S::StandInUnlessFound, "fdkaacenc", nullptr, nullptr},
    {"autodetect", S::Distribution, "autoaudiosink", kGood, nullptr},
    {"jpeg", S::Distribution, "jpegenc", kGood, nullptr},
    {"srt", S::Distribution, "srtsink", "gstreamer1.0-plugins-bad, libsrt1.5-gnutls", nullptr},
    {"mpegtsmux", S::Distribution, "mpegtsmux", kBad, nullptr},
    {"videofilter", S::Distribution, "videoflip", kGood, nullptr},
    {"oruvideoscale", S::Own, "oruvideoscale", nullptr, gst_plugin_oruvideoscale_register},
    {"wexndivideosrc", S::Own, "wexndivideosrc", nullptr, gst_plugin_wexndivideosrc_register},
    {"wexndiaudiosrc", S::Own, "wexndiaudiosrc", nullptr, gst_plugin_wexndiaudiosrc_register},
    {"applemedia", S::StandIn, "vtenc_h264, vtenc_h264_hw", nullptr, nullptr},
    {"osxaudio", S::Skipped, "", nullptr, nullptr},
    {"osxvideo", S::StandIn, "osxvideosink", nullptr, nullptr},
    {"orusckaudio", S::Own, "orusckaudiosrc", nullptr, gst_plugin_orusckaudio_register},
    {"orusckvideo", S::Own, "orusckvideosrc, orusckdeviceprovider", nullptr, gst_plugin_orusckvideo_register},
    {"decklink", S::Distribution, "decklinkvideosink (loads without hardware)", kBad, nullptr},
};
// Adding or removing a row means changing this count too; the macOS list is separate and has to be
// edited by hand.
static_assert(sizeof(kPlugins) / sizeof(kPlugins[0]) == 44, "one entry per registered plugin");

// Held for the whole registration and while the list's address is read. It is not recursive, so
// the helpers below must not call the two public functions that lock it.
std::mutex gRegistrationMutex;
bool gRegistered = false;
// Starts with its terminator, so the list reads as empty before registration.
std::vector<const char*> gMissing{nullptr};

// The lookup hands back a reference, which is dropped at once because only presence matters.
bool pluginInRegistry(const char* name) {
  GstPlugin* plugin = gst_registry_find_plugin(gst_registry_get(), name);
  if (!plugin) return false;
  gst_object_unref(plugin);
  return true;
}

// Finds a distribution plugin and loads it now, so that a broken module fails here
// rather than at the first description that names one of its elements.
bool loadDistributionPlugin(const char* name) {
  GstPlugin* plugin = gst_registry_find_plugin(gst_registry_get(), name);
  if (!plugin) return false;
  // gst_plugin_load returns a reference of its own, apart from the one found above, so both are
  // released.
  GstPlugin* loaded = gst_plugin_load(plugin);
  gst_object_unref(plugin);
  if (!loaded) return false;
  gst_object_unref(loaded);
  return true;
}

void reportMissing(const PluginEntry& entry) {
  if (entry.package) {
    std::fprintf(stderr, "oru: GStreamer plugin \"%s\" is missing (elements: %s; Debian package: %s)\n", entry.name,
                 entry.elements, entry.package);
  } else {
    std::fprintf(stderr, "oru: GStreamer plugin \"%s\" is missing (elements: %s; not built in this tree)\n",
                 entry.name, entry.elements);
  }
  // Inserting before the last element keeps the null at the end: {null} becomes {"app", null}. The
  // stored pointer is the table's string literal, which lives as long as the program.
  gMissing.insert(gMissing.end() - 1, entry.name);
}

// Reached three times in one run of the table, for fdkaac, applemedia and osxvideo, so
// oru_gst_standins_register has to cope with repeated calls.
void registerStandIns() {
#if !defined(__APPLE__)
  if (!oru_gst_standins_register()) std::fprintf(stderr, "oru: the stand-in elements could not be registered\n");
#endif
}

void registerEntry(const PluginEntry& entry) {
  switch (entry.source) {
    case S::Distribution:
      if (!loadDistributionPlugin(entry.name)) reportMissing(entry);
      break;
    case S::Own:
      if (entry.registerOwn) entry.registerOwn();
      // The generated register function drops the registration's result.
      if (!pluginInRegistry(entry.name)) reportMissing(entry);
      break;
    case S::StandInUnlessFound:
      loadDistributionPlugin(entry.name);
      registerStandIns();
      break;
    case S::StandIn:
      registerStandIns();
      break;
    case S::Skipped:
      break;
  }
}

}  // namespace

void oru_gst_init_static_plugins(void) {
  std::lock_guard<std::mutex> lock(gRegistrationMutex);
  if (gRegistered) return;
  // Returns with gRegistered still false, so a later call, after gst_init, does the full work.
  if (!gst_is_initialized()) {
    std::fprintf(stderr, "oru: GStreamer is not initialised: call gst_init before registering the plugins\n");
    return;
  }
#if defined(__APPLE__)
  ORU_APPLE_PLUGINS(ORU_REGISTER_PLUGIN)
#else
  for (const PluginEntry& entry : kPlugins) registerEntry(entry);
#endif
  // Set even when some plugins were missing; they are not looked for again in this process.
  gRegistered = true;
}

const char* const* oru_gst_missing_plugins(void) {
  std::lock_guard<std::mutex> lock(gRegistrationMutex);
  // Points into the vector's own buffer, which an insertion may move, so fetch it after
  // registration instead of keeping an earlier result.
  return gMissing.data();
}

void initTest(int argc, char** argv) {
  // GStreamer reads GST_DEBUG during gst_init, so it is set first; TRUE overwrites a value already
  // in the environment.
  g_setenv("GST_DEBUG", "0", TRUE);
  // Takes argc and argv by address to remove the options it recognises, which leaves the rest for
  // g_test_init.
  gst_init(&argc, &argv);
  oru_gst_init_static_plugins();
  g_test_init(&argc, &argv, NULL);
}
