#pragma once

#include "cAppCaptureAndStreamingPipeline.h"

namespace qarn::oru {

// The level that runs frame-pushing threads for auto-app sources. Without an auto-app
// source (the system's sources are plain app sources) every operation is its base's.
class cAutoAppCaptureAndStreamingPipeline : public cAppCaptureAndStreamingPipeline {
 public:
  cAutoAppCaptureAndStreamingPipeline();
  ~cAutoAppCaptureAndStreamingPipeline() override;

  bool build() override;
  bool start() override;
  bool stop() override;
  bool restartWithinThread() override;
};

}  // namespace qarn::oru
