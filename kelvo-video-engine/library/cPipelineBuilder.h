#pragma once

#include <memory>

#include "cAutoAppCaptureAndAppStreamingPipeline.h"
#include "cCaptureAudioSrc.h"
#include "cCaptureVideoSrc.h"
#include "cEncodingAudioCfg.h"
#include "cEncodingVideoCfg.h"
#include "cStreamingCfg.h"

namespace qarn::oru {

// Turns up to five settings objects into one built, not started pipeline. Each section
// operation may fill an empty settings pointer; a pointer the caller gave is never replaced.
class cPipelineBuilder {
 public:
  cPipelineBuilder();
  virtual ~cPipelineBuilder();

  virtual bool createVideoSection(std::shared_ptr<cCaptureVideoSrc>& source,
                                  std::shared_ptr<cEncodingVideoCfg>& encoding);
  virtual bool createVideoSourceSection(std::shared_ptr<cCaptureVideoSrc>& source);
  virtual bool createVideoEncodingSection(std::shared_ptr<cEncodingVideoCfg>& encoding);
  virtual bool createAudioSection(std::shared_ptr<cCaptureAudioSrc>& source,
                                  std::shared_ptr<cEncodingAudioCfg>& encoding);
  virtual bool createAudioSourceSection(std::shared_ptr<cCaptureAudioSrc>& source);
  virtual bool createAudioEncodingSection(std::shared_ptr<cEncodingAudioCfg>& encoding);
  virtual bool createStreamingSection(std::shared_ptr<cStreamingCfg>& streaming);

  // Never empty: a failed build leaves the pipeline as a failed build leaves it.
  std::shared_ptr<cAutoAppCaptureAndAppStreamingPipeline> make(std::shared_ptr<cCaptureVideoSrc> videoSource,
                                                               std::shared_ptr<cEncodingVideoCfg> videoEncoding,
                                                               std::shared_ptr<cCaptureAudioSrc> audioSource,
                                                               std::shared_ptr<cEncodingAudioCfg> audioEncoding,
                                                               std::shared_ptr<cStreamingCfg> streaming);
  std::shared_ptr<cAutoAppCaptureAndAppStreamingPipeline> make();
};

}  // namespace qarn::oru
