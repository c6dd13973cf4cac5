/*
 * Counts references, answers the basic interface query and keeps a process-wide count of live
 * objects.
 */
#include "hostsdk/ACF.h"

namespace {
int32_t g_activeObjects = 0;
}  // namespace

// Without an outer object the controlling unknown is this object's own m_inner, so m_controlling
// is never null.
CACFUnknown::CACFUnknown(IACFUnknown* outer) : m_inner(this), m_controlling(outer ? outer : &m_inner) {
  ACFInterlockedIncrement(&g_activeObjects);
}

CACFUnknown::~CACFUnknown() { ACFInterlockedDecrement(&g_activeObjects); }

AcfResult CACFUnknown::InternalQueryInterface(const _acfUID& iid, void** out) {
  if (!out) return ACF_E_POINTER;
  if (iid == IID_IACFUnknown) {
    *out = static_cast<IACFUnknown*>(&m_inner);
    m_inner.AddRef();
    return ACF_OK;
  }
  *out = nullptr;
  return ACF_E_NOINTERFACE;
}

void CACFUnknown::FinalRelease() {}

void CACFUnknown::ReclaimMemory() { delete this; }

uint32_t CACFUnknown::InternalAddRef() { return static_cast<uint32_t>(ACFInterlockedIncrement(&m_refCount)); }

uint32_t CACFUnknown::InternalRelease() {
  const int32_t count = ACFInterlockedDecrement(&m_refCount);
  if (count == 0) {
    // FinalRelease runs while the object is still whole; ReclaimMemory may delete it, so the
    // return value comes from the local count.
    FinalRelease();
    ReclaimMemory();
  }
  return static_cast<uint32_t>(count);
}

int32_t CACFUnknown::GetActiveObjectCount() { return __atomic_load_n(&g_activeObjects, __ATOMIC_SEQ_CST); }
