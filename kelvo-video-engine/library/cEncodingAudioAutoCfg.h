#pragma once

#include "cEncodingAudioCfg.h"

namespace qarn::oru {

// No encoder, for local playback: the named element is a second audioconvert.
class cEncodingAudioAutoCfg : public cEncodingAudioCfg {
 public:
  cEncodingAudioAutoCfg();
  std::string buildEncodingPlugin() override;
};

}  // namespace qarn::oru
