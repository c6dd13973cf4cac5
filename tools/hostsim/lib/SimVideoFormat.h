// The host's basic video format object: thirteen attributes, all undefined at creation.
#pragma once

#include <atomic>

#include "SimObject.h"

namespace hostsim {

// Keeps a video format as independent 32-bit integers in one array, with an Attribute enumerator
// as the index. The interface setters and getters hold no logic of their own: they pass their
// enumerator to set or get, so a value comes back exactly as it was stored, with no range check.
// Each slot is atomic by itself and no lock covers the object, so a reader that asks for width and
// then height while another thread changes both can get one old and one new value.
class SimVideoFormat final : public SimObject<SimVideoFormat, HWSDK::IVideo_BasicFormat> {
 public:
  // The enumerators count up from 0, so kPixelFormat is slot 0, kAttribute25 is slot 12 and
  // kAttributeCount is 13, the array's length. A new attribute has to go before kAttributeCount,
  // or its slot would lie past the end.
  enum Attribute {
    kPixelFormat, kColorSpace, kChromaSubsampling, kComponentType, kTemporalFieldOrder, kSecondFieldValue,
    kAttribute13, kWidth, kHeight, kSecondWidth, kSecondHeight, kWholeFrameRate, kAttribute25, kAttributeCount
  };

  SimVideoFormat();

  void SetPixelFormat(int32_t v) override { set(kPixelFormat, v); }
  int32_t GetPixelFormat() const override { return get(kPixelFormat); }
  void SetColorSpace(int32_t v) override { set(kColorSpace, v); }
  int32_t GetColorSpace() const override { return get(kColorSpace); }
  void SetChromaSubsampling(int32_t v) override { set(kChromaSubsampling, v); }
  int32_t GetChromaSubsampling() const override { return get(kChromaSubsampling); }
  void SetComponentType(int32_t v) override { set(kComponentType, v); }
  int32_t GetComponentType() const override { return get(kComponentType); }
  void SetTemporalFieldOrder(int32_t v) override { set(kTemporalFieldOrder, v); }
  int32_t GetTemporalFieldOrder() const override { return get(kTemporalFieldOrder); }
  void SetSecondFieldValue(int32_t v) override { set(kSecondFieldValue, v); }
  int32_t GetSecondFieldValue() const override { return get(kSecondFieldValue); }
  void SetAttribute13(int32_t v) override { set(kAttribute13, v); }
  int32_t GetAttribute13() const override { return get(kAttribute13); }
  void SetWidth(int32_t v) override { set(kWidth, v); }
  int32_t GetWidth() const override { return get(kWidth); }
  void SetHeight(int32_t v) override { set(kHeight, v); }
  int32_t GetHeight() const override { return get(kHeight); }
  void SetSecondWidth(int32_t v) override { set(kSecondWidth, v); }
  int32_t GetSecondWidth() const override { return get(kSecondWidth); }
  void SetSecondHeight(int32_t v) override { set(kSecondHeight, v); }
  int32_t GetSecondHeight() const override { return get(kSecondHeight); }
  void SetWholeFrameRate(int32_t v) override { set(kWholeFrameRate, v); }
  int32_t GetWholeFrameRate() const override { return get(kWholeFrameRate); }
  void SetAttribute25(int32_t v) override { set(kAttribute25, v); }
  int32_t GetAttribute25() const override { return get(kAttribute25); }

  // The index must be below kAttributeCount, which has the type Attribute but names no slot.
  // Nothing checks this here.
  int32_t get(Attribute a) const { return m_values[a].load(); }
  void set(Attribute a, int32_t v) { m_values[a].store(v); }

 private:
  std::atomic<int32_t> m_values[kAttributeCount];
};

// A host format as the host describes its sequences: size (both sizes), field order,
// whole frame rate, pixel format and component type; every other attribute undefined.
ACFPtr<SimVideoFormat> makeVideoFormat(int32_t width, int32_t height, int32_t fieldOrder, int32_t wholeRate,
                                       int32_t pixelFormat = HWSDK::Video_Format::kPixelFormat_CbYCrY,
                                       int32_t componentType = HWSDK::Video_Format::kComponent_V210);

}  // namespace hostsim
