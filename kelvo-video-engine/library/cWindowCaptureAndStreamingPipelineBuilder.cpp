/*
 * Supplies the video half of a window streaming pipeline: a capture source for the stored window
 * id and an H.264 encoder, each created when the pointer passed in is null. A caller's own object
 * is kept.
 */
#include "cWindowCaptureAndStreamingPipelineBuilder.h"

#include <utility>

#include "cCaptureVideoWindowCaptureSrcBuilder.h"
#include "cEncodingVideoH264Cfg.h"

namespace qarn::oru {

cWindowCaptureAndStreamingPipelineBuilder::cWindowCaptureAndStreamingPipelineBuilder(long long windowId,
                                                                                     int showCursor)
    : mWindowId(windowId), mShowCursor(showCursor) {}

cWindowCaptureAndStreamingPipelineBuilder::~cWindowCaptureAndStreamingPipelineBuilder() = default;

bool cWindowCaptureAndStreamingPipelineBuilder::createVideoSourceSection(std::shared_ptr<cCaptureVideoSrc>& source) {
  // Any non-zero value, -1 included, turns the cursor on.
  if (!source) source = cCaptureVideoWindowCaptureSrcBuilder::make(mWindowId, mShowCursor != 0, 1);
  return true;
}

bool cWindowCaptureAndStreamingPipelineBuilder::createVideoEncodingSection(
    std::shared_ptr<cEncodingVideoCfg>& encoding) {
  if (!encoding) encoding = std::make_shared<cEncodingVideoH264Cfg>();
  return true;
}

std::shared_ptr<cAutoAppCaptureAndAppStreamingPipeline> cWindowCaptureAndStreamingPipelineBuilder::make(
    std::shared_ptr<cCaptureAudioSrc> audioSource, std::shared_ptr<cEncodingAudioCfg> audioEncoding,
    std::shared_ptr<cStreamingCfg> streaming) {
  // The null pointers fill the video source and encoding places, and the qualified name selects
  // the base class overload with five arguments.
  return cPipelineBuilder::make(nullptr, nullptr, std::move(audioSource), std::move(audioEncoding),
                                std::move(streaming));
}

}  // namespace qarn::oru
