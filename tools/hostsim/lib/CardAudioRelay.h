// Stands between the card's audio pull and the host's audio callbacks the way the device
// control's relay does for moving samples: the card's request is served by
// SimAudioCallbacks::MoveSamples, chunk by chunk, until the block is full or the host
// has nothing more.
#pragma once

#include <atomic>
#include <cstdint>

#include "SimAudioCallbacks.h"

namespace hostsim {

class CardAudioRelay {
 public:
  // The card's pull: context, play buffer, play samples, record buffer, record samples,
  // clock changes.
  using PullFunction = int (*)(void*, int*, int, int*, int, int);

  // The callbacks must outlive the relay; 32-bit samples, interleaved by channel.
  explicit CardAudioRelay(SimAudioCallbacks& callbacks, int channels = 2)
      : m_callbacks(callbacks), m_channels(channels) {}

  // What to hand the card's SetAudioCallback.
  static PullFunction function() { return &CardAudioRelay::Pull; }
  void* context() { return this; }

  static int Pull(void* context, int* play, int playSamples, int* record, int recordSamples, int clockChanges);

  // Pulls made and play samples asked for in all.
  uint64_t pulls() const { return m_pulls.load(); }
  uint64_t samplesRequested() const { return m_requested.load(); }

 private:
  int move(int* play, int playSamples, int* record, int recordSamples);

  SimAudioCallbacks& m_callbacks;
  const int m_channels;
  std::atomic<uint64_t> m_pulls{0};
  std::atomic<uint64_t> m_requested{0};
};

}  // namespace hostsim
