#pragma once

#include "cStreamingCfg.h"

namespace qarn::oru {

// Local playback: the video on the screen, the audio on the default output.
class cStreamingPlayCfg : public cStreamingCfg {
 public:
  cStreamingPlayCfg();
  std::string buildStreamingPlugin() override;
  std::string buildAudio() override;
};

}  // namespace qarn::oru
