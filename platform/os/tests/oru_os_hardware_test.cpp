// The hardware sysctl names, the graphics-processor registry, the version gate and the
// system log of the operating-system seam.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "oru/os/oru_os.h"

namespace {

// The seam's test overrides outlive a single test, so the defaults are restored on both sides:
// before, in case something earlier left an override behind, and after, so none leaks onward.
// Unsetting the variable keeps the caller's environment from choosing the version that the gate
// tests compare with.
class OsHardware : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("ORU_FAKE_MACOS_VERSION");
    oru::os::testing::restoreDefaults();
  }
  void TearDown() override { oru::os::testing::restoreDefaults(); }
};

// The answer for a name into a buffer of `size` bytes: rc, errno and the bytes written.
struct Answer {
  int rc;
  int error;
  std::string bytes;
};

// The length goes in as the buffer's capacity and comes back as the number of bytes written, so
// the returned string includes a text's terminating zero. Errno is cleared first and reported only
// on failure, since a successful call may leave any value there.
Answer ask(const char* name, std::size_t size) {
  std::vector<char> buffer(size, 0);
  std::size_t length = size;
  errno = 0;
  int rc = oru::os::sysctlByName(name, buffer.data(), &length);
  return {rc, rc == 0 ? 0 : errno, rc == 0 ? std::string(buffer.data(), length) : std::string()};
}

// Answers false and leaves the output untouched when the processor file has no such line, as on
// machines that describe their processor differently.
bool firstModelName(std::string& out) {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    // The prefix is 10 characters long, and the value starts two characters after the colon:
    // "model name : X" gives "X".
    if (line.compare(0, 10, "model name") == 0 && line.find(": ") != std::string::npos) {
      out = line.substr(line.find(": ") + 2);
      return true;
    }
  }
  return false;
}

}  // namespace

TEST_F(OsHardware, LogicalCpuIsTheOnlineProcessorCount) {
  int32_t count = 0;
  std::size_t length = sizeof count;
  ASSERT_EQ(oru::os::sysctlByName("hw.logicalcpu", &count, &length), 0);
  EXPECT_EQ(length, sizeof count);
  EXPECT_EQ(count, sysconf(_SC_NPROCESSORS_ONLN));
  // A null buffer asks only for the size, here the 4 bytes of an int32_t. The 2-byte buffer below
  // cannot hold them, so that call must fail rather than write half a number.
  std::size_t sizeOnly = 0;
  ASSERT_EQ(oru::os::sysctlByName("hw.logicalcpu", nullptr, &sizeOnly), 0);
  EXPECT_EQ(sizeOnly, 4u);
  Answer small = ask("hw.logicalcpu", 2);
  EXPECT_EQ(small.rc, -1);
  EXPECT_EQ(small.error, ENOMEM);
}

TEST_F(OsHardware, BrandStringIsTheFirstModelName) {
  std::string expected;
  Answer answer = ask("machdep.cpu.brand_string", 256);
  // The expectation depends on the machine: with a model name the answer must match it, without
  // one the name must be reported as unknown.
  if (firstModelName(expected)) {
    ASSERT_EQ(answer.rc, 0);
    // The reported length counts the terminating zero, so the expected text gets one too.
    EXPECT_EQ(answer.bytes, expected + std::string(1, '\0'));
    EXPECT_EQ(answer.bytes.find('\n'), std::string::npos);
    Answer small = ask("machdep.cpu.brand_string", expected.size());  // no room for the zero
    EXPECT_EQ(small.error, ENOMEM);
  } else {
    EXPECT_EQ(answer.rc, -1);
    EXPECT_EQ(answer.error, ENOENT);
  }
  EXPECT_EQ(ask("hw.no.such.name", 64).error, ENOENT);
}

TEST_F(OsHardware, HooksReplaceTheMachinesAnswers) {
  namespace t = oru::os::testing;
  t::setLogicalCpuCount(8);
  t::setCpuBrand(std::string(300, 'x'));
  // The explicit length 4 is needed because a plain literal would end at its first zero byte. A
  // count of 8 is the bytes 08 00 00 00 on a little-endian machine.
  EXPECT_EQ(ask("hw.logicalcpu", 4).bytes, std::string("\x08\0\0\0", 4));
  EXPECT_EQ(ask("machdep.cpu.brand_string", 256).error, ENOMEM);
  t::setCpuBrand("Apple M1");
  // Eight characters and the terminating zero make 9 bytes.
  EXPECT_EQ(ask("machdep.cpu.brand_string", 256).bytes, std::string("Apple M1\0", 9));
  t::failLogicalCpuCount();
  t::failCpuBrand();
  EXPECT_EQ(ask("hw.logicalcpu", 4).rc, -1);
  EXPECT_EQ(ask("machdep.cpu.brand_string", 256).rc, -1);

  std::vector<std::optional<std::string>> models;
  t::setGpuModels({std::string("Apple M1"), std::nullopt});
  ASSERT_TRUE(oru::os::gpuRegistryModels(models));
  EXPECT_EQ(models, (std::vector<std::optional<std::string>>{std::string("Apple M1"), std::nullopt}));
  // The vector still holds two entries from the call above, so this shows that a failed match also
  // empties it.
  t::failGpuMatching();
  EXPECT_FALSE(oru::os::gpuRegistryModels(models));
  EXPECT_TRUE(models.empty());

  t::restoreDefaults();
  ASSERT_TRUE(oru::os::gpuRegistryModels(models));
  EXPECT_TRUE(models.empty());  // no Apple graphics processor on Linux
  int32_t count = 0;
  std::size_t length = sizeof count;
  ASSERT_EQ(oru::os::sysctlByName("hw.logicalcpu", &count, &length), 0);
  EXPECT_EQ(count, sysconf(_SC_NPROCESSORS_ONLN));
}

TEST_F(OsHardware, VersionGateFollowsTheEmulatedVersionOnly) {
  namespace t = oru::os::testing;
  // With the default 15.0.0 an equal version passes, and one patch higher does not.
  EXPECT_TRUE(oru::os::macosAtLeast(15, 0, 0));
  EXPECT_FALSE(oru::os::macosAtLeast(15, 0, 1));
  EXPECT_TRUE(oru::os::macosAtLeast(12, 3, 0));
  // The absent patch number counts as 0, so 14.4 lies below 14.4.1 but satisfies 14.4.0.
  ASSERT_TRUE(t::setEmulatedMacosVersion("14.4"));
  EXPECT_FALSE(oru::os::macosAtLeast(14, 4, 1));
  EXPECT_TRUE(oru::os::macosAtLeast(14, 4, 0));
  // What readProductVersion answers does not move the gate.
  t::setRawProductVersionOutput("99.0\n");
  // Neither override may reach the gate: had it used the raw text, 99.0 would satisfy the 15.0.0
  // question below.
  t::failNextProductVersionRead();
  EXPECT_FALSE(oru::os::macosAtLeast(15, 0, 0));
  EXPECT_TRUE(oru::os::macosAtLeast(13, 0, 0));
}

TEST_F(OsHardware, SystemLogLinesCanBeCaptured) {
  std::vector<std::string> lines;
  // The capture refers to a local vector, so it must be removed before the test returns. It also
  // runs while the log's mutex is held, and so must not log or change the capture itself.
  oru::os::testing::captureSystemLog([&lines](const std::string& line) { lines.push_back(line); });
  oru::os::systemLog("first");
  oru::os::systemLog("second line");
  // A null function empties the capture, which sends the next line to syslog and leaves the vector
  // with two entries.
  oru::os::testing::captureSystemLog(nullptr);
  oru::os::systemLog("to the system log");
  EXPECT_EQ(lines, (std::vector<std::string>{"first", "second line"}));
}
