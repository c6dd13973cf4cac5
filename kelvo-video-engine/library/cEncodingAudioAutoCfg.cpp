/*
 * Fills the encoder's place with plain resampling and conversion, so the audio stays raw.
 */
#include "cEncodingAudioAutoCfg.h"

namespace qarn::oru {

cEncodingAudioAutoCfg::cEncodingAudioAutoCfg() { mCodec = "auto"; }

std::string cEncodingAudioAutoCfg::buildEncodingPlugin() { return "audioresample ! audioconvert"; }

}  // namespace qarn::oru
