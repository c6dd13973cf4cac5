#include "cPipelineBuilder.h"

#include <utility>

namespace qarn::oru {

cPipelineBuilder::cPipelineBuilder() = default;

cPipelineBuilder::~cPipelineBuilder() = default;

bool cPipelineBuilder::createVideoSection(std::shared_ptr<cCaptureVideoSrc>& source,
                                          std::shared_ptr<cEncodingVideoCfg>& encoding) {
  return createVideoSourceSection(source) && createVideoEncodingSection(encoding);
}

bool cPipelineBuilder::createVideoSourceSection(std::shared_ptr<cCaptureVideoSrc>&) { return true; }

bool cPipelineBuilder::createVideoEncodingSection(std::shared_ptr<cEncodingVideoCfg>&) { return true; }

bool cPipelineBuilder::createAudioSection(std::shared_ptr<cCaptureAudioSrc>& source,
                                          std::shared_ptr<cEncodingAudioCfg>& encoding) {
  return createAudioSourceSection(source) && createAudioEncodingSection(encoding);
}

bool cPipelineBuilder::createAudioSourceSection(std::shared_ptr<cCaptureAudioSrc>&) { return true; }

bool cPipelineBuilder::createAudioEncodingSection(std::shared_ptr<cEncodingAudioCfg>&) { return true; }

bool cPipelineBuilder::createStreamingSection(std::shared_ptr<cStreamingCfg>&) { return true; }

std::shared_ptr<cAutoAppCaptureAndAppStreamingPipeline> cPipelineBuilder::make(
    std::shared_ptr<cCaptureVideoSrc> videoSource, std::shared_ptr<cEncodingVideoCfg> videoEncoding,
    std::shared_ptr<cCaptureAudioSrc> audioSource, std::shared_ptr<cEncodingAudioCfg> audioEncoding,
    std::shared_ptr<cStreamingCfg> streaming) {
  // The section results only decide whether the later sections are asked.
  if (createVideoSection(videoSource, videoEncoding) && createAudioSection(audioSource, audioEncoding))
    createStreamingSection(streaming);

  auto pipeline = std::make_shared<cAutoAppCaptureAndAppStreamingPipeline>();
  // The capture settings go first, so the streaming settings can clear their output queues.
  pipeline->addVideoCaptureCfg(std::move(videoSource));
  pipeline->addVideoEncodingCfg(std::move(videoEncoding));
  pipeline->addAudioCaptureCfg(std::move(audioSource));
  pipeline->addAudioEncodingCfg(std::move(audioEncoding));
  pipeline->addStreamingCfg(std::move(streaming));
  pipeline->build();
  return pipeline;
}

std::shared_ptr<cAutoAppCaptureAndAppStreamingPipeline> cPipelineBuilder::make() {
  return make(nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace qarn::oru
