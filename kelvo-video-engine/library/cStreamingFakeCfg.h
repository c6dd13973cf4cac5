#pragma once

#include "cStreamingCfg.h"

namespace qarn::oru {

// Discarding destination: every branch ends in a sink of its own that drops the data.
class cStreamingFakeCfg : public cStreamingCfg {
 public:
  cStreamingFakeCfg();
  std::string buildStreamingPlugin() override;
  std::string buildAudio() override;
};

}  // namespace qarn::oru
