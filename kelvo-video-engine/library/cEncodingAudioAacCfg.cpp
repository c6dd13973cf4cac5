#include "cEncodingAudioAacCfg.h"

namespace qarn::oru {

cEncodingAudioAacCfg::cEncodingAudioAacCfg() { mCodec = "aac"; }

// Two blanks stand between the element and its property: the text keeps them as they
// stand (GStreamer's parser accepts them).
std::string cEncodingAudioAacCfg::buildEncodingPlugin() { return "fdkaacenc  bitrate=" + std::to_string(mBitrate); }

}  // namespace qarn::oru
