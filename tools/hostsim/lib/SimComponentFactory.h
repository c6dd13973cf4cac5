// The host's component factory: makes the six host objects the plug-in asks for and
// records every call. The definitions and instance containers it made stay reachable for
// the tests (with a reference of the factory's) until releaseKept().
#pragma once

#include <mutex>
#include <vector>

#include "SimDefinitions.h"
#include "SimInstanceContainer.h"
#include "SimObject.h"

namespace hostsim {

class SimComponentFactory final : public SimObject<SimComponentFactory, IACFComponentFactory> {
 public:
  struct Call {
    _acfUID compId;
    _acfUID iid;
    bool outer;
    AcfResult result;
  };

  AcfResult CreateInstance(const _acfUID& compId, IACFUnknown* outer, const _acfUID& iid, void** out) override;

  // CreateInstance of compId answers code (a negative code) from now on.
  void refuse(const _acfUID& compId, AcfResult code);
  void clearRefusals();

  std::vector<Call> calls() const;
  // Forgets the recorded calls; refusals and the kept definitions stay. Long runs call it
  // so that the record does not grow with them.
  void clearCalls();
  size_t callCount(const _acfUID& compId) const;
  ACFPtr<SimPluginDefinition> lastPluginDefinition() const;
  ACFPtr<SimComponentDefinition> lastComponentDefinition() const;
  ACFPtr<SimInstanceContainer> lastInstanceContainer() const;
  void releaseKept();

 private:
  mutable std::mutex m_mutex;
  std::vector<Call> m_calls;
  std::vector<std::pair<_acfUID, AcfResult>> m_refusals;
  ACFPtr<SimPluginDefinition> m_pluginDefinition;
  ACFPtr<SimComponentDefinition> m_componentDefinition;
  ACFPtr<SimInstanceContainer> m_container;
};

}  // namespace hostsim
