// Loading the NDI runtime, each row in a fresh process with its own environment: a runtime
// already loaded in this process would answer every later open of its name.
#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ndi_test_support.h"

using ndi_test::doubleDir;

namespace {

// Stops just before the address, so the table rows do not depend on it; a separate test looks at
// what follows.
const char* kReinstall = "Please re-install the NewTek NDI Runtimes from ";

struct Row {
  const char* what;
  std::string runtime_dir;  // "<unset>" leaves NDI_RUNTIME_DIR_V6 out
  std::string ld_library_path;
  bool initialize;
  bool loads;
  const char* stdout_text;  // expected on standard output (nullptr: none of the texts)
};

// Starts from a copy of this process's environment and removes both search variables before
// applying the row, so the settings of the calling shell cannot decide a result. Returns what the
// probe wrote to standard output.
std::string runProbe(const char* element, const Row& row) {
  gchar** env = g_get_environ();
  env = g_environ_unsetenv(env, "NDI_RUNTIME_DIR_V6");
  env = g_environ_unsetenv(env, "LD_LIBRARY_PATH");
  // An empty runtime_dir still sets the variable, to an empty value, and only "<unset>" leaves it
  // out. For ld_library_path, empty means left out.
  if (row.runtime_dir != "<unset>") env = g_environ_setenv(env, "NDI_RUNTIME_DIR_V6", row.runtime_dir.c_str(), TRUE);
  if (!row.ld_library_path.empty())
    env = g_environ_setenv(env, "LD_LIBRARY_PATH", row.ld_library_path.c_str(), TRUE);
  env = g_environ_setenv(env, "NDIDOUBLE_CONFIG", "src=HOST (Cam)|http://127.0.0.1:5960;video=UYVY:64x32@30000/1001;audio=48000x2x1602", TRUE);
  if (!row.initialize) env = g_environ_setenv(env, "NDIDOUBLE_INITIALIZE", "0", TRUE);
  const gchar* argv[] = {ORU_NDI_LOADER_PROBE, element, nullptr};
  gchar* out = nullptr;
  gint status = -1;
  GError* error = nullptr;
  // Waits for the probe to exit and collects its standard output; standard error is passed through
  // to the test's own.
  gboolean ran = g_spawn_sync(nullptr, const_cast<gchar**>(argv), env, G_SPAWN_DEFAULT, nullptr, nullptr, &out,
                              nullptr, &status, &error);
  g_strfreev(env);
  EXPECT_TRUE(ran) << (error ? error->message : "");
  if (error) g_error_free(error);
  // The probe exits with 3 when the element cannot be created, so a failed registration shows up
  // here and not only as missing text.
  EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr));
  std::string text = out ? out : "";
  g_free(out);
  return text;
}

TEST(NdiLoaderTest, RuntimeFolderRowsLoadOrFailAsTheyShould) {
  const std::string dir = doubleDir();
  const Row rows[] = {
      {"folder without separator", dir, "", true, true, nullptr},
      {"folder with separator", dir + "/", "", true, true, nullptr},
      {"empty value, library path", "", dir, true, true, nullptr},
      {"unset, library path", "<unset>", dir, true, true, nullptr},
      {"unset", "<unset>", "", true, false, kReinstall},
      {"empty folder", dir + "/empty", "", true, false, kReinstall},
      {"no loader entry point", dir + "/nosym-load", "", true, false, kReinstall},
      {"runtime cannot run", dir, "", false, false, "Cannot run NDI.\n"},
  };
  // Both elements go through all eight rows, which makes sixteen probe processes.
  for (const char* element : {"wexndivideosrc", "wexndiaudiosrc"}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(element) + ": " + row.what);
      std::string out = runProbe(element, row);
      if (row.loads) {
        // The probe prints this value before it sets its own 200, so it shows what the element had
        // right after creation: 3000 when the runtime loaded, 0 when it did not.
        EXPECT_NE(out.find("connect-timeout=3000\n"), std::string::npos) << out;
        EXPECT_NE(out.find("start=ok\n"), std::string::npos) << out;
        EXPECT_EQ(out.find(kReinstall), std::string::npos) << out;
      } else {
        // Nothing set after a failed load; start fails with the error on the bus.
        EXPECT_NE(out.find("connect-timeout=0\n"), std::string::npos) << out;
        EXPECT_NE(out.find(row.stdout_text), std::string::npos) << out;
        EXPECT_NE(out.find("start=failed\n"), std::string::npos) << out;
        EXPECT_NE(out.find("error from src: Impossible to load NDI library\n"), std::string::npos) << out;
      }
    }
  }
}

// Checks the text on both sides of the address, which the table rows leave open, without fixing
// the address itself.
TEST(NdiLoaderTest, TheReinstallTextNamesTheRuntimeAddress) {
  Row row{"unset", "<unset>", "", true, false, kReinstall};
  std::string out = runProbe("wexndivideosrc", row);
  EXPECT_NE(out.find(std::string(kReinstall) + "https://") , std::string::npos) << out;
  EXPECT_NE(out.find(" to use this application.\n"), std::string::npos) << out;
}

}  // namespace
