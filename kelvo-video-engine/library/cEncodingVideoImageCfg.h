#pragma once

#include <string>

#include "cEncodingVideoCfg.h"

namespace qarn::oru {

// Still pictures: an image kind writes no caps of its own.
class cEncodingVideoImageCfg : public cEncodingVideoCfg {
 public:
  explicit cEncodingVideoImageCfg(std::string imageFormat);
  std::string getGstVideoCaps() override;

 protected:
  std::string mImageFormat;
};

}  // namespace qarn::oru
