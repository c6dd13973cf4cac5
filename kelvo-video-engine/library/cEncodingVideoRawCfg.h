#pragma once

#include "cEncodingVideoCfg.h"

namespace qarn::oru {

// Raw pass-through: an identity stands where the encoder would.
class cEncodingVideoRawCfg : public cEncodingVideoCfg {
 public:
  cEncodingVideoRawCfg();
  std::string buildEncodingPlugin() override;
};

}  // namespace qarn::oru
