// The host's singleton manager: keeps every registered singleton with a reference.
#pragma once

#include <mutex>
#include <vector>

#include "SimObject.h"

namespace hostsim {

class SimSingletonManager final : public SimObject<SimSingletonManager, IACFSingletonManager> {
 public:
  ~SimSingletonManager() override;

  AcfResult Reserved1() override { return ACF_E_UNEXPECTED; }
  AcfResult Reserved2() override { return ACF_E_UNEXPECTED; }
  AcfResult Reserved3() override { return ACF_E_UNEXPECTED; }
  AcfResult RegisterSingleton(const _acfUID& compId, const _acfUID& clsid, IACFUnknown* object) override;

  // The object registered under (compId, clsid), with a new reference; empty when none.
  ACFPtr<IACFUnknown> Lookup(const _acfUID& compId, const _acfUID& clsid) const;
  size_t size() const;
  // Drops every registration and its reference.
  void ReleaseAll();

 private:
  struct Registration {
    _acfUID compId;
    _acfUID clsid;
    IACFUnknown* object;
  };
  mutable std::mutex m_mutex;
  std::vector<Registration> m_registrations;
};

}  // namespace hostsim
