#pragma once

#include "cCaptureAndStreamingPipeline.h"

namespace qarn::oru {

// Finds the app sources of a built pipeline, gives them their caps and connects their
// data-request signals; the owner pushes frames and audio into them.
class cAppCaptureAndStreamingPipeline : public cCaptureAndStreamingPipeline {
 public:
  cAppCaptureAndStreamingPipeline();
  ~cAppCaptureAndStreamingPipeline() override;

  bool build() override;
  virtual bool buildVideoAppSrc();
  virtual bool buildAudioAppSrc();

  void updateVideoAppSrcCaps();
  void updateAudioAppSrcCaps();
  GstElement* getVideoAppSrc();
  GstElement* getAudioAppSrc();
  void setAppVideoEnabled(bool enabled);
  void setAppAudioEnabled(bool enabled);

 protected:
  void releaseAppSources();

  GstElement* mVideoAppSrc = nullptr;
  GstElement* mAudioAppSrc = nullptr;
};

}  // namespace qarn::oru
