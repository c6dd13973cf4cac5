#pragma once

#include <string>

namespace qarn::oru::utils {

// One quoted value of GStreamer's pipeline-description syntax: a double quote, the value
// with a backslash put before each double quote and each backslash, a double quote. The
// parser removes those backslashes again, so the element receives the text unchanged and
// blanks, "!" or quotes in it never end the value.
std::string quoteDescriptionValue(const std::string& value);

}  // namespace qarn::oru::utils
