// The desktop glue's version gate and the engine's product-version check answer alike. The
// binary runs twice: with the default emulated version and with ORU_FAKE_MACOS_VERSION=14.4.
#include <gtest/gtest.h>

#include <string>

#include "cVersionControlApple.h"
#include "oru/os/oru_os.h"

using qarn::oru::cVersionControlApple;

namespace {

// Compares the two checks only with each other, not with fixed answers, so it holds under whatever
// version is being emulated.
void expectAgreement() {
  // The rows lie on and just above 15.0.0 and 14.4.0, so if one check ignored the minor or patch
  // number, the answers would differ.
  const int rows[][3] = {{15, 0, 0}, {15, 0, 1}, {15, 1, 0}, {14, 4, 0}, {14, 4, 1}, {13, 0, 0}, {12, 3, 0}, {16, 0, 0}};
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r[0]) + "." + std::to_string(r[1]) + "." + std::to_string(r[2]));
    EXPECT_EQ(oru::os::macosAtLeast(r[0], r[1], r[2]), cVersionControlApple::isMacOSAtLeastVersion(r[0], r[1], r[2]));
  }
}

}  // namespace

TEST(VersionGate, AgreesWithTheProductVersionCheck) {
  oru::os::testing::restoreDefaults();
  EXPECT_TRUE(oru::os::macosAtLeast(15, 0, 0));
  EXPECT_TRUE(cVersionControlApple::isMacOSAtLeastVersion(15, 0, 0));
  expectAgreement();
  // "15" counts as 15.0.0, and 14.7.2 stays below 15 although its minor number is higher.
  struct Row {
    const char* version;
    bool atLeast15;
  } hooked[] = {{"14.4", false}, {"15.1", true}, {"15.0.0", true}, {"15", true}, {"14.7.2", false}};
  for (const auto& row : hooked) {
    SCOPED_TRACE(row.version);
    ASSERT_TRUE(oru::os::testing::setEmulatedMacosVersion(row.version));
    EXPECT_EQ(oru::os::macosAtLeast(15, 0, 0), row.atLeast15);
    EXPECT_EQ(cVersionControlApple::isMacOSAtLeastVersion(15, 0, 0), row.atLeast15);
    expectAgreement();
  }
  // The emulated version outlasts the loop, so it is put back for the tests that follow.
  oru::os::testing::restoreDefaults();
}

// Registered only with ORU_FAKE_MACOS_VERSION=14.4 in the environment.
TEST(VersionGateFromEnvironment, FourteenFourIsBelowFifteen) {
  // Drops a version set through setEmulatedMacosVersion but keeps the one from the environment, as
  // the answers expected below show.
  oru::os::testing::restoreDefaults();
  EXPECT_FALSE(oru::os::macosAtLeast(15, 0, 0));
  EXPECT_FALSE(cVersionControlApple::isMacOSAtLeastVersion(15, 0, 0));
  EXPECT_FALSE(oru::os::macosAtLeast(14, 4, 1));
  EXPECT_TRUE(oru::os::macosAtLeast(14, 4, 0));
  expectAgreement();
}
