#include "cAutoAppCaptureAndStreamingPipeline.h"

namespace qarn::oru {

cAutoAppCaptureAndStreamingPipeline::cAutoAppCaptureAndStreamingPipeline() = default;

cAutoAppCaptureAndStreamingPipeline::~cAutoAppCaptureAndStreamingPipeline() { endControlLoop(); }

bool cAutoAppCaptureAndStreamingPipeline::build() { return cAppCaptureAndStreamingPipeline::build(); }

bool cAutoAppCaptureAndStreamingPipeline::start() { return cCaptureAndStreamingPipelineBase::start(); }

bool cAutoAppCaptureAndStreamingPipeline::stop() { return cPipeline::stop(); }

bool cAutoAppCaptureAndStreamingPipeline::restartWithinThread() { return cPipeline::restartWithinThread(); }

}  // namespace qarn::oru
