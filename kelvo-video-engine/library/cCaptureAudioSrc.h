#pragma once

#include <cstdint>
#include <string>

#include "cCaptureSrc.h"

namespace qarn::oru {

// Head of the audio branch and the raw audio format it starts with.
class cCaptureAudioSrc : public cCaptureSrc {
 public:
  cCaptureAudioSrc();

  // The output queue is always written (the have-queue flag is not read).
  std::string build() override;

  // At most 28 channels, the number of GStreamer's channel positions.
  virtual bool setNbChannels(unsigned int channels);
  virtual unsigned int getNbChannels();
  virtual bool setSampleRate(unsigned int rate);
  virtual unsigned int getSampleRate();
  virtual bool setFormat(std::string format);
  virtual std::string getFormat();
  virtual bool setLayout(std::string layout);
  virtual std::string getLayout();
  virtual bool setMaxBuffers(uint64_t maxBuffers);
  virtual bool setMaxBytes(uint64_t maxBytes);
  virtual uint64_t getMaxBuffers();
  virtual uint64_t getMaxBytes();

  bool getForceSampleRate() const;
  // The mask of the first n channel positions for 3 or more channels, else 0.
  uint64_t generateChannelMask();

 protected:
  bool mForceSampleRate = false;
  unsigned int mNbChannels = 2;
  unsigned int mSampleRate = 44100;
  std::string mFormat = "S16LE";
  std::string mLayout = "interleaved";
  uint64_t mMaxBuffers = 0;
  uint64_t mMaxBytes = 200000;
};

}  // namespace qarn::oru
