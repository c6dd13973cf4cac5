// Small helpers of the HWcommon headers: the fatal check used by the containers and the
// alignment of sizes.
#pragma once

#include <cstdint>

namespace HWcommon {

// Stops the program through the C library's assertion routine, whatever NDEBUG says:
// "<program>: <file>:<line>: <function>: Assertion `<expression>' failed." and SIGABRT.
[[noreturn]] void FatalCheckFailed(const char* expression, const char* file, unsigned int line,
                                   const char* function);

// value rounded up to the next multiple of alignment (alignment 0 or 1: value itself).
// A rounding that overflows stops the program.
inline uint64_t AlignValueToNext(uint64_t value, uint64_t alignment) {
  if (alignment <= 1) return value;
  const uint64_t rest = value % alignment;
  if (rest == 0) return value;
  const uint64_t add = alignment - rest;
  if (value > UINT64_MAX - add) FatalCheckFailed("false", "HWC_Basics_Utils.h", __LINE__, "AlignValueToNext");
  return value + add;
}

}  // namespace HWcommon
