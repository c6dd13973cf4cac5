// The NDI runtime probe against three settings of the loader's search path; CTest runs
// each test of this file with its own LD_LIBRARY_PATH (no runtime, a runtime without
// "NDIlib_version", the runtime double).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "OruExports.h"
#include "ndi_api.h"
#include "testsupport/SinkCapture.h"

using qarn::oru::testsupport::SinkCapture;

TEST(NdiProbe, WithoutRuntime) {
  SinkCapture capture;
  std::string version = "kept";
  EXPECT_FALSE(checkLibraryNdiAvailable(&version));
  EXPECT_FALSE(checkLibraryNdiAvailable(nullptr));
  EXPECT_EQ(version, "kept");
  const auto traces = capture.traces();
  ASSERT_EQ(traces.size(), 2u);
  EXPECT_EQ(traces[0].rfind("NDI is unavailable : ", 0), 0u) << traces[0];
}

TEST(NdiProbe, WithoutVersionSymbol) {
  SinkCapture capture;
  std::string version = "kept";
  EXPECT_FALSE(checkLibraryNdiAvailable(&version));
  EXPECT_EQ(version, "kept");
  const auto traces = capture.traces();
  ASSERT_EQ(traces.size(), 1u);
  EXPECT_EQ(traces[0].rfind("NDI is available, but couldn't load symbols! ", 0), 0u) << traces[0];
  EXPECT_NE(traces[0].find("NDIlib_version"), std::string::npos) << traces[0];
}

TEST(NdiProbe, WithDouble) {
  // Our own handle keeps the double loaded, so its settings hold across the probe's
  // own dlopen and dlclose.
  void* handle = dlopen(ORU_NDI_RUNTIME_FILE_NAME, RTLD_NOW);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto set = reinterpret_cast<int (*)(const char*, const char*)>(dlsym(handle, "ndidouble_set"));
  ASSERT_NE(set, nullptr);

  const std::pair<const char*, const char*> rows[] = {
      {"5.6.1.0", "6.1.0"}, {"1.2.3", "1.2.3"}, {"1234", ""}, {"", ""},
      {"NDI SDK 6.0.1.0", "0.1.0"},
  };
  for (const auto& [full, stored] : rows) {
    ASSERT_EQ(set("version", full), 0);
    SinkCapture capture;
    std::string version = "before";
    EXPECT_TRUE(checkLibraryNdiAvailable(&version)) << full;
    EXPECT_EQ(version, stored) << full;
    EXPECT_EQ(capture.traces(), std::vector<std::string>{"NDI is available (" + std::string(full) + ")"});
  }
  EXPECT_TRUE(checkLibraryNdiAvailable(nullptr));
  dlclose(handle);
}
