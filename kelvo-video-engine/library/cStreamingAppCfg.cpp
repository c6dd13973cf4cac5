/*
 * Writes an appsink fragment with the buffer limit held at build time and sets the snapshot flag,
 * which the base class leaves false.
 */
#include "cStreamingAppCfg.h"

namespace qarn::oru {

cStreamingAppCfg::cStreamingAppCfg() {
  mStreamingProtocol = "app";
  mStreamingMetricConfig.setMetricType(eMetricTypeNone);
  mSnapshotStreaming = true;
}

std::string cStreamingAppCfg::buildStreamingPlugin() {
  return "appsink max-buffers=" + std::to_string(mMaxBuffers) +
         " emit-signals=true wait-on-eos=false sync=false name=streaming-out-element";
}

void cStreamingAppCfg::setMaxBuffers(unsigned int maxBuffers) { mMaxBuffers = maxBuffers; }

}  // namespace qarn::oru
