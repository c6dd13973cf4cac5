#pragma once

#include "cStreamingCfg.h"

namespace qarn::oru {

// An "appsink" from which the caller pulls samples (previews and snapshots).
class cStreamingAppCfg : public cStreamingCfg {
 public:
  cStreamingAppCfg();
  std::string buildStreamingPlugin() override;
  void setMaxBuffers(unsigned int maxBuffers);

 private:
  unsigned int mMaxBuffers = 1;
};

}  // namespace qarn::oru
