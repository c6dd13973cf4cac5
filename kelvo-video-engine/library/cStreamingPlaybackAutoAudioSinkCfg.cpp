/*
 * Writes one autoaudiosink as the main fragment, so the inherited buildVideo() returns an audio
 * sink here, despite its name.
 */
#include "cStreamingPlaybackAutoAudioSinkCfg.h"

namespace qarn::oru {

cStreamingPlaybackAutoAudioSinkCfg::cStreamingPlaybackAutoAudioSinkCfg() {
  mStreamingProtocol = "autoaudiosink";
  mStreamingMetricConfig.setMetricType(eMetricTypeNoneDefault);
}

std::string cStreamingPlaybackAutoAudioSinkCfg::buildStreamingPlugin() { return "autoaudiosink async-handling=true name=streaming-out-element"; }

}  // namespace qarn::oru
