#include "SimComponentFactory.h"

#include "SimNotifyParams.h"
#include "SimString.h"
#include "SimVideoFormat.h"

namespace hostsim {

AcfResult SimComponentFactory::CreateInstance(const _acfUID& compId, IACFUnknown* outer, const _acfUID& iid,
                                              void** out) {
  // Takes m_mutex itself, so it must not be called with the lock held. That is why the refusal
  // loop below adds its log entry directly.
  auto finish = [&](AcfResult r) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back({compId, iid, outer != nullptr, r});
    return r;
  };
  if (!out) return finish(ACF_E_POINTER);
  *out = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The first match wins: a second refuse() for the same id changes nothing until
    // clearRefusals().
    for (const auto& refusal : m_refusals) {
      if (refusal.first == compId) {
        m_calls.push_back({compId, iid, outer != nullptr, refusal.second});
        return refusal.second;
      }
    }
  }
  if (outer) return finish(ACF_E_INVALIDARG);  // the host's objects cannot be aggregated

  ACFPtr<IACFUnknown> object;
  if (compId == ACFCompID_PluginDefinition) {
    ACFPtr<SimPluginDefinition> d(new SimPluginDefinition);
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // Kept before the interface is queried, so the newest object replaces the previous one even
      // if QueryInterface() then fails.
      m_pluginDefinition = d;
    }
    object = static_cast<IACFPluginDefinition*>(d.get());
  } else if (compId == ACFCompID_ComponentDefinition) {
    ACFPtr<SimComponentDefinition> d(new SimComponentDefinition);
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_componentDefinition = d;
    }
    object = static_cast<IACFComponentDefinition*>(d.get());
  } else if (compId == ACFCompID_HwInstanceContainer) {
    ACFPtr<SimInstanceContainer> c(new SimInstanceContainer);
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_container = c;
    }
    object = static_cast<HWcommon::IHw_InstanceEnumeration*>(c.get());
  } else if (compId == ACFCompID_ACFString) {
    object = static_cast<IACFString*>(new SimString);
  } else if (compId == ACFCompID_HWSDKVideoFormat) {
    object = static_cast<HWSDK::IVideo_BasicFormat*>(new SimVideoFormat);
  } else if (compId == ACFCompID_NotifyParams_TOFCallback) {
    object = static_cast<HWSDK::INotifyParams_TOFCallback*>(new SimNotifyParams);
  } else {
    return finish(ACF_E_CLASS_NOT_AVAILABLE);
  }
  return finish(object->QueryInterface(iid, out));
}

void SimComponentFactory::refuse(const _acfUID& compId, AcfResult code) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_refusals.emplace_back(compId, code);
}

void SimComponentFactory::clearRefusals() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_refusals.clear();
}

std::vector<SimComponentFactory::Call> SimComponentFactory::calls() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_calls;
}

void SimComponentFactory::clearCalls() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_calls.clear();
}

// Counts refused and failed requests as well as successful ones.
size_t SimComponentFactory::callCount(const _acfUID& compId) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  size_t n = 0;
  for (const Call& c : m_calls) n += c.compId == compId;
  return n;
}

ACFPtr<SimPluginDefinition> SimComponentFactory::lastPluginDefinition() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_pluginDefinition;
}

ACFPtr<SimComponentDefinition> SimComponentFactory::lastComponentDefinition() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_componentDefinition;
}

ACFPtr<SimInstanceContainer> SimComponentFactory::lastInstanceContainer() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_container;
}

void SimComponentFactory::releaseKept() {
  // Declared outside the locked block, so the references are dropped after m_mutex is free. A
  // destructor that ran under the lock and called back into the factory would block.
  ACFPtr<SimPluginDefinition> a;
  ACFPtr<SimComponentDefinition> b;
  ACFPtr<SimInstanceContainer> c;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    a = std::move(m_pluginDefinition);
    b = std::move(m_componentDefinition);
    c = std::move(m_container);
  }
}

}  // namespace hostsim
