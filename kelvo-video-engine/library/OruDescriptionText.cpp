/*
 * Builds the quoted text in one pass: a"b, three characters, becomes six, and an empty value
 * becomes two quotes.
 */
#include "OruDescriptionText.h"

namespace qarn::oru::utils {

std::string quoteDescriptionValue(const std::string& value) {
  std::string quoted;
  quoted.reserve(value.size() + 2);
  quoted += '"';
  for (const char c : value) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

}  // namespace qarn::oru::utils
