// The Darwin getters keep process-wide numbers, so these tests run in a binary of their
// own, in this order (each test builds on what the one before stored).
#include "OruDarwinVersion.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <cstdio>
#include <thread>
#include <vector>

#include "oru/os/oru_os.h"

using namespace qarn::oru::utils;

namespace {
int major() { return getMacOsCurrentDarwinMajorVersion(); }
int minor() { return getMacOsCurrentDarwinMinorVersion(); }
int patch() { return getMacOsCurrentDarwinPatchVersion(); }
}  // namespace

TEST(DarwinVersion, SequenceOfReads) {
  oru::os::testing::failOsRelease();
  EXPECT_EQ(major(), 0);
  EXPECT_EQ(minor(), 0);
  EXPECT_EQ(patch(), 0);

  oru::os::testing::setOsRelease("24.1.0");
  EXPECT_EQ(major(), 24);
  EXPECT_EQ(minor(), 1);
  EXPECT_EQ(patch(), 0);

  oru::os::testing::failOsRelease();
  EXPECT_EQ(major(), 24);
  EXPECT_EQ(minor(), 1);
  EXPECT_EQ(patch(), 0);

  // Numbers the text lacks keep their previous values.
  oru::os::testing::setOsRelease("19");
  EXPECT_EQ(major(), 19);
  EXPECT_EQ(minor(), 1);
  EXPECT_EQ(patch(), 0);

  oru::os::testing::restoreDefaults();
  struct utsname names;
  ASSERT_EQ(uname(&names), 0);
  short expected[3] = {-1, -1, -1};
  ASSERT_EQ(std::sscanf(names.release, "%hd.%hd.%hd", &expected[0], &expected[1], &expected[2]), 3)
      << names.release;
  EXPECT_EQ(major(), expected[0]);
  EXPECT_EQ(minor(), expected[1]);
  EXPECT_EQ(patch(), expected[2]);
}

TEST(DarwinVersion, StableAcrossThreads) {
  oru::os::testing::restoreDefaults();
  const int want[3] = {major(), minor(), patch()};
  std::vector<std::thread> threads;
  std::vector<int> wrong(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 1000; ++i) {
        if (major() != want[0] || minor() != want[1] || patch() != want[2]) ++wrong[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}
