/*
 * Puts an identity under the encoder's element name, so frames pass through unchanged.
 */
#include "cEncodingVideoRawCfg.h"

namespace qarn::oru {

cEncodingVideoRawCfg::cEncodingVideoRawCfg() { mCodec = "raw"; }

std::string cEncodingVideoRawCfg::buildEncodingPlugin() { return "identity name=video-encoding-element"; }

}  // namespace qarn::oru
