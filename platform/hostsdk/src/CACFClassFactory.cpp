/*
 * Answers requests for new objects by passing them to the creation function given at construction,
 * and keeps a count of server locks.
 */
#include "hostsdk/ACF.h"

CACFClassFactory::CACFClassFactory(CreateFunction create, IACFUnknown* outer) : CACFUnknown(outer), m_create(create) {}

CACFClassFactory::~CACFClassFactory() = default;

AcfResult CACFClassFactory::CreateInstance(IACFUnknown* host, IACFUnknown* outer, const _acfUID& iid, void** out) {
  if (!out) return ACF_E_POINTER;
  *out = nullptr;
  // The out pointer is already null here, so this failure leaves the caller no stale pointer.
  if (!m_create) return ACF_E_UNEXPECTED;
  return m_create(host, outer, iid, out);
}

AcfResult CACFClassFactory::LockServer(_acfBool lock) {
  if (lock)
    ACFInterlockedIncrement(&m_locks);
  else
    ACFInterlockedDecrement(&m_locks);
  return ACF_OK;
}

AcfResult CACFClassFactory::InternalQueryInterface(const _acfUID& iid, void** out) {
  if (!out) return ACF_E_POINTER;
  if (iid == IID_IACFClassFactory) {
    *out = static_cast<IACFClassFactory*>(this);
    AddRef();
    return ACF_OK;
  }
  // The base answers IID_IACFUnknown and nulls the out pointer for the rest.
  return CACFUnknown::InternalQueryInterface(iid, out);
}
