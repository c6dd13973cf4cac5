/*
 * Walks the host through sample rates, video formats and versioned resources, one item per call.
 * The sample rate and the format count need the bound card, while the format and resource items
 * come from the bound control at a cursor kept here. A format enumerator therefore needs both
 * bindings before use, and an unbound one answers ACF_E_FAIL. Reference counts change atomically
 * but cursors do not, so one enumerator must not be stepped from two threads at once.
 */
#include "HWSDK_Generic_Enumerators.h"

#include "CVelmoraTransmitterPlugin.h"
#include "HWSDK_Generic_DeviceControl.h"
#include "HostCallGuard.h"

AcfResult Generic_BaseEnum::SetSamplePlugin(CVelmoraTransmitterPlugin* card) {
  if (!card) return ACF_E_INVALIDARG;
  m_card = card;
  return ACF_OK;
}

uint32_t Generic_BaseEnum::InternalAddRef() { return static_cast<uint32_t>(ACFInterlockedIncrement(&m_refCount)); }

uint32_t Generic_BaseEnum::InternalRelease() {
  // The count is kept in a local because the object may be gone when the value is returned.
  const int32_t left = ACFInterlockedDecrement(&m_refCount);
  if (left == 0) delete this;
  return static_cast<uint32_t>(left);
}

namespace {
// Hands out the enumerator's own part with a reference; nothing else, IACFUnknown included.
template <class Part>
AcfResult AnswerOwnPart(Part* part, const _acfUID& own, const _acfUID& iid, void** out) {
  if (!out) return ACF_E_POINTER;
  *out = nullptr;
  if (iid != own) return ACF_E_NOINTERFACE;
  // On a new enumerator this takes the count from 0 to 1, so the caller's matching Release deletes
  // it.
  part->AddRef();
  *out = part;
  return ACF_OK;
}
}  // namespace

AcfResult Generic_AudioSampleRateEnum::InternalQueryInterface(const _acfUID& iid, void** out) {
  // Naming the interface as the template argument converts this to that base, so the host receives
  // the interface's own address within the object.
  return AnswerOwnPart<HWSDK::IAudio_SampleRateEnumerator>(this, IID_IAudio_SampleRateEnumerator, iid, out);
}

AcfResult Generic_AudioSampleRateEnum::GetSampleRateCount(unsigned int* out) {
  if (!m_card) return ACF_E_FAIL;
  if (!out) return ACF_E_POINTER;
  *out = 1;
  return ACF_OK;
}

AcfResult Generic_AudioSampleRateEnum::NextSampleRate(HWSDK::AudioSampleRate* out) {
  if (!m_card) return ACF_E_FAIL;
  if (!out) {
    m_cursor = 0;
    return ACF_OK;
  }
  *out = HWSDK::kAudioSampleRate_48000;
  return ACF_OK;
}

AcfResult Generic_DeviceEnum::SetDeviceControl(Generic_DeviceControl* control) {
  if (!control) return ACF_E_INVALIDARG;
  // Taking the new reference first keeps the control alive when the same one is bound again.
  control->AddRef();
  if (m_control) m_control->Release();
  m_control = control;
  return ACF_OK;
}

Generic_DeviceEnum::~Generic_DeviceEnum() {
  if (m_control) m_control->Release();
}

AcfResult Generic_FBFEnum::InternalQueryInterface(const _acfUID& iid, void** out) {
  return AnswerOwnPart<HWSDK::IVideo_FormatEnumerator>(this, IID_IVideo_FormatEnumerator, iid, out);
}

AcfResult Generic_FBFEnum::GetFormatCount(unsigned int* out) {
  if (!m_card) return ACF_E_FAIL;
  if (!out) return ACF_E_POINTER;
  return GuardHostCall([&] {
    *out = m_card->GetNumOfFormatSupported();
    return ACF_OK;
  });
}

AcfResult Generic_FBFEnum::NextFormat(HWSDK::IVideo_BasicFormat** out) {
  if (!m_control) return ACF_E_FAIL;
  if (!out) {
    m_cursor = 0;
    return ACF_OK;
  }
  const AcfResult result = m_control->GetVideo_FormatByIndex(m_cursor, out);
  // Advances on failure too, so a retry asks for the next index, not the same one.
  ++m_cursor;
  return result;
}

AcfResult Generic_VersionedResourceEnum::InternalQueryInterface(const _acfUID& iid, void** out) {
  return AnswerOwnPart<HWSDK::IHw_VersionedResourceEnumerator>(this, IID_IHw_VersionedResourceEnumerator, iid,
                                                               out);
}

AcfResult Generic_VersionedResourceEnum::GetVersionedResourceCount(unsigned int* out) {
  if (!m_control) return ACF_E_FAIL;
  if (!out) return ACF_E_POINTER;
  return m_control->GetVersionedResourceCount(out);
}

AcfResult Generic_VersionedResourceEnum::NextVersionedResource(HWSDK::IHw_VersionedResource** out) {
  if (!m_control) return ACF_E_FAIL;
  if (!out) {
    m_cursor = 0;
    return ACF_OK;
  }
  // The control checks the index: with two resources the third call passes 2, gets ACF_FALSE and
  // leaves the cursor at 3 until a null call rewinds it.
  const AcfResult result = m_control->GetVersionedResourceByIndex(m_cursor, out);
  ++m_cursor;
  return result;
}
