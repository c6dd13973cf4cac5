/*
 * Turns nanosecond clock times into display text and into seconds within the minute, using integer
 * division so that fractions are cut off and never rounded up.
 */
#include "OruTimeUtils.h"

#include <charconv>
#include <cstdio>

namespace qarn::oru::utils {

namespace {
constexpr unsigned long long kInvalidTime = ~0ULL;
constexpr unsigned long long kSecond = 1000000000ULL;
}  // namespace

std::string GstTimeToString(unsigned long long t) {
  char text[100];
  // Tested first, because dividing this value would print 5124095 hours.
  if (t == kInvalidTime) {
    std::snprintf(text, sizeof text, "%u:%02u:%02u.%02u", 99u, 99u, 99u, 99u);
  } else {
    std::snprintf(text, sizeof text, "%u:%02u:%02u.%02u",
                  static_cast<unsigned>(t / (3600 * kSecond)),
                  static_cast<unsigned>((t / (60 * kSecond)) % 60),
                  static_cast<unsigned>((t / kSecond) % 60),
                  static_cast<unsigned>((t % kSecond) / 10000000ULL));
  }
  return text;
}

float GstTimeToSeconds(unsigned long long t) {
  if (t == kInvalidTime) return 0.0f;
  char text[100];
  // Going through two-decimal text drops everything below a hundredth: 61500000000 gives "01.50",
  // which is read back as 1.5.
  const int length = std::snprintf(text, sizeof text, "%02u.%02u",
                                   static_cast<unsigned>((t / kSecond) % 60),
                                   static_cast<unsigned>((t % kSecond) / 10000000ULL));
  float seconds = 0.0f;
  // from_chars reads the C format whatever LC_NUMERIC says.
  std::from_chars(text, text + length, seconds);
  return seconds;
}

}  // namespace qarn::oru::utils
