#pragma once
// Small shared helpers of the engine.
#include <string>

namespace qarn::oru {

// The text with backspace, tab, line feed, form feed, carriage return, double quote,
// slash and backslash each written as a backslash and a letter (or itself); every other
// character unchanged.
std::string EscapeJson(const std::string& text);

// Seconds since the epoch as local time, "%FT%T%z" (e.g. 2024-03-05T14:07:09+0100).
// Safe to call from several threads at once.
std::string TimeToIsoString(const long& when);

}  // namespace qarn::oru
