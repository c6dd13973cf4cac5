/*
 * Fills in the parts of a window snapshot pipeline that the caller left null: the window source, a
 * JPEG encoder and an app sink. A part the caller supplied is left unchanged, and each create
 * method returns true either way.
 */
#include "cWindowCaptureAndSnapshotPipelineBuilder.h"

#include "cCaptureVideoWindowCaptureSrcBuilder.h"
#include "cEncodingVideoJpegCfg.h"
#include "cStreamingAppCfg.h"

namespace qarn::oru {

cWindowCaptureAndSnapshotPipelineBuilder::cWindowCaptureAndSnapshotPipelineBuilder(long long windowId,
                                                                                   int showCursor)
    : cWindowCaptureAndStreamingPipelineBuilder(windowId, showCursor) {}

cWindowCaptureAndSnapshotPipelineBuilder::~cWindowCaptureAndSnapshotPipelineBuilder() = default;

bool cWindowCaptureAndSnapshotPipelineBuilder::createVideoSourceSection(std::shared_ptr<cCaptureVideoSrc>& source) {
  // The literal false takes the place of mShowCursor, which the base class would have used.
  if (!source) source = cCaptureVideoWindowCaptureSrcBuilder::make(mWindowId, false, 1);
  return true;
}

bool cWindowCaptureAndSnapshotPipelineBuilder::createVideoEncodingSection(
    std::shared_ptr<cEncodingVideoCfg>& encoding) {
  if (!encoding) encoding = std::make_shared<cEncodingVideoJpegCfg>();
  return true;
}

bool cWindowCaptureAndSnapshotPipelineBuilder::createStreamingSection(std::shared_ptr<cStreamingCfg>& streaming) {
  if (!streaming) streaming = std::make_shared<cStreamingAppCfg>();
  return true;
}

}  // namespace qarn::oru
