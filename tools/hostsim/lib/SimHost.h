// The host's unknown handed to the plug-in's entry points: answers the component factory
// and the singleton manager.
#pragma once

#include "SimComponentFactory.h"
#include "SimObject.h"
#include "SimSingletonManager.h"

namespace hostsim {

class SimHost final : public SimObject<SimHost, IACFUnknown> {
 public:
  struct Options {
    bool singletonManager = true;
    bool componentFactory = true;
  };

  SimHost() : SimHost(Options{}) {}
  explicit SimHost(Options options);

  AcfResult QueryInterface(const _acfUID& iid, void** out) override;

  SimComponentFactory& factory() { return *m_factory; }
  SimSingletonManager& singletons() { return *m_singletons; }
  // CreateInstance of compId answers code from now on.
  void refuse(const _acfUID& compId, AcfResult code) { m_factory->refuse(compId, code); }
  // Releases everything the host keeps of the plug-in (singletons, kept definitions).
  void releaseAll();

 private:
  Options m_options;
  ACFPtr<SimComponentFactory> m_factory;
  ACFPtr<SimSingletonManager> m_singletons;
};

}  // namespace hostsim
