#pragma once

#include <memory>

#include "cWindowCaptureAndStreamingPipelineBuilder.h"

namespace qarn::oru {

// One JPEG picture of a desktop window: supplies the window's ScreenCaptureKit source
// (cursor never shown), JPEG encoding and an app sink where the caller gave none.
class cWindowCaptureAndSnapshotPipelineBuilder : public cWindowCaptureAndStreamingPipelineBuilder {
 public:
  // showCursor is kept but never shows the cursor.
  cWindowCaptureAndSnapshotPipelineBuilder(long long windowId, int showCursor);
  ~cWindowCaptureAndSnapshotPipelineBuilder() override;

  bool createVideoSourceSection(std::shared_ptr<cCaptureVideoSrc>& source) override;
  bool createVideoEncodingSection(std::shared_ptr<cEncodingVideoCfg>& encoding) override;
  bool createStreamingSection(std::shared_ptr<cStreamingCfg>& streaming) override;
};

}  // namespace qarn::oru
