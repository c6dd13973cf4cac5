/*
 * Describes the colour of video by primaries, transfer function, matrix and range, and converts
 * that description for GStreamer. The enumerators carry GStreamer's own numbers, because the
 * constructor builds its tables by casting the same integer to both types. The getters then go
 * through these tables, and getAsCap() writes their results as text.
 */
#pragma once

#include <gst/video/video.h>

#include <cstdint>
#include <map>
#include <string>

namespace qarn::oru {

// The system's colour enumerations, numbered exactly as GStreamer's.
enum eColorPrimary : int32_t {
  eColorPrimaryUnknown = 0,
  eColorPrimaryBt709 = 1,
  eColorPrimaryBt470M = 2,
  eColorPrimaryBt470Bg = 3,
  eColorPrimarySmpte170M = 4,
  eColorPrimarySmpte240M = 5,
  eColorPrimaryFilm = 6,
  eColorPrimaryBt2020 = 7,
  eColorPrimaryAdobeRgb = 8,
  // Has no table entry, so getPrimaryCode() returns 0 for it, the same as for
  // eColorPrimaryUnknown.
  eColorPrimarySmpteSt428 = 9,
  eColorPrimarySmpteRp431 = 10,
  eColorPrimarySmpteEg432 = 11,
  eColorPrimaryEbu3213 = 12,
};

// Numbers are not shared between the enums: BT.709 is 5 here, 1 among the primaries and 3 among
// the matrices.
enum eTransferFunction : int32_t {
  eTransferFunctionUnknown = 0,
  eTransferFunctionGamma10 = 1,
  eTransferFunctionGamma18 = 2,
  eTransferFunctionGamma20 = 3,
  eTransferFunctionGamma22 = 4,
  eTransferFunctionBt709 = 5,
  eTransferFunctionSmpte240M = 6,
  eTransferFunctionSrgb = 7,
  eTransferFunctionGamma28 = 8,
  eTransferFunctionLog100 = 9,
  eTransferFunctionLog316 = 10,
  eTransferFunctionBt2020_12 = 11,
  eTransferFunctionAdobeRgb = 12,
  eTransferFunctionBt2020_10 = 13,
  eTransferFunctionSmpte2084 = 14,
  eTransferFunctionAribStdB67 = 15,
  eTransferFunctionBt601 = 16,
};

enum eMatrixEquation : int32_t {
  eMatrixEquationUnknown = 0,
  eMatrixEquationRgb = 1,
  eMatrixEquationFcc = 2,
  eMatrixEquationBt709 = 3,
  eMatrixEquationBt601 = 4,
  eMatrixEquationSmpte240M = 5,
  eMatrixEquationBt2020 = 6,
};

// The fixed int32_t base lets a number outside the list be held without undefined behaviour; the
// lookup turns it into 0.
enum eColorRange : int32_t {
  eColorRangeUnknown = 0,
  eColorRange0_255 = 1,
  eColorRange16_235 = 2,
};

// Colour description of captured video and its GStreamer equivalents.
struct sColorimetry {
  sColorimetry(eColorPrimary primary, eTransferFunction transfer, eMatrixEquation matrix, eColorRange range);
  sColorimetry(const sColorimetry& other);
  sColorimetry& operator=(const sColorimetry& other);
  ~sColorimetry();

  // GStreamer's colorimetry text "range:matrix:transfer:primaries"; a value without a
  // GStreamer equivalent is written as 0.
  std::string getAsCap() const;
  GstVideoColorPrimaries getPrimaryCode() const;
  GstVideoTransferFunction getTransferFunctionCode() const;
  GstVideoColorMatrix getMatrixCode() const;
  GstVideoColorRange getRangeCode() const;

  // These four may be changed after construction: the getters read them at each call, and the
  // tables do not depend on them.
  eColorPrimary primary;
  eTransferFunction transferFunction;
  eMatrixEquation matrix;
  eColorRange range;
  // Filled by the constructor with the same content for every object, and duplicated whenever a
  // sColorimetry is copied.
  std::map<eColorPrimary, GstVideoColorPrimaries> primaryMap;
  std::map<eTransferFunction, GstVideoTransferFunction> transferFunctionMap;
  std::map<eMatrixEquation, GstVideoColorMatrix> matrixMap;
  std::map<eColorRange, GstVideoColorRange> rangeMap;
};

}  // namespace qarn::oru
