#pragma once
// GStreamer clock times (nanoseconds) as the statistics show them.
#include <string>

namespace qarn::oru::utils {

// "%u:%02u:%02u.%02u" (hours unpadded, every field truncated); "99:99:99.99" for the
// invalid clock time (all 64 bits set).
std::string GstTimeToString(unsigned long long t);

// The seconds within the minute and the hundredths as a number (61.5 s gives 1.5: hours
// and minutes are not counted); 0 for the invalid clock time. Independent of the locale.
float GstTimeToSeconds(unsigned long long t);

}  // namespace qarn::oru::utils
