#include "HWSDK_Generic_VersionedDevice.h"

#include <cstring>
#include <new>
#include <sstream>
#include <string>

#include "HostCallGuard.h"

namespace {
bool VersionText(uint32_t index, std::string* text) {
  std::ostringstream version;
  if (index == 0) {
    version << 1u << "." << 2u << "." << 1u;
  } else if (index == 1) {
    version << 7u;
  } else {
    return false;
  }
  *text = version.str();
  return true;
}
}  // namespace

CGenericVersionedResource::CGenericVersionedResource(unsigned int index, HWSDK::VersionedResourceType type)
    : m_index(index), m_type(type) {}

CGenericVersionedResource::~CGenericVersionedResource() = default;

AcfResult CGenericVersionedResource::GetVersionedResource(unsigned int index, CVelmoraTransmitterPlugin* card,
                                                          IACFUnknown* host, HWSDK::IHw_VersionedResource** out) {
  if (index >= GetNumOfVersionedResources() || !card || !host || !out) return ACF_E_INVALIDARG;
  auto* resource = new (std::nothrow) CGenericVersionedResource(
      index, index == 0 ? HWSDK::kVersionedResourceType_Driver : HWSDK::kVersionedResourceType_Firmware);
  if (!resource) return ACF_E_OUTOFMEMORY;
  const AcfResult init = GuardHostCall([&] { return resource->Init(card, host); });
  if (ACFFAILED(init)) {
    delete resource;
    return init;
  }
  return resource->QueryInterface(IID_IHw_VersionedResource, reinterpret_cast<void**>(out));
}

AcfResult CGenericVersionedResource::Init(CVelmoraTransmitterPlugin* card, IACFUnknown* host) {
  m_card = card;
  m_host = host;
  m_factory.reset();
  AcfResult result = m_host->QueryInterface(IID_IACFComponentFactory, m_factory.outVoid());
  if (ACFFAILED(result)) return result;
  result = m_factory->CreateInstance(ACFCompID_ACFString, nullptr, IID_IACFString, m_name.outVoid());
  if (ACFFAILED(result)) return result;
  if (!m_name) return ACF_E_POINTER;
  result = SetName();
  if (ACFFAILED(result)) return result;
  m_initialised = true;
  return ACF_OK;
}

AcfResult CGenericVersionedResource::SetName() {
  const char* name = m_index == 0 ? "Generic Driver" : m_index == 1 ? "Generic Firmware" : nullptr;
  if (!name) return ACF_E_FAIL;
  return m_name->SetText(1, name, static_cast<uint32_t>(std::strlen(name)));
}

AcfResult CGenericVersionedResource::QueryInterface(const _acfUID& iid, void** out) {
  if (!out) return ACF_E_POINTER;
  *out = nullptr;
  if (iid != IID_IHw_VersionedResource) return ACF_E_NOINTERFACE;
  AddRef();
  *out = static_cast<HWSDK::IHw_VersionedResource*>(this);
  return ACF_OK;
}

uint32_t CGenericVersionedResource::AddRef() { return static_cast<uint32_t>(ACFInterlockedIncrement(&m_refCount)); }

uint32_t CGenericVersionedResource::Release() {
  const int32_t left = ACFInterlockedDecrement(&m_refCount);
  if (left == 0) delete this;
  return static_cast<uint32_t>(left);
}

AcfResult CGenericVersionedResource::MakeString(const char* text, uint32_t length, IACFString** out) {
  ACFPtr<IACFString> string;
  const AcfResult made = m_factory->CreateInstance(ACFCompID_ACFString, nullptr, IID_IACFString, string.outVoid());
  if (ACFFAILED(made)) return made;
  const AcfResult set = string->SetText(1, text, length);
  if (ACFFAILED(set)) return set;
  *out = string.detach();
  return ACF_OK;
}

AcfResult CGenericVersionedResource::GetVersionInfo(IACFString** version1, IACFString** version2, IACFString**) {
  return GuardHostCall([&] {
    std::string text;
    if (!VersionText(m_index, &text)) return ACF_E_FAIL;
    for (IACFString** out : {version1, version2}) {
      if (!out) continue;
      const AcfResult made = MakeString(text.c_str(), static_cast<uint32_t>(text.size()), out);
      if (ACFFAILED(made)) return made;
    }
    return ACF_OK;
  });
}

AcfResult CGenericVersionedResource::GetStatus(HWSDK::VersionedResourceStatus* status, IACFString** text) {
  if (!status) return ACF_E_POINTER;
  if (m_index > 1) return ACF_E_FAIL;
  *status = HWSDK::kVersionedResourceStatus_UpToDate;
  if (text) *text = nullptr;
  return ACF_OK;
}

AcfResult CGenericVersionedResource::GetResourceDescription(IACFString** description,
                                                            HWSDK::VersionedResourceType* type) {
  return GuardHostCall([&] {
    if (type) *type = m_type;
    if (!description) return ACF_OK;
    ACFPtr<IACFString> string;
    const AcfResult made = m_factory->CreateInstance(ACFCompID_ACFString, nullptr, IID_IACFString, string.outVoid());
    if (ACFFAILED(made)) return made;
    const AcfResult copied = string->SetFromString(1, m_name.get());
    if (ACFFAILED(copied)) return copied;
    *description = string.detach();
    return ACF_OK;
  });
}

AcfResult CGenericVersionedResource::GetName(IACFString** out) {
  if (!out) return ACF_E_INVALIDARG;
  if (!m_initialised) return ACF_E_FAIL;
  m_name->AddRef();
  *out = m_name.get();
  return ACF_OK;
}
