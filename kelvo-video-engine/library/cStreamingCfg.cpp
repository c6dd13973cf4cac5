/*
 * Holds the settings shared by the sink classes and the default text for both branches; subclasses
 * set protocol and metric type and write the sink fragment, which buildVideo() fetches through the
 * virtual buildStreamingPlugin().
 */
#include "cStreamingCfg.h"

#include <utility>

#include "cStreamingAppCfg.h"

namespace qarn::oru {

cStreamingCfg::cStreamingCfg() { mStreamingMetricConfig.setGstElementName("streaming-out-element"); }

cStreamingCfg::~cStreamingCfg() = default;

bool cStreamingCfg::setDestinationUrl(std::string url) {
  mDestinationUrl = std::move(url);
  return true;
}

// The trailing dot links the audio to an element named muxer, so the description has to contain
// one.
std::string cStreamingCfg::buildAudio() { return "muxer."; }

std::string cStreamingCfg::buildVideo() { return buildStreamingPlugin(); }

std::string cStreamingCfg::getStreamingProtocol() { return mStreamingProtocol; }

bool cStreamingCfg::setFakeLinkBitrate(unsigned int bitrate) {
  mFakeLinkBitrate = bitrate;
  return true;
}

unsigned int cStreamingCfg::getFakeLinkBitrate() { return mFakeLinkBitrate; }

bool cStreamingCfg::isSnapshotStreaming() const { return mSnapshotStreaming; }

bool cStreamingCfg::isAppSink() const { return dynamic_cast<const cStreamingAppCfg*>(this) != nullptr; }

cMetricConfig* cStreamingCfg::getStreamingMetricConfig() { return &mStreamingMetricConfig; }

}  // namespace qarn::oru
