/*
 * Marks every value as kUndefined at construction; the helper then fills in the caller's values.
 */
#include "SimVideoFormat.h"

namespace hostsim {

SimVideoFormat::SimVideoFormat() {
  for (auto& v : m_values) v.store(HWSDK::Video_Format::kUndefined);
}

ACFPtr<SimVideoFormat> makeVideoFormat(int32_t width, int32_t height, int32_t fieldOrder, int32_t wholeRate,
                                       int32_t pixelFormat, int32_t componentType) {
  ACFPtr<SimVideoFormat> f(new SimVideoFormat);
  // The second width and height repeat the first ones, so the caller gives each size once.
  f->SetWidth(width);
  f->SetSecondWidth(width);
  f->SetHeight(height);
  f->SetSecondHeight(height);
  f->SetTemporalFieldOrder(fieldOrder);
  f->SetWholeFrameRate(wholeRate);
  f->SetPixelFormat(pixelFormat);
  f->SetComponentType(componentType);
  return f;
}

}  // namespace hostsim
