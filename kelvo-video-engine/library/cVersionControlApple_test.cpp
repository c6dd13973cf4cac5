#include "cVersionControlApple.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "oru/os/oru_os.h"

using qarn::oru::cVersionControlApple;

namespace {
class VersionControl : public ::testing::Test {
 protected:
  void SetUp() override { oru::os::testing::restoreDefaults(); }
  void TearDown() override { oru::os::testing::restoreDefaults(); }
};
}  // namespace

TEST_F(VersionControl, EmulatedFifteenByDefault) {
  EXPECT_NO_THROW({
    EXPECT_TRUE(cVersionControlApple::isMacOSAtLeastVersion(15, 0, 0));
    EXPECT_TRUE(cVersionControlApple::isMacOSAtLeastVersion(14, 4, 1));
    EXPECT_FALSE(cVersionControlApple::isMacOSAtLeastVersion(15, 0, 1));
  });
}

// A missing part counts as zero: 15.0 meets 15.0.0, while 14.4 falls short of 14.4.1.
TEST_F(VersionControl, ReportedVersions) {
  struct Row {
    const char* version;
    int major, minor, patch;
    bool expected;
  } rows[] = {
      {"14.7.2", 15, 0, 0, false}, {"15.0", 15, 0, 0, true}, {"15.1", 15, 0, 0, true},
      {"16.0", 15, 0, 0, true},    {"14.4", 14, 4, 1, false},
  };
  for (const auto& row : rows) {
    ASSERT_TRUE(oru::os::testing::setEmulatedMacosVersion(row.version));
    EXPECT_EQ(cVersionControlApple::isMacOSAtLeastVersion(row.major, row.minor, row.patch),
              row.expected)
        << row.version;
  }
}

TEST_F(VersionControl, UnreadableVersionThrows) {
  oru::os::testing::failNextProductVersionRead();
  try {
    cVersionControlApple::isMacOSAtLeastVersion(15, 0, 0);
    // FAIL records the failure and returns, so a missing exception cannot pass unnoticed.
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "popen() failed!");
  }
  // The planted failure covers one read, so the next call works again.
  EXPECT_TRUE(cVersionControlApple::isMacOSAtLeastVersion(15, 0, 0));

  oru::os::testing::setRawProductVersionOutput("abc");
  EXPECT_THROW(cVersionControlApple::isMacOSAtLeastVersion(15, 0, 0), std::invalid_argument);
  oru::os::testing::setRawProductVersionOutput("");
  EXPECT_THROW(cVersionControlApple::isMacOSAtLeastVersion(15, 0, 0), std::invalid_argument);
  // Eleven nines do not fit a 32-bit int, which gives out_of_range instead of invalid_argument.
  oru::os::testing::setRawProductVersionOutput("99999999999\n");
  EXPECT_THROW(cVersionControlApple::isMacOSAtLeastVersion(15, 0, 0), std::out_of_range);
  oru::os::testing::setRawProductVersionOutput("15.0\n");
  EXPECT_TRUE(cVersionControlApple::isMacOSAtLeastVersion(15, 0, 0));
}
