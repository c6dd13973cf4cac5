// The enumerators through which the host walks the device's sample rates, video formats
// and versioned resources. Each lives by its own reference count and deletes itself when
// it drops to 0; a new one starts at count 0 and cursor 0.
#pragma once

#include <cstdint>

#include "hostsdk/HWSDK.h"

class CVelmoraTransmitterPlugin;
class Generic_DeviceControl;

class Generic_BaseEnum {
 public:
  Generic_BaseEnum(const Generic_BaseEnum&) = delete;
  Generic_BaseEnum& operator=(const Generic_BaseEnum&) = delete;

  // Binds the card (not counted); ACF_E_INVALIDARG for null.
  AcfResult SetSamplePlugin(CVelmoraTransmitterPlugin* card);

  virtual uint32_t InternalAddRef();
  virtual uint32_t InternalRelease();
  virtual AcfResult InternalQueryInterface(const _acfUID& iid, void** out) = 0;
  virtual ~Generic_BaseEnum() = default;

 protected:
  Generic_BaseEnum() = default;

  int32_t m_refCount = 0;  // changed with ACFInterlockedIncrement / ACFInterlockedDecrement
  CVelmoraTransmitterPlugin* m_card = nullptr;
};

class Generic_AudioSampleRateEnum final : public Generic_BaseEnum, public HWSDK::IAudio_SampleRateEnumerator {
 public:
  Generic_AudioSampleRateEnum() = default;

  AcfResult QueryInterface(const _acfUID& iid, void** out) override { return InternalQueryInterface(iid, out); }
  uint32_t AddRef() override { return InternalAddRef(); }
  uint32_t Release() override { return InternalRelease(); }
  // One rate: writes 1.
  AcfResult GetSampleRateCount(unsigned int* out) override;
  // 48 kHz (the host's value 18) on every call; null rewinds.
  AcfResult NextSampleRate(HWSDK::AudioSampleRate* out) override;
  AcfResult InternalQueryInterface(const _acfUID& iid, void** out) override;

 private:
  uint32_t m_cursor = 0;
};

class Generic_DeviceEnum : public Generic_BaseEnum {
 public:
  // Binds the control with a reference (the previous one released); ACF_E_INVALIDARG for null.
  AcfResult SetDeviceControl(Generic_DeviceControl* control);
  ~Generic_DeviceEnum() override;

 protected:
  Generic_DeviceEnum() = default;

  Generic_DeviceControl* m_control = nullptr;
  uint32_t m_cursor = 0;
};

class Generic_FBFEnum final : public Generic_DeviceEnum, public HWSDK::IVideo_FormatEnumerator {
 public:
  Generic_FBFEnum() = default;

  AcfResult QueryInterface(const _acfUID& iid, void** out) override { return InternalQueryInterface(iid, out); }
  uint32_t AddRef() override { return InternalAddRef(); }
  uint32_t Release() override { return InternalRelease(); }
  // The card's number of supported formats.
  AcfResult GetFormatCount(unsigned int* out) override;
  // The format at the cursor (past the list: the card's default pair); the cursor always
  // advances and the enumerator never reports an end. Null rewinds.
  AcfResult NextFormat(HWSDK::IVideo_BasicFormat** out) override;
  AcfResult InternalQueryInterface(const _acfUID& iid, void** out) override;
};

class Generic_VersionedResourceEnum final : public Generic_DeviceEnum,
                                            public HWSDK::IHw_VersionedResourceEnumerator {
 public:
  Generic_VersionedResourceEnum() = default;

  AcfResult QueryInterface(const _acfUID& iid, void** out) override { return InternalQueryInterface(iid, out); }
  uint32_t AddRef() override { return InternalAddRef(); }
  uint32_t Release() override { return InternalRelease(); }
  AcfResult GetVersionedResourceCount(unsigned int* out) override;
  // As NextFormat, over the control's resources (ACF_FALSE past the end).
  AcfResult NextVersionedResource(HWSDK::IHw_VersionedResource** out) override;
  AcfResult InternalQueryInterface(const _acfUID& iid, void** out) override;
};
