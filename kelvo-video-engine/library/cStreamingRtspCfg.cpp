/*
 * Builds an rtspclientsink fragment from the stored URL and transport, so the setters have to run
 * before it; an empty URL logs a line and returns an empty string.
 */
#include "cStreamingRtspCfg.h"

#include <utility>

#include "OruDescriptionText.h"
#include "OruTrace.h"

namespace qarn::oru {

cStreamingRtspCfg::cStreamingRtspCfg() {
  mStreamingProtocol = "rtsp";
  mStreamingMetricConfig.setMetricType(eMetricTypeRtspClient);
}

std::string cStreamingRtspCfg::buildStreamingPlugin() {
  if (mDestinationUrl.empty()) {
    // The text ends without "URL": peers compare it as it stands.
    ORU_DIAGNOSTIC("RTSP URL is empty. You should provide a RTSP");
    return "";
  }
  return "rtspclientsink location=" + utils::quoteDescriptionValue(mDestinationUrl) +
         " protocols=" + utils::quoteDescriptionValue(mTransportProtocol) +
         " tcp-timeout=5000000 name=streaming-out-element";
}

// Links audio to the sink by name, because there is no muxer: rtspclientsink takes each stream on
// its own pad.
std::string cStreamingRtspCfg::buildAudio() { return "streaming-out-element."; }

bool cStreamingRtspCfg::setTransportProtocol(std::string protocol) {
  mTransportProtocol = std::move(protocol);
  return true;
}

}  // namespace qarn::oru
