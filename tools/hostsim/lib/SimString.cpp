/*
 * Keeps a text and the mode that came with it, replacing both together under a mutex and leaving
 * both alone when a set fails.
 */
#include "SimString.h"

namespace hostsim {

AcfResult SimString::SetFromString(int32_t mode, IACFString* source) {
  if (!source) return ACF_E_POINTER;
  const char* bytes = nullptr;
  uint32_t length = 0;
  // The source is read before this object locks, so setting a string from itself does not
  // deadlock.
  const AcfResult r = source->GetText(&bytes, &length);
  if (r < 0) return r;
  std::string copy(bytes ? bytes : "", bytes ? length : 0);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_text = std::move(copy);
  m_mode = mode;
  return ACF_OK;
}

AcfResult SimString::SetText(int32_t mode, const char* bytes, uint32_t byteLength) {
  // Null with length 0 clears the text.
  if (!bytes && byteLength) return ACF_E_POINTER;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_text.assign(bytes ? bytes : "", bytes ? byteLength : 0);
  m_mode = mode;
  return ACF_OK;
}

// The pointer leads into m_text and holds only until the next set or the object's end.
AcfResult SimString::GetText(const char** bytes, uint32_t* byteLength) {
  if (!bytes) return ACF_E_POINTER;
  std::lock_guard<std::mutex> lock(m_mutex);
  *bytes = m_text.c_str();
  if (byteLength) *byteLength = static_cast<uint32_t>(m_text.size());
  return ACF_OK;
}

std::string SimString::text() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_text;
}

int32_t SimString::lastMode() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_mode;
}

}  // namespace hostsim
