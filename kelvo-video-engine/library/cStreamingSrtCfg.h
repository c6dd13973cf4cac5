#pragma once

#include "cStreamingCfg.h"

namespace qarn::oru {

// MPEG-TS over SRT: "mpegtsmux" into "srtsink". The URL's "streamid" moves into the
// sink's own property; "maxbw" travels in the URI (added as -1 when absent).
class cStreamingSrtCfg : public cStreamingCfg {
 public:
  cStreamingSrtCfg();
  std::string buildStreamingPlugin() override;
  bool setDestinationUrl(std::string url) override;

  int getMaxBandwidth() const;
  std::string getStreamId() const;

 private:
  std::string mSrtUri;
  std::string mStreamId;
  int mMaxBandwidth = -1;
};

}  // namespace qarn::oru
