#pragma once

#include <gst/app/gstappsrc.h>

#include "cCaptureAppCallback.h"
#include "cCaptureAudioSrc.h"

namespace qarn::oru {

// An audio "appsrc" fed by its owner; the pipeline sets its caps after parsing.
class cCaptureAudioAppSrc : public cCaptureAudioSrc, public cCaptureAppCallback {
 public:
  cCaptureAudioAppSrc();

  std::string buildCapturePlugin() override;
  virtual bool setGenerateTimestamp(bool generate);
  virtual bool getGenerateTimestamp();

  void setLeakyType(GstAppLeakyType leakyType);
  GstAppLeakyType getLeakyType() const;
  cMetricConfig* getAppSrcMetricConfig();

 private:
  bool mGenerateTimestamp = false;
  cMetricConfig mAppSrcMetricConfig;
  GstAppLeakyType mLeakyType = GST_APP_LEAKY_TYPE_NONE;
};

}  // namespace qarn::oru
