#pragma once

#include <cstdint>
#include <string>

#include "cEncodingCfg.h"

namespace qarn::oru {

// Resampling and conversion to 16-bit samples, optional audiorate, encoder, identity and
// output queue of the audio branch.
class cEncodingAudioCfg : public cEncodingCfg {
 public:
  cEncodingAudioCfg();

  // The output queue is always written.
  std::string build() override;
  // Takes kbit/s, keeps bit/s.
  virtual bool setBitrate(unsigned int kbps);
  virtual unsigned int getBitrate();
  virtual std::string getAudioCodec();
  virtual void setAudioRateEnabled(bool enabled);

  bool isAudioRateEnabled() const;
  void setNbChannels(int32_t channels);
  int32_t getNbChannels() const;
  void setForceSampleRate(bool force);
  // "audio/x-raw, format=S16LE[, channels=N][, rate=48000]"
  std::string getGstAudioCaps() const;
  cMetricConfig* getAudioRateMetricConfig();

 protected:
  unsigned int mBitrate = 64000;
  int32_t mNbChannels = 0;
  bool mAudioRateEnabled = true;
  cMetricConfig mAudioRateMetricConfig;
  std::string mCodec;
  bool mForceSampleRate = false;
};

}  // namespace qarn::oru
