#pragma once

#include "cEncodingAudioCfg.h"

namespace qarn::oru {

// AAC through fdkaacenc.
class cEncodingAudioAacCfg : public cEncodingAudioCfg {
 public:
  cEncodingAudioAacCfg();
  std::string buildEncodingPlugin() override;
};

}  // namespace qarn::oru
