#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cCaptureVideoSrc.h"

namespace qarn::oru {

// One desktop window captured by the system's own ScreenCaptureKit source element.
class cCaptureVideoWindowCaptureSCKSrc : public cCaptureVideoSrc {
 public:
  // The id is written as given (signed decimal); availability is checked before a
  // source is made, not here.
  explicit cCaptureVideoWindowCaptureSCKSrc(int64_t windowId);
  explicit cCaptureVideoWindowCaptureSCKSrc(std::string windowName);

  std::string buildCapturePlugin() override;
  // macOS 15.0.0 or later; false when the version cannot be read.
  bool HdrSupported() override;
  std::vector<std::string> PixelFormatsSupported() override;
  // Keeps the low 32 bits of each value, unchecked.
  bool setFramerate(uint64_t numerator, uint64_t denominator) override;

  void setCaptureMouseCursor(bool capture);
  void setCaptureMouseClick(bool capture);
  bool getCaptureMouseCursor() const;
  bool getCaptureMouseClick() const;
  // The window as written into the description: its id in decimal, or its name.
  const std::string& getWindowValue() const;
  bool isByName() const;

 private:
  std::string mWindowValue;
  bool mByName;
  uint32_t mFramerateNum = 30;
  uint32_t mFramerateDenom = 1;
  bool mCaptureMouseCursor = false;
  bool mCaptureMouseClick = false;
};

}  // namespace qarn::oru
