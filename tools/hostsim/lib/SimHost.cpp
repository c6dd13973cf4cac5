/*
 * Routes each interface query to one of two helper objects that the host owns, or to the base
 * class for any other identifier.
 */
#include "SimHost.h"

namespace hostsim {

SimHost::SimHost(Options options)
    : m_options(options), m_factory(new SimComponentFactory), m_singletons(new SimSingletonManager) {}

AcfResult SimHost::QueryInterface(const _acfUID& iid, void** out) {
  if (!out) return ACF_E_POINTER;
  if (iid == IID_IACFComponentFactory) {
    // A switched-off factory answers like an unsupported interface, with the output set to null.
    if (!m_options.componentFactory) {
      *out = nullptr;
      return ACF_E_NOINTERFACE;
    }
    return m_factory->QueryInterface(iid, out);
  }
  if (iid == IID_IACFSingletonManager) {
    if (!m_options.singletonManager) {
      *out = nullptr;
      return ACF_E_NOINTERFACE;
    }
    return m_singletons->QueryInterface(iid, out);
  }
  return SimObject::QueryInterface(iid, out);
}

void SimHost::releaseAll() {
  m_singletons->ReleaseAll();
  m_factory->releaseKept();
}

}  // namespace hostsim
