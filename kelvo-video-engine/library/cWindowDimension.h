#pragma once
#include <cstdint>

namespace qarn::oru {

// A window's width and height in points.
class cWindowDimension {
 public:
  cWindowDimension(uint32_t width, uint32_t height);

  uint32_t getWidth() const;
  uint32_t getHeight() const;
  bool operator==(const cWindowDimension& other) const;
  bool operator!=(const cWindowDimension& other) const;

 private:
  uint32_t mWidth;
  uint32_t mHeight;
};

}  // namespace qarn::oru
