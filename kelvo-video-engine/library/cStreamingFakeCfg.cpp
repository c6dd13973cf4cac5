/*
 * Writes discarding branches and gives the shared element name to the identity, not the fakesink,
 * matching the metric type.
 */
#include "cStreamingFakeCfg.h"

namespace qarn::oru {

cStreamingFakeCfg::cStreamingFakeCfg() {
  mStreamingProtocol = "fake";
  mStreamingMetricConfig.setMetricType(eMetricTypeIdentity);
}

std::string cStreamingFakeCfg::buildStreamingPlugin() { return "identity name=streaming-out-element ! fakesink"; }

std::string cStreamingFakeCfg::buildAudio() { return "fakesink"; }

}  // namespace qarn::oru
