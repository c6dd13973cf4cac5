/*
 * Turns a URL into settings: a lowercased copy picks the class by its prefix, then the original
 * text goes to the new object.
 */
#include "cStreamingCfgFactory.h"

#include "OruTrace.h"
#include "cStreamingFakeCfg.h"
#include "cStreamingPlayCfg.h"
#include "cStreamingRtmpCfg.h"
#include "cStreamingRtspCfg.h"
#include "cStreamingSrtCfg.h"

namespace qarn::oru {

cStreamingCfgFactory::cStreamingCfgFactory() = default;

cStreamingCfgFactory::~cStreamingCfgFactory() = default;

std::shared_ptr<cStreamingCfg> cStreamingCfgFactory::create(std::string url) {
  std::string lower = url;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }

  std::shared_ptr<cStreamingCfg> streaming;
  // With position 0, rfind matches only at the very start, so a leading space already leads to the
  // fake settings.
  if (lower.rfind("rtsp://", 0) == 0) {
    streaming = std::make_shared<cStreamingRtspCfg>();
  } else if (lower.rfind("rtmp://", 0) == 0) {
    streaming = std::make_shared<cStreamingRtmpCfg>();
  } else if (lower.rfind("srt://", 0) == 0) {
    streaming = std::make_shared<cStreamingSrtCfg>();
  } else if (lower.rfind("play://", 0) == 0) {
    streaming = std::make_shared<cStreamingPlayCfg>();
  } else {
    ORU_DIAGNOSTIC("Unknown streaming protocol: use fake streamer");
    streaming = std::make_shared<cStreamingFakeCfg>();
  }
  // Passes the original text, since lowercasing would change case-sensitive parts such as a stream
  // key.
  streaming->setDestinationUrl(url);
  return streaming;
}

}  // namespace qarn::oru
