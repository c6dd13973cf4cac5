#pragma once

#include <string>
#include <vector>

#include "cEncodingVideoImageCfg.h"

namespace qarn::oru {

// JPEG pictures for previews; never writes an output queue.
class cEncodingVideoJpegCfg : public cEncodingVideoImageCfg {
 public:
  cEncodingVideoJpegCfg();
  std::string buildEncodingPlugin() override;
  std::vector<std::string> PixelFormatsSupported() override;
};

}  // namespace qarn::oru
