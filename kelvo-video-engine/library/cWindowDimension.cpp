/*
 * Holds a window's width and height as whole numbers, without setters, and compares two sizes by
 * value; inequality is the negated equality, so the two cannot disagree.
 */
#include "cWindowDimension.h"

namespace qarn::oru {

cWindowDimension::cWindowDimension(uint32_t width, uint32_t height) : mWidth(width), mHeight(height) {}

uint32_t cWindowDimension::getWidth() const { return mWidth; }

uint32_t cWindowDimension::getHeight() const { return mHeight; }

bool cWindowDimension::operator==(const cWindowDimension& other) const {
  return mWidth == other.mWidth && mHeight == other.mHeight;
}

bool cWindowDimension::operator!=(const cWindowDimension& other) const { return !(*this == other); }

}  // namespace qarn::oru
