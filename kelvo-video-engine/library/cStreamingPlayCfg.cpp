/*
 * Writes separate video and audio sinks, so no muxer is involved; sync=false renders data on
 * arrival instead of by timestamp.
 */
#include "cStreamingPlayCfg.h"

namespace qarn::oru {

cStreamingPlayCfg::cStreamingPlayCfg() {
  mStreamingProtocol = "play";
  mStreamingMetricConfig.setMetricType(eMetricTypeNone);
}

std::string cStreamingPlayCfg::buildStreamingPlugin() { return "osxvideosink sync=false name=streaming-out-element"; }

std::string cStreamingPlayCfg::buildAudio() { return "autoaudiosink sync=false"; }

}  // namespace qarn::oru
