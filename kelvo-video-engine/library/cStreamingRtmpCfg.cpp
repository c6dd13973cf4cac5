/*
 * Builds the muxer and RTMP sink text from the stored URL, so setDestinationUrl() has to come
 * first; without a URL the build logs a line and returns an empty string.
 */
#include "cStreamingRtmpCfg.h"

#include "OruDescriptionText.h"
#include "OruTrace.h"

namespace qarn::oru {

cStreamingRtmpCfg::cStreamingRtmpCfg() {
  mStreamingProtocol = "rtmp";
  mStreamingMetricConfig.setMetricType(eMetricTypeRtmpSink);
}

std::string cStreamingRtmpCfg::buildStreamingPlugin() {
  if (mDestinationUrl.empty()) {
    ORU_DIAGNOSTIC("RTMP URL is empty. You should provide a RTMP URL");
    return "";
  }
  std::string fragment = "flvmux streamable=true name=muxer ! rtmp2sink location=" +
                         utils::quoteDescriptionValue(mDestinationUrl);
  // Zero means unset and leaves the property out.
  if (mFakeLinkBitrate != 0) fragment += " max-bitrate=" + std::to_string(mFakeLinkBitrate);
  fragment += " name=streaming-out-element";
  return fragment;
}

}  // namespace qarn::oru
