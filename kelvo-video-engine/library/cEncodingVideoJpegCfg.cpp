/*
 * Sets up JPEG stills with a height of 360 and no output queue.
 */
#include "cEncodingVideoJpegCfg.h"

namespace qarn::oru {

cEncodingVideoJpegCfg::cEncodingVideoJpegCfg() : cEncodingVideoImageCfg("JPEG") {
  mHaveQueue = false;
  mCodec = "jpeg";
  setResolution(0, 360);
}

std::string cEncodingVideoJpegCfg::buildEncodingPlugin() {
  // The caps are written here because the inherited getGstVideoCaps returns nothing.
  return "video/x-raw, format=I420, pixel-aspect-ratio=1/1 ! jpegenc snapshot=true quality=50 "
         "name=video-encoding-element";
}

std::vector<std::string> cEncodingVideoJpegCfg::PixelFormatsSupported() { return {"420"}; }

}  // namespace qarn::oru
