/*
 * Checks the escaping table and the local time text, both in fixed zones and from eight threads at
 * once. The time tests change TZ for the whole process through a guard object that puts the old
 * value back.
 */
#include "OruUtilities.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

using namespace qarn::oru;

TEST(EscapeJson, Table) {
  const std::pair<std::string, std::string> rows[] = {
      {"a\"b/c\\d", "a\\\"b\\/c\\\\d"},
      {"\t", "\\t"},
      {"\b\f\n\r", "\\b\\f\\n\\r"},
      {"\x01", "\x01"},
      {"\x1f\x7f", "\x1f\x7f"},
      {"", ""},
      {"plain text", "plain text"},
  };
  for (const auto& [text, escaped] : rows) EXPECT_EQ(EscapeJson(text), escaped) << text;
}

namespace {
// Sets TZ for one test and restores it after.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    const char* old = std::getenv("TZ");
    // An unset TZ is remembered apart from an empty one, since the two must be restored
    // differently.
    mHad = old != nullptr;
    if (mHad) mOld = old;
    setenv("TZ", zone, 1);
  }
  ~TimeZone() {
    if (mHad) {
      setenv("TZ", mOld.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool mHad = false;
  std::string mOld;
};
}  // namespace

TEST(TimeToIsoString, LocalZoneWithOffset) {
  // POSIX zone strings count westward, so UTC-1 is one hour ahead of UTC and prints +0100.
  TimeZone east("UTC-1");
  EXPECT_EQ(TimeToIsoString(0), "1970-01-01T01:00:00+0100");
  EXPECT_EQ(TimeToIsoString(1709644029), "2024-03-05T14:07:09+0100");
  // Nested guard: it is destroyed first and restores UTC-1, then the outer one restores the value
  // from before the test.
  TimeZone west("UTC+5");
  EXPECT_EQ(TimeToIsoString(0), "1969-12-31T19:00:00-0500");
}

TEST(TimeToIsoString, SameTextFromManyThreads) {
  TimeZone east("UTC-1");
  const std::string expected = "2024-03-05T14:07:09+0100";
  ASSERT_EQ(TimeToIsoString(1709644029), expected);
  // One slot per thread, read only after the joins, so the counting needs no lock.
  std::vector<int> wrong(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 1000; ++i) {
        if (TimeToIsoString(1709644029) != expected) ++wrong[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}
