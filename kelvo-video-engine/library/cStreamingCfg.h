#pragma once

#include <string>

#include "cMetricConfig.h"

namespace qarn::oru {

// The tail of one pipeline description: the multiplexer, if any, and the sink into which
// the encoded branches flow. Holds no GStreamer object; it only writes text.
class cStreamingCfg {
 public:
  virtual std::string buildStreamingPlugin() = 0;
  virtual ~cStreamingCfg();

  // Stores the URL unchanged; no check of any kind.
  virtual bool setDestinationUrl(std::string url);
  // The text that ends the audio branch.
  virtual std::string buildAudio();
  // The text that ends the video branch: the sink fragment itself.
  virtual std::string buildVideo();
  virtual std::string getStreamingProtocol();
  virtual bool setFakeLinkBitrate(unsigned int bitrate);
  virtual unsigned int getFakeLinkBitrate();

  bool isSnapshotStreaming() const;
  bool isAppSink() const;
  cMetricConfig* getStreamingMetricConfig();

 protected:
  cStreamingCfg();

  std::string mDestinationUrl;
  cMetricConfig mStreamingMetricConfig;
  unsigned int mFakeLinkBitrate = 0;
  std::string mStreamingProtocol;
  bool mSnapshotStreaming = false;
};

}  // namespace qarn::oru
