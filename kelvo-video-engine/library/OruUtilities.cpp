/*
 * Escapes text for use inside a JSON string and turns epoch seconds into local ISO time. The
 * functions build a new string per call and hold no data of their own, but the time text depends
 * on the process-wide TZ setting.
 */
#include "OruUtilities.h"

#include <ctime>

namespace qarn::oru {

std::string EscapeJson(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\b': escaped += "\\b"; break;
      case '\t': escaped += "\\t"; break;
      case '\n': escaped += "\\n"; break;
      case '\f': escaped += "\\f"; break;
      case '\r': escaped += "\\r"; break;
      case '"': escaped += "\\\""; break;
      case '/': escaped += "\\/"; break;
      case '\\': escaped += "\\\\"; break;
      // Bytes of multi-byte UTF-8 characters end here and pass through unchanged.
      default: escaped += c; break;
    }
  }
  return escaped;
}

std::string TimeToIsoString(const long& when) {
  // localtime_r does not read TZ by itself; tzset keeps the answer in step with it.
  tzset();
  const std::time_t seconds = static_cast<std::time_t>(when);
  struct tm local {};
  // Fails when the year does not fit struct tm; the caller then gets an empty string.
  if (localtime_r(&seconds, &local) == nullptr) return std::string();
  char text[64];
  const std::size_t length = std::strftime(text, sizeof text, "%FT%T%z", &local);
  return std::string(text, length);
}

}  // namespace qarn::oru
