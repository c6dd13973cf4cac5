/*
 * Stores what a plug-in says about itself and its components, so that it can be read back later.
 * Each setter copies its arguments into a record, appends it under the object's mutex and answers
 * ACF_OK without judging the values. The getters return copies taken under the same mutex.
 */
#include "SimDefinitions.h"

#include <cwchar>

namespace hostsim {

namespace {
// A null text becomes an empty one, because building a std::wstring from null is undefined.
std::wstring wide(const wchar_t* s) { return s ? std::wstring(s) : std::wstring(); }
}  // namespace

AcfResult SimPluginDefinition::SetAttribute(const _acfUID& attr, const _acfUID& type, const void* value, int32_t size) {
  SimAttribute a{attr, type, {}, size};
  if (value && type == ACFTypeID_UnicodeString) {
    // With a 4-byte wchar_t, size 8 gives two characters. A terminator counted in the size stays
    // in the text.
    const auto* text = static_cast<const wchar_t*>(value);
    // A negative size marks a zero-terminated text; otherwise the size is in bytes.
    a.text = size < 0 ? std::wstring(text) : std::wstring(text, static_cast<size_t>(size) / sizeof(wchar_t));
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  m_attributes.push_back(std::move(a));
  return ACF_OK;
}

AcfResult SimPluginDefinition::InitializePluginDefinition(const _acfUID& product, uint32_t major, uint32_t minor,
                                                          const wchar_t* name, const _acfUID& vendor,
                                                          const wchar_t* vendorName, uint32_t value1,
                                                          uint32_t value2) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Repeated calls add records instead of replacing the first, so a double initialisation shows.
  m_inits.push_back({product, major, minor, wide(name), vendor, wide(vendorName), value1, value2});
  return ACF_OK;
}

std::vector<SimPluginDefinition::Init> SimPluginDefinition::inits() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_inits;
}

std::vector<SimAttribute> SimPluginDefinition::attributes() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_attributes;
}

AcfResult SimComponentDefinition::InitializeComponentDefinition(const _acfUID& compId, const _acfUID& compType,
                                                                uint32_t major, uint32_t minor, const _acfUID& clsid,
                                                                const wchar_t* text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_inits.push_back({compId, compType, major, minor, clsid, wide(text)});
  return ACF_OK;
}

std::vector<SimComponentDefinition::Init> SimComponentDefinition::inits() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_inits;
}

}  // namespace hostsim
