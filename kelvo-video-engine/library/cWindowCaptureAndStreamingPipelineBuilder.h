#pragma once

#include <memory>

#include "cPipelineBuilder.h"

namespace qarn::oru {

// Streams one desktop window: supplies the window's ScreenCaptureKit source and default
// H.264 encoding where the caller gave none.
class cWindowCaptureAndStreamingPipelineBuilder : public cPipelineBuilder {
 public:
  // A non-zero showCursor shows the mouse cursor.
  cWindowCaptureAndStreamingPipelineBuilder(long long windowId, int showCursor);
  ~cWindowCaptureAndStreamingPipelineBuilder() override;

  bool createVideoSourceSection(std::shared_ptr<cCaptureVideoSrc>& source) override;
  bool createVideoEncodingSection(std::shared_ptr<cEncodingVideoCfg>& encoding) override;

  using cPipelineBuilder::make;
  // The video side always comes from the builder.
  std::shared_ptr<cAutoAppCaptureAndAppStreamingPipeline> make(std::shared_ptr<cCaptureAudioSrc> audioSource,
                                                               std::shared_ptr<cEncodingAudioCfg> audioEncoding,
                                                               std::shared_ptr<cStreamingCfg> streaming);

 protected:
  long long mWindowId;
  int mShowCursor;
};

}  // namespace qarn::oru
