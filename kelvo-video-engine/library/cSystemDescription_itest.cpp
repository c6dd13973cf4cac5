// The hardware description when every source fails, in a process whose kernel-release
// getters have never read a release.
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include "cSystemDescription.h"
#include "oru/os/oru_os.h"

TEST(SystemDescriptionFresh, EverySourceFailing) {
  namespace hooks = oru::os::testing;
  hooks::failLogicalCpuCount();
  hooks::failCpuBrand();
  hooks::failGpuMatching();
  hooks::failOsRelease();
  struct utsname names;
  ASSERT_EQ(uname(&names), 0);
  qarn::oru::cSystemDescription description;
  EXPECT_EQ(description.getHardwareSpecs(),
            std::string("{\"availableGPUs\":[],\"numberOfLogicalCores\":0,\"nvidiaAvailable\":false,"
                        "\"operatingSystem\":\"MacOs0.0.0\",\"processorArchitecture\":\"") +
                names.machine + "\",\"processorName\":\"\"}");
  hooks::restoreDefaults();
}
