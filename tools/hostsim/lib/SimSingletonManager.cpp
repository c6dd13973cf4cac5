/*
 * Keeps at most one object for each pair of identifiers and holds one reference to it. References
 * are dropped after the mutex is unlocked, because a last Release may run a destructor that calls
 * back into this manager.
 */
#include "SimSingletonManager.h"

namespace hostsim {

SimSingletonManager::~SimSingletonManager() { ReleaseAll(); }

AcfResult SimSingletonManager::RegisterSingleton(const _acfUID& compId, const _acfUID& clsid, IACFUnknown* object) {
  if (!object) return ACF_E_POINTER;
  // Taken before the old object is released, so registering the same object again cannot bring its
  // count to zero.
  object->AddRef();
  IACFUnknown* replaced = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Registration& r : m_registrations) {
      if (r.compId == compId && r.clsid == clsid) {
        replaced = r.object;
        r.object = object;
        break;
      }
    }
    if (!replaced) m_registrations.push_back({compId, clsid, object});
  }
  if (replaced) replaced->Release();
  return ACF_OK;
}

ACFPtr<IACFUnknown> SimSingletonManager::Lookup(const _acfUID& compId, const _acfUID& clsid) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const Registration& r : m_registrations)
    if (r.compId == compId && r.clsid == clsid) return ACFPtr<IACFUnknown>(r.object);
  return ACFPtr<IACFUnknown>();
}

size_t SimSingletonManager::size() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_registrations.size();
}

void SimSingletonManager::ReleaseAll() {
  std::vector<Registration> all;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The swap empties the list, so a repeated call releases nothing twice.
    all.swap(m_registrations);
  }
  for (Registration& r : all) r.object->Release();
}

}  // namespace hostsim
