/*
 * Tests the plugin registration in two settings. The fixture's tests run in this process, where
 * gst_init must already have been called, and expect a machine with the complete set of
 * distribution plugins installed. What depends on a fresh process, such as another plugin path, a
 * call before gst_init or initTest itself, runs in a separate probe program through runProbe,
 * since registration is done once per process. The probe answers by its exit status and its
 * output, which the tests search or compare.
 */
#include "OruGstStaticPlugins.h"

#include <glib/gstdio.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include "oru/gst_standins.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The project's own plugins, registered statically by the engine.
const std::vector<std::string>& ownPlugins() {
  static const std::vector<std::string> all = {"oruvideoscale", "wexndivideosrc", "wexndiaudiosrc", "orusckaudio",
                                               "orusckvideo"};
  return all;
}

std::vector<std::string> missingList() {
  std::vector<std::string> out;
  for (const char* const* p = oru_gst_missing_plugins(); *p; ++p) out.emplace_back(*p);
  return out;
}

// The plugins GStreamer's distribution ships, in registration order.
const std::vector<std::string> kDistributionPlugins = {
    "coreelements", "app",          "audioconvert",  "audiomixer",     "audiorate",       "audioresample",
    "audiotestsrc", "playback",     "typefindfunctions", "videoconvertscale", "videorate", "videotestsrc",
    "volume",       "opus",         "audiofx",       "audioparsers",   "wavparse",        "multifile",
    "deinterlace",  "isomp4",       "rtp",           "rtpmanager",     "udp",             "rtpmanagerbad",
    "videoparsersbad", "openh264",  "rtspclientsink", "flv",           "rtmp2",           "autodetect",
    "jpeg",         "srt",          "mpegtsmux",     "videofilter",    "decklink"};

struct ChildResult {
  // Stays -1 when the program could not be started, so a check for 0 fails in that case too.
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the probe with mode as its one argument and waits for it to end. The variables in env are
// added to a copy of this process's environment, so this process keeps its own.
ChildResult runProbe(const std::string& mode, const std::vector<std::pair<std::string, std::string>>& env) {
  gchar** envp = g_get_environ();
  // g_environ_setenv may move the array, so the returned pointer replaces the old one.
  for (const auto& [k, v] : env) envp = g_environ_setenv(envp, k.c_str(), v.c_str(), TRUE);
  const gchar* argv[] = {ORU_PLUGIN_PROBE, mode.c_str(), nullptr};
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint status = -1;
  GError* error = nullptr;
  ChildResult r;
  if (g_spawn_sync(nullptr, const_cast<gchar**>(argv), envp, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err, &status,
                   &error)) {
    r.status = status;
    r.out = out ? out : "";
    r.err = err ? err : "";
  } else {
    r.err = error->message;
    g_error_free(error);
  }
  // g_free accepts null, which is what both hold when the spawn failed.
  g_free(out);
  g_free(err);
  g_strfreev(envp);
  return r;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

class GstStaticPluginsTest : public ::testing::Test {
 protected:
  // Runs before each test of the fixture, but only the first call registers; later ones return at
  // the done flag.
  void SetUp() override { oru_gst_init_static_plugins(); }
};

TEST_F(GstStaticPluginsTest, FactoriesOfThePipelinesCanBeMadeByName) {
  std::vector<std::string> factories = {"appsrc",     "appsink",   "openh264enc",   "fdkaacenc",     "opusenc",
                                        "srtsink",    "rtmp2sink", "rtspclientsink", "flvmux",       "mpegtsmux",
                                        "jpegenc",    "vtenc_h264", "vtenc_h264_hw", "osxvideosink", "h264parse",
                                        "videoflip",  "autoaudiosink", "oruvideoscale", "wexndivideosrc",
                                        "wexndiaudiosrc", "orusckaudiosrc", "orusckvideosrc"};
  for (const auto& name : factories) {
    GstElement* element = gst_element_factory_make(name.c_str(), nullptr);
    EXPECT_NE(element, nullptr) << name;
    if (element) gst_object_unref(element);
  }
}

TEST_F(GstStaticPluginsTest, EveryPluginIsInTheRegistryExceptTheSkippedOne) {
  std::vector<std::string> expected = kDistributionPlugins;
  for (const auto& p : ownPlugins()) expected.push_back(p);
  expected.push_back("orustandins");
  for (const auto& name : expected) {
    GstPlugin* plugin = gst_registry_find_plugin(gst_registry_get(), name.c_str());
    EXPECT_NE(plugin, nullptr) << name;
    if (plugin) {
      // Being in the registry can mean no more than a cached description; the loaded state shows
      // that the plugin itself was brought in.
      EXPECT_TRUE(gst_plugin_is_loaded(plugin)) << name;
      gst_object_unref(plugin);
    }
  }
  GstPlugin* osxaudio = gst_registry_find_plugin(gst_registry_get(), "osxaudio");
  EXPECT_EQ(osxaudio, nullptr);
  if (osxaudio) gst_object_unref(osxaudio);
}

TEST_F(GstStaticPluginsTest, MissingListIsEmptyAndStaysSo) {
  const auto first = missingList();
  EXPECT_TRUE(first.empty());
  oru_gst_init_static_plugins();
  EXPECT_EQ(missingList(), first);
}

TEST_F(GstStaticPluginsTest, StandInsReplaceOnlyFactoriesNoPluginProvides) {
  std::vector<std::string> installed;
  for (const char* const* p = oru_gst_standin_elements(); *p; ++p) installed.emplace_back(*p);
  EXPECT_EQ(installed, (std::vector<std::string>{"vtenc_h264", "vtenc_h264_hw", "fdkaacenc", "osxvideosink"}));
  for (const auto& name : installed) {
    GstElementFactory* factory = gst_element_factory_find(name.c_str());
    ASSERT_NE(factory, nullptr) << name;
    EXPECT_STREQ(gst_plugin_feature_get_plugin_name(GST_PLUGIN_FEATURE(factory)), "orustandins") << name;
    gst_object_unref(factory);
  }
}

// With an empty plugin directory and a new registry file, no distribution plugin can be found,
// which makes each of them missing.
TEST(GstStaticPluginsChild, EmptyPluginPathReportsEachMissingPluginOnce) {
  gchar* dir = g_dir_make_tmp("oru-plugins-XXXXXX", nullptr);
  ASSERT_NE(dir, nullptr);
  const std::string registry = std::string(dir) + "/registry.bin";
  const std::string empty = std::string(dir) + "/empty";
  ASSERT_EQ(g_mkdir(empty.c_str(), 0700), 0);
  // Both spellings of each variable are set, because GStreamer prefers the _1_0 one and an
  // inherited value would win.
  ChildResult r = runProbe("register", {{"GST_PLUGIN_SYSTEM_PATH", empty},
                                        {"GST_PLUGIN_SYSTEM_PATH_1_0", empty},
                                        {"GST_PLUGIN_PATH", ""},
                                        {"GST_PLUGIN_PATH_1_0", ""},
                                        {"GST_REGISTRY", registry},
                                        {"GST_REGISTRY_1_0", registry}});
  g_remove(registry.c_str());
  g_rmdir(empty.c_str());
  g_rmdir(dir);
  g_free(dir);
  EXPECT_EQ(r.status, 0) << r.err;

  // Every distribution plugin, in registration order; the own plugins are linked in.
  const std::vector<std::string> ordered = {
      "coreelements", "app", "audioconvert", "audiomixer", "audiorate", "audioresample", "audiotestsrc", "playback",
      "typefindfunctions", "videoconvertscale", "videorate", "videotestsrc", "volume", "opus", "audiofx",
      "audioparsers", "wavparse", "multifile", "deinterlace", "isomp4", "rtp", "rtpmanager", "udp", "rtpmanagerbad",
      "videoparsersbad", "openh264", "rtspclientsink", "flv", "rtmp2", "autodetect", "jpeg", "srt", "mpegtsmux",
      "videofilter", "decklink"};

  std::vector<std::string> listed;
  for (const auto& line : lines(r.out))
    if (line.rfind("missing: ", 0) == 0) listed.push_back(line.substr(9));
  EXPECT_EQ(listed, ordered);

  const auto errLines = lines(r.err);
  std::vector<std::string> reported;
  for (const auto& line : errLines) {
    const std::string prefix = "oru: GStreamer plugin \"";
    if (line.rfind(prefix, 0) != 0) continue;
    // The prefix is 23 characters long; for "app" the closing quote is at 26, so 3 characters are
    // cut out.
    reported.push_back(line.substr(prefix.size(), line.find('"', prefix.size()) - prefix.size()));
  }
  EXPECT_EQ(reported, ordered) << r.err;
  ASSERT_FALSE(errLines.empty());
  EXPECT_EQ(errLines.front(),
            "oru: GStreamer plugin \"coreelements\" is missing (elements: identity, queue, fakesink, capsfilter; "
            "Debian package: libgstreamer1.0-0)");
  EXPECT_EQ(r.err.find("; not built in this tree)"), std::string::npos) << r.err;
}

// The early call must leave the list empty and the done flag unset; otherwise the later one would
// return without registering.
TEST(GstStaticPluginsChild, RegistrationBeforeGstInitWaitsForIt) {
  ChildResult r = runProbe("uninitialised", {});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("oru: GStreamer is not initialised"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("before: empty"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("after: registered"), std::string::npos) << r.out;
}

TEST(GstStaticPluginsChild, InitTestSetsDebugAndExportsAreFound) {
  // Starts from another value, so GST_DEBUG=0 in the output shows that initTest overwrote it.
  ChildResult r = runProbe("inittest", {{"GST_DEBUG", "*:0"}});
  EXPECT_EQ(r.status, 0) << r.err;
  auto out = lines(r.out);
  // GLib's test framework announces itself with its random seed.
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.front().rfind("# random seed: ", 0), 0u) << out.front();
  // The seed changes between runs, so its line is removed before the exact comparison.
  out.erase(out.begin());
  EXPECT_EQ(out, (std::vector<std::string>{"GST_DEBUG=0", "initialised=1", "dlsym oru_gst_init_static_plugins=1",
                                           "dlsym initTest=1", "dlsym oru_gst_missing_plugins=1"}))
      << r.out << r.err;
}

}  // namespace
