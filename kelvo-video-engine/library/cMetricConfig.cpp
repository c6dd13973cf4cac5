/*
 * Plain storage pairing an element's instance name with its metric kind; neither setter checks its
 * value, and getters return copies.
 */
#include "cMetricConfig.h"

#include <utility>

namespace qarn::oru {

void cMetricConfig::setGstElementName(std::string name) { mGstElementName = std::move(name); }

std::string cMetricConfig::getGstElementName() const { return mGstElementName; }

void cMetricConfig::setMetricType(eMetricType type) { mMetricType = type; }

eMetricType cMetricConfig::getMetricType() const { return mMetricType; }

}  // namespace qarn::oru
