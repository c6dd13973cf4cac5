/*
 * Formats text into a fixed buffer and reports what was stored, turning null or failing input into
 * 0.
 */
#include <cstdio>

#include "hostsdk/HWcommon.h"

int32_t hwc_c_snprintf_va(char* buffer, size_t size, int32_t /*mode*/, const char* format, va_list args) {
  if (!buffer || size == 0) return 0;
  if (!format) {
    buffer[0] = '\0';
    return 0;
  }
  const int n = std::vsnprintf(buffer, size, format, args);
  if (n < 0) {
    buffer[0] = '\0';
    return 0;
  }
  // vsnprintf returns the full length needed: 12 characters into size 8 store 7.
  if (static_cast<size_t>(n) >= size) return static_cast<int32_t>(size - 1);
  return n;
}
