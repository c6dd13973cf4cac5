#pragma once

#include "cStreamingCfg.h"

namespace qarn::oru {

// FLV over RTMP: "flvmux" into "rtmp2sink"; the audio branch links into the muxer.
class cStreamingRtmpCfg : public cStreamingCfg {
 public:
  cStreamingRtmpCfg();
  std::string buildStreamingPlugin() override;
};

}  // namespace qarn::oru
