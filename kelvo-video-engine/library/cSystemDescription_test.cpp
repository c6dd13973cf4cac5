#include "cSystemDescription.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>

#include "oru/os/oru_os.h"

using qarn::oru::cSystemDescription;
namespace hooks = oru::os::testing;

namespace {

// The architecture comes from the real uname, so expected texts are built from the same call.
std::string machine() {
  struct utsname names;
  return uname(&names) == 0 ? names.machine : "";
}

class SystemDescription : public ::testing::Test {
 protected:
  void SetUp() override { hooks::restoreDefaults(); }
  void TearDown() override { hooks::restoreDefaults(); }
};

}  // namespace

TEST_F(SystemDescription, WritesTheMachinesFactsExactly) {
  hooks::setLogicalCpuCount(8);
  hooks::setCpuBrand("Apple M1");
  hooks::setGpuModels({std::string("Apple M1"), std::string("Apple M2")});
  hooks::setOsRelease("19.6.0");
  cSystemDescription description;
  EXPECT_EQ(description.getHardwareSpecs(),
            "{\"availableGPUs\":[\"Apple M1\",\"Apple M2\"],\"numberOfLogicalCores\":8,\"nvidiaAvailable\":false,"
            "\"operatingSystem\":\"MacOs19.6.0\",\"processorArchitecture\":\"" +
                machine() + "\",\"processorName\":\"Apple M1\"}");
  EXPECT_EQ(description.getOperatingSystem(), "MacOs19.6.0");
  EXPECT_EQ(description.getNumberOfLogicalCores(), 8);
  EXPECT_FALSE(description.getIsNvidiaAvailable());
}

// 256 characters leave no room for the terminating zero in a 256-byte buffer, while 255 just fit.
// The absent entry is dropped and the order of the others is kept.
TEST_F(SystemDescription, SkipsGpuNamesThatAreAbsentOrTooLong) {
  hooks::setGpuModels({std::string(256, 'a'), std::nullopt, std::string(255, 'b'), std::string("Apple M3")});
  cSystemDescription description;
  EXPECT_EQ(description.getAvailableGPUs(), (std::vector<std::string>{std::string(255, 'b'), "Apple M3"}));
  hooks::failGpuMatching();
  // The list is queried again here, so an already built object sees the failure.
  EXPECT_TRUE(description.listAvailableGpus().empty());
  hooks::setCpuBrand(std::string(300, 'x'));  // longer than the 256-byte buffer: the read fails
  // The processor name is read at construction, so a new object is needed.
  EXPECT_EQ(cSystemDescription().getProcessorName(), "");
}

TEST_F(SystemDescription, SettersShowInTheText) {
  cSystemDescription description;
  description.setAvailableGPUs({"G1"});
  // A negative count is written as it stands.
  description.setNumberOfLogicalCores(-3);
  description.setIsNvidiaAvailable(true);
  description.setOperatingSystem("MacOs24.1.0");
  description.setProcessorArchitecture("arm64");
  description.setProcessorName("P");
  EXPECT_EQ(description.getHardwareSpecs(),
            "{\"availableGPUs\":[\"G1\"],\"numberOfLogicalCores\":-3,\"nvidiaAvailable\":true,"
            "\"operatingSystem\":\"MacOs24.1.0\",\"processorArchitecture\":\"arm64\",\"processorName\":\"P\"}");
  description.setAvailableGPUs({});
  // rfind with position 0 matches at the start of the text or not at all.
  EXPECT_EQ(description.getHardwareSpecs().rfind("{\"availableGPUs\":[],", 0), 0u);
}

TEST_F(SystemDescription, TextValuesAreEscaped) {
  cSystemDescription description;
  // The literal is split after \x01 because the b and e that follow are hex digits and would be
  // taken into the escape.
  const std::string names[] = {"Fake \"Q\" \\ CPU", std::string("tab\tand\x01") + "bell\x7f", "Café 𝄞"};
  for (const auto& name : names) {
    description.setProcessorName(name);
    description.setAvailableGPUs({name, "plain"});
    const std::string text = description.getHardwareSpecs();
    // Parsing back must give the original bytes, which covers the escaped characters as well as
    // 0x7f and multi-byte UTF-8, which pass unescaped.
    auto json = nlohmann::json::parse(text);
    EXPECT_EQ(json["processorName"].get<std::string>(), name);
    EXPECT_EQ(json["availableGPUs"][0].get<std::string>(), name);
  }
  description.setProcessorName(std::string("a\x01") + "b");
  EXPECT_NE(description.getHardwareSpecs().find("\"processorName\":\"a\\u0001b\""), std::string::npos);
}

TEST_F(SystemDescription, DescribesThisLinuxMachine) {
  cSystemDescription description;
  const std::string text = description.getHardwareSpecs();
  // ordered_json keeps the members in text order, so its dump can be compared with the input and
  // the key order checked.
  auto json = nlohmann::ordered_json::parse(text);
  EXPECT_EQ(json.dump(), text);  // compact: no white space between members, no line end
  std::vector<std::string> keys;
  for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"availableGPUs", "numberOfLogicalCores", "nvidiaAvailable", "operatingSystem",
                                            "processorArchitecture", "processorName"}));
  ASSERT_TRUE(json["availableGPUs"].is_array());
  EXPECT_TRUE(json["availableGPUs"].empty());
  ASSERT_TRUE(json["numberOfLogicalCores"].is_number_integer());
  EXPECT_EQ(json["numberOfLogicalCores"].get<long>(), sysconf(_SC_NPROCESSORS_ONLN));
  ASSERT_TRUE(json["nvidiaAvailable"].is_boolean());
  EXPECT_FALSE(json["nvidiaAvailable"].get<bool>());
  EXPECT_EQ(json["processorArchitecture"].get<std::string>(), machine());

  struct utsname names;
  ASSERT_EQ(uname(&names), 0);
  int major = 0, minor = 0, patch = 0;
  // A release such as 5.15.0-91-generic gives 5, 15 and 0; parts that are missing stay 0.
  std::sscanf(names.release, "%d.%d.%d", &major, &minor, &patch);
  EXPECT_EQ(json["operatingSystem"].get<std::string>(),
            "MacOs" + std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch));

  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line, model;
  while (std::getline(cpuinfo, line)) {
    // The 10 is the length of "model name". The first match is enough, and without one the
    // expected name stays empty.
    if (line.compare(0, 10, "model name") == 0 && line.find(": ") != std::string::npos) {
      model = line.substr(line.find(": ") + 2);
      break;
    }
  }
  ASSERT_TRUE(json["processorName"].is_string());
  EXPECT_EQ(json["processorName"].get<std::string>(), model);
}
