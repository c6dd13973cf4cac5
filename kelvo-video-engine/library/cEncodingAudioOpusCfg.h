#pragma once

#include <string>

#include "cEncodingAudioCfg.h"

namespace qarn::oru {

// Opus. The three text settings accept only the nicks of the matching opusenc property,
// so nothing else ever reaches the description.
class cEncodingAudioOpusCfg : public cEncodingAudioCfg {
 public:
  cEncodingAudioOpusCfg();
  std::string buildEncodingPlugin() override;

  bool setFrameSize(unsigned int milliseconds);
  bool setAudioType(const std::string& audioType);
  bool setBandwidth(const std::string& bandwidth);
  bool setBitrateType(const std::string& bitrateType);

 private:
  unsigned int mFrameSize = 20;
  std::string mAudioType = "generic";
  std::string mBandwidth = "fullband";
  std::string mBitrateType = "constrained-vbr";
};

}  // namespace qarn::oru
