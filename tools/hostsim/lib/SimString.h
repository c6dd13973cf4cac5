// The host's string object.
#pragma once

#include <mutex>
#include <string>

#include "SimObject.h"

namespace hostsim {

// Stores bytes with an explicit length, so embedded zero bytes are kept. text() returns a copy
// that later sets cannot change, unlike the pointer from GetText.
class SimString final : public SimObject<SimString, IACFString> {
 public:
  AcfResult SetFromString(int32_t mode, IACFString* source) override;
  AcfResult SetText(int32_t mode, const char* bytes, uint32_t byteLength) override;
  AcfResult GetText(const char** bytes, uint32_t* byteLength) override;

  std::string text() const;
  int32_t lastMode() const;

 private:
  mutable std::mutex m_mutex;
  std::string m_text;
  int32_t m_mode = 0;
};

}  // namespace hostsim
