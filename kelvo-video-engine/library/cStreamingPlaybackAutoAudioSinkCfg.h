#pragma once

#include "cStreamingCfg.h"

namespace qarn::oru {

// Local audio playback on the default output; the only branch of an audio-only pipeline.
class cStreamingPlaybackAutoAudioSinkCfg : public cStreamingCfg {
 public:
  cStreamingPlaybackAutoAudioSinkCfg();
  std::string buildStreamingPlugin() override;
};

}  // namespace qarn::oru
