/*
 * Keeps a list of hardware instances and the index of the selected one, both guarded by one mutex.
 * Instances are only appended, and the list holds one reference to each until the destructor, so
 * an index that was valid once, the selected one included, stays valid for the container's life.
 * The methods that hand out an instance add a reference that the caller must release.
 */
#include "SimInstanceContainer.h"

#include <cstring>

namespace hostsim {

SimInstanceContainer::~SimInstanceContainer() {
  for (SimHwInstance* i : m_instances) i->Release();
}

unsigned int SimInstanceContainer::GetNumHwInstances() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return static_cast<unsigned int>(m_instances.size());
}

AcfResult SimInstanceContainer::GetHwInstance(unsigned int index, HWcommon::IHw_Instance** out) {
  if (!out) return ACF_E_POINTER;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (index >= m_instances.size()) {
    *out = nullptr;
    return ACF_E_INVALIDARG;
  }
  *out = m_instances[index];
  (*out)->AddRef();
  return ACF_OK;
}

// A non-null name decides alone and index is ignored; the first exact match wins, so with names A,
// B, B selecting B gives index 1. A failed call keeps the earlier selection.
AcfResult SimInstanceContainer::SelectHwInstance(const char* name, unsigned int index) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (name) {
    for (size_t i = 0; i < m_instances.size(); ++i) {
      if (m_instances[i]->name() == name) {
        m_selected = static_cast<int>(i);
        return ACF_OK;
      }
    }
    return ACF_E_INVALIDARG;
  }
  if (index >= m_instances.size()) return ACF_E_INVALIDARG;
  m_selected = static_cast<int>(index);
  return ACF_OK;
}

AcfResult SimInstanceContainer::GetSelectedHwInstance(HWcommon::IHw_Instance** out) {
  if (!out) return ACF_E_POINTER;
  std::lock_guard<std::mutex> lock(m_mutex);
  // Minus one means that no selection has succeeded yet.
  if (m_selected < 0) {
    *out = nullptr;
    return ACF_E_FAIL;
  }
  *out = m_instances[static_cast<size_t>(m_selected)];
  (*out)->AddRef();
  return ACF_OK;
}

bool SimInstanceContainer::IsHwInstanceSelected() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_selected >= 0;
}

AcfResult SimInstanceContainer::AddHwInstance(const char* familyName, const char* instanceName, const char* fileName,
                                              int32_t value, const _acfUID& compId) {
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_addCalls;
  // The injected failure comes before the null checks, so it also hides ACF_E_POINTER.
  if (m_addFailure != ACF_OK) return m_addFailure;
  if (!familyName || !instanceName || !fileName) return ACF_E_POINTER;
  auto* instance = new SimHwInstance(familyName, instanceName, fileName, value, compId);
  // A new object has no references; this one belongs to the list.
  instance->AddRef();
  m_instances.push_back(instance);
  return ACF_OK;
}

// Bypasses the call counter and the injected failure, so test set-up does not change addCalls().
void SimInstanceContainer::addInstance(const std::string& family, const std::string& name, const _acfUID& compId) {
  auto* instance = new SimHwInstance(family, name, "", 0, compId);
  instance->AddRef();
  std::lock_guard<std::mutex> lock(m_mutex);
  m_instances.push_back(instance);
}

void SimInstanceContainer::failAddWith(AcfResult code) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_addFailure = code;
}

int SimInstanceContainer::addCalls() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_addCalls;
}

ACFPtr<SimHwInstance> SimInstanceContainer::instance(unsigned int index) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (index >= m_instances.size()) return ACFPtr<SimHwInstance>();
  return ACFPtr<SimHwInstance>(m_instances[index]);
}

}  // namespace hostsim
