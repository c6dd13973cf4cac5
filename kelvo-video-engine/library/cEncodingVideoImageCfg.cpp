/*
 * Stores the image format and returns empty caps, leaving caps to the encoder text.
 */
#include "cEncodingVideoImageCfg.h"

#include <utility>

namespace qarn::oru {

cEncodingVideoImageCfg::cEncodingVideoImageCfg(std::string imageFormat) : mImageFormat(std::move(imageFormat)) {}

std::string cEncodingVideoImageCfg::getGstVideoCaps() { return ""; }

}  // namespace qarn::oru
