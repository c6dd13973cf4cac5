/*
 * Translates four colour settings into GStreamer's enumerations and into its colorimetry text. The
 * constructor fills one table per setting, and the getters look the current field up in its table.
 * getAsCap() joins the four results, so a number missing from a table shows up there as 0.
 */
#include "sColorimetry.h"

namespace qarn::oru {

namespace {

template <class Key, class Value>
Value lookup(const std::map<Key, Value>& map, Key key) {
  // find() is used because operator[] would insert missing keys and cannot be called on a const
  // map.
  const auto it = map.find(key);
  return it == map.end() ? static_cast<Value>(0) : it->second;
}

}  // namespace

sColorimetry::sColorimetry(eColorPrimary primaryValue, eTransferFunction transfer, eMatrixEquation matrixValue,
                           eColorRange rangeValue)
    : primary(primaryValue), transferFunction(transfer), matrix(matrixValue), range(rangeValue) {
  // Every entry maps a number to itself; primaries 9 (SMPTE ST 428) have no entry.
  for (int i = 0; i <= 12; ++i) {
    if (i != 9) primaryMap[static_cast<eColorPrimary>(i)] = static_cast<GstVideoColorPrimaries>(i);
  }
  // The upper bounds equal the last enumerator of each enum; a new enumerator beyond its bound
  // would be reported as 0 until the bound is raised.
  for (int i = 0; i <= 16; ++i) {
    transferFunctionMap[static_cast<eTransferFunction>(i)] = static_cast<GstVideoTransferFunction>(i);
  }
  for (int i = 0; i <= 6; ++i) matrixMap[static_cast<eMatrixEquation>(i)] = static_cast<GstVideoColorMatrix>(i);
  for (int i = 0; i <= 2; ++i) rangeMap[static_cast<eColorRange>(i)] = static_cast<GstVideoColorRange>(i);
}

sColorimetry::sColorimetry(const sColorimetry& other) = default;

sColorimetry& sColorimetry::operator=(const sColorimetry& other) = default;

sColorimetry::~sColorimetry() = default;

std::string sColorimetry::getAsCap() const {
  // The order differs from the constructor's: BT.709 primaries, transfer and matrix with range
  // 16-235 give "2:3:5:1".
  return std::to_string(static_cast<int>(getRangeCode())) + ":" + std::to_string(static_cast<int>(getMatrixCode())) +
         ":" + std::to_string(static_cast<int>(getTransferFunctionCode())) + ":" +
         std::to_string(static_cast<int>(getPrimaryCode()));
}

GstVideoColorPrimaries sColorimetry::getPrimaryCode() const { return lookup(primaryMap, primary); }

GstVideoTransferFunction sColorimetry::getTransferFunctionCode() const {
  return lookup(transferFunctionMap, transferFunction);
}

GstVideoColorMatrix sColorimetry::getMatrixCode() const { return lookup(matrixMap, matrix); }

GstVideoColorRange sColorimetry::getRangeCode() const { return lookup(rangeMap, range); }

}  // namespace qarn::oru
