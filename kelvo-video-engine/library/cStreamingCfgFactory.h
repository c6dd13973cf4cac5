#pragma once

#include <memory>
#include <string>

#include "cStreamingCfg.h"

namespace qarn::oru {

// Chooses the streaming settings from a destination URL's scheme (without regard to
// case): rtsp://, rtmp://, srt://, play://; anything else streams into a discarding sink.
class cStreamingCfgFactory {
 public:
  cStreamingCfgFactory();
  virtual ~cStreamingCfgFactory();

  // Never returns an empty pointer. The destination is set from the URL as given; a
  // refused SRT URL leaves the SRT settings with an empty destination.
  std::shared_ptr<cStreamingCfg> create(std::string url);
};

}  // namespace qarn::oru
