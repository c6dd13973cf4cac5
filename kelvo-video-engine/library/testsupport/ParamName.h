#pragma once
// Test helper: a number of a parameter table as part of a test name, which GoogleTest
// limits to letters, digits and underscores ("Minus1" for -1).
#include <string>

namespace qarn::oru::testsupport {

inline std::string paramNumber(long long value) {
  return value < 0 ? "Minus" + std::to_string(-value) : std::to_string(value);
}

}  // namespace qarn::oru::testsupport
