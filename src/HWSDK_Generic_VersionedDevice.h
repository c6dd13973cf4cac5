// The device's two versioned resources: its driver (index 0) and its firmware (index 1).
#pragma once

#include <cstdint>

#include "hostsdk/HWSDK.h"

class CVelmoraTransmitterPlugin;

class CGenericVersionedResource : public HWSDK::IHw_VersionedResource {
 public:
  // Makes resource index (0 or 1) and hands it out with a reference: ACF_E_INVALIDARG for
  // another index or a null argument, ACF_E_OUTOFMEMORY when it cannot be made, Init's
  // failure otherwise.
  static AcfResult GetVersionedResource(unsigned int index, CVelmoraTransmitterPlugin* card, IACFUnknown* host,
                                        HWSDK::IHw_VersionedResource** out);
  static unsigned int GetNumOfVersionedResources() { return 2; }

  AcfResult QueryInterface(const _acfUID& iid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;
  // The type when asked; a new host string with the name when a description out is given.
  AcfResult GetResourceDescription(IACFString** description, HWSDK::VersionedResourceType* type) override;
  // Status 2 ("up to date") and a null text.
  AcfResult GetStatus(HWSDK::VersionedResourceStatus* status, IACFString** text) override;
  // The version text in a new host string for each of the first two outs given; the third
  // out is never written.
  AcfResult GetVersionInfo(IACFString** version1, IACFString** version2, IACFString** version3) override;
  AcfResult GetName(IACFString** out) override;
  // Writes the resource's name into its name string.
  virtual AcfResult SetName();
  virtual ~CGenericVersionedResource();

  // Binds the card, keeps the host, makes the name string; sets initialised on success.
  AcfResult Init(CVelmoraTransmitterPlugin* card, IACFUnknown* host);

 private:
  CGenericVersionedResource(unsigned int index, HWSDK::VersionedResourceType type);
  // A new host string holding text.
  AcfResult MakeString(const char* text, uint32_t length, IACFString** out);

  CVelmoraTransmitterPlugin* m_card = nullptr;  // not counted
  bool m_initialised = false;
  int32_t m_refCount = 0;
  ACFPtr<IACFUnknown> m_host;
  ACFPtr<IACFString> m_name;
  ACFPtr<IACFComponentFactory> m_factory;
  uint32_t m_index;
  HWSDK::VersionedResourceType m_type;
};
