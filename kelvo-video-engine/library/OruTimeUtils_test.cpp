/*
 * Pins the clock formatting and the conversion to seconds with fixed values, including the invalid
 * time and a locale with a decimal comma.
 */
#include "OruTimeUtils.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

using namespace qarn::oru::utils;

TEST(GstTimeText, Table) {
  // 18061990000000 is 18061.99 s: five hours take 18000, one minute 60, leaving 1.99.
  const std::pair<unsigned long long, const char*> rows[] = {
      {0ULL, "0:00:00.00"},
      {61500000000ULL, "0:01:01.50"},
      {18061990000000ULL, "5:01:01.99"},
      {999999999ULL, "0:00:00.99"},
      {~0ULL, "99:99:99.99"},
      {360000000000000ULL, "100:00:00.00"},
  };
  for (const auto& [t, text] : rows) EXPECT_EQ(GstTimeToString(t), text) << t;
}

TEST(GstTimeSeconds, Table) {
  EXPECT_FLOAT_EQ(GstTimeToSeconds(61500000000ULL), 1.5f);
  EXPECT_FLOAT_EQ(GstTimeToSeconds(59990000000ULL), 59.99f);
  EXPECT_FLOAT_EQ(GstTimeToSeconds(0ULL), 0.0f);
  EXPECT_FLOAT_EQ(GstTimeToSeconds(~0ULL), 0.0f);
}

TEST(GstTimeSeconds, DecimalCommaLocale) {
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // Copied because a later setlocale call may overwrite the returned string.
  const std::string saved = old ? old : "C";
  const char* found = nullptr;
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
    if ((found = std::setlocale(LC_NUMERIC, name)) != nullptr) break;
  }
  if (found == nullptr) GTEST_SKIP() << "no decimal-comma locale installed on this machine";
  const float seconds = GstTimeToSeconds(61500000000ULL);
  // Restored before the check, so other tests do not inherit the locale.
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_FLOAT_EQ(seconds, 1.5f);
}
