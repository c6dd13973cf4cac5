// One hardware instance of the host's container.
#pragma once

#include <string>

#include "SimObject.h"

namespace hostsim {

// Holds values that are fixed at construction, so the getters need no lock. GetFamilyName and
// GetInstanceName return pointers into the object's own strings, which stay valid only while the
// object is alive.
class SimHwInstance final : public SimObject<SimHwInstance, HWcommon::IHw_Instance> {
 public:
  // The reference count starts at zero, so the creator must call AddRef before sharing the object,
  // as SimInstanceContainer does.
  SimHwInstance(std::string family, std::string name, std::string file, int32_t value, const _acfUID& compId)
      : m_family(std::move(family)), m_name(std::move(name)), m_file(std::move(file)), m_value(value), m_compId(compId) {}

  AcfResult GetComponentID(_acfUID* out) override {
    if (!out) return ACF_E_POINTER;
    *out = m_compId;
    return ACF_OK;
  }
  const char* GetFamilyName() override { return m_family.c_str(); }
  const char* GetInstanceName() override { return m_name.c_str(); }

  const std::string& family() const { return m_family; }
  const std::string& name() const { return m_name; }
  const std::string& file() const { return m_file; }
  int32_t value() const { return m_value; }
  const _acfUID& compId() const { return m_compId; }

 private:
  const std::string m_family;
  const std::string m_name;
  const std::string m_file;
  const int32_t m_value;
  const _acfUID m_compId;
};

}  // namespace hostsim
