#pragma once

#include <cstdint>
#include <string>

namespace qarn::oru {

// The kind of metric watched on one element named in a pipeline description.
// The numeric values are fixed: the element metrics choose their class from them.
enum eMetricType : int32_t {
  eMetricTypeQueue = 0,
  eMetricTypeRtmpSink = 1,
  eMetricTypeRtspClient = 2,
  eMetricTypeSrtSink = 3,
  eMetricTypeVideoRate = 4,
  eMetricTypeVideoSource = 5,
  eMetricTypeAudioRate = 6,
  eMetricTypeAppSource = 7,
  eMetricTypeIdentity = 8,
  eMetricTypeNone = 9,
  eMetricTypeNoneDefault = 10,
};

// Element instance name and metric kind carried by every settings object for each
// element its fragment names.
class cMetricConfig {
 public:
  cMetricConfig() = default;

  void setGstElementName(std::string name);
  std::string getGstElementName() const;

  void setMetricType(eMetricType type);
  eMetricType getMetricType() const;

 private:
  std::string mGstElementName;
  eMetricType mMetricType = eMetricTypeNoneDefault;
};

}  // namespace qarn::oru
