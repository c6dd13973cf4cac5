// The host's plug-in and component definitions: record what the plug-in describes.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "SimObject.h"

namespace hostsim {

// One SetAttribute() call. The text stays empty for other value types and for a null value, so
// type and size are all that is kept of those.
struct SimAttribute {
  _acfUID attribute;
  _acfUID type;
  std::wstring text;  // for ACFTypeID_UnicodeString values
  // As passed in: negative for zero-terminated text, otherwise bytes and not characters.
  int32_t size;
};

// Records hold their own strings, so the caller's pointers need to be valid only during the call.
class SimPluginDefinition final : public SimObject<SimPluginDefinition, IACFPluginDefinition> {
 public:
  struct Init {
    _acfUID product;
    uint32_t major, minor;
    std::wstring name;
    _acfUID vendor;
    std::wstring vendorName;
    uint32_t value1, value2;
  };

  AcfResult SetAttribute(const _acfUID& attr, const _acfUID& type, const void* value, int32_t size) override;
  // The reserved operations answer an error and record nothing, so a call to one leaves no trace
  // in inits() or attributes().
  AcfResult Reserved2() override { return ACF_E_UNEXPECTED; }
  AcfResult Reserved3() override { return ACF_E_UNEXPECTED; }
  AcfResult InitializePluginDefinition(const _acfUID& product, uint32_t major, uint32_t minor, const wchar_t* name,
                                       const _acfUID& vendor, const wchar_t* vendorName, uint32_t value1,
                                       uint32_t value2) override;

  // Every initialisation, in order.
  std::vector<Init> inits() const;
  // A copy: attributes set later do not appear in it.
  std::vector<SimAttribute> attributes() const;

 private:
  // Guards both lists; mutable so that the const getters can lock it.
  mutable std::mutex m_mutex;
  std::vector<Init> m_inits;
  std::vector<SimAttribute> m_attributes;
};

// Works like SimPluginDefinition, with a single kind of record.
class SimComponentDefinition final : public SimObject<SimComponentDefinition, IACFComponentDefinition> {
 public:
  struct Init {
    _acfUID compId;
    _acfUID compType;
    uint32_t major, minor;
    _acfUID clsid;
    std::wstring text;
  };

  AcfResult Reserved1() override { return ACF_E_UNEXPECTED; }
  AcfResult Reserved2() override { return ACF_E_UNEXPECTED; }
  AcfResult Reserved3() override { return ACF_E_UNEXPECTED; }
  AcfResult InitializeComponentDefinition(const _acfUID& compId, const _acfUID& compType, uint32_t major,
                                          uint32_t minor, const _acfUID& clsid, const wchar_t* text) override;

  std::vector<Init> inits() const;

 private:
  mutable std::mutex m_mutex;
  std::vector<Init> m_inits;
};

}  // namespace hostsim
