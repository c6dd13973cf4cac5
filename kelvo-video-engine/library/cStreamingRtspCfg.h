#pragma once

#include "cStreamingCfg.h"

namespace qarn::oru {

// RTSP client sink; it takes one stream per linked branch, so the audio links into it.
class cStreamingRtspCfg : public cStreamingCfg {
 public:
  cStreamingRtspCfg();
  std::string buildStreamingPlugin() override;
  std::string buildAudio() override;
  virtual bool setTransportProtocol(std::string protocol);

 private:
  std::string mTransportProtocol = "tcp";
};

}  // namespace qarn::oru
