// The host's audio callbacks: deliver playback samples in chunks and count every call.
// Samples are 32-bit, interleaved by channel: either a running counter per channel (each
// channel c counts up from c << 28, one step per sample frame, so that gaps and repeats
// show) or a continuous 1 kHz sine at -12 dBFS at 48 kHz.
#pragma once

#include <atomic>
#include <mutex>

#include "SimObject.h"

namespace hostsim {

class SimAudioCallbacks final : public SimObject<SimAudioCallbacks, HWSDK::IAudio_Callbacks> {
 public:
  enum class Content { kCounter, kSine };
  enum class Op { kMoveSamples, kFirstCallback, kProcessInPlace, kMeters };

  explicit SimAudioCallbacks(Content content = Content::kCounter, int channels = 2, int chunk = 1024)
      : m_content(content), m_channels(channels), m_chunk(chunk) {}

  int MoveSamples(int* play, int playLeft, int* playCount, int* rec, int recLeft, int* recCount) override;
  int FirstCallback() override;
  int ProcessInPlace(int* in, int* out, int count) override;
  int Reserved4() override { return 0; }
  int Meters(int* play, int samples, int channels, int* meters8) override;

  // The n-th call (1-based) of op answers code.
  void failOn(Op op, uint64_t n, int code);
  // Every move reports extra more samples than it delivered.
  void overReport(int extra) { m_overReport = extra; }
  void setChunk(int chunk) { m_chunk = chunk; }

  uint64_t calls(Op op) const { return m_calls[static_cast<int>(op)].load(); }
  uint64_t samplesDelivered() const { return m_samples.load(); }
  // The value of the sample for channel c of frame n of the counter content.
  static int32_t counterValue(uint64_t frame, int channel) {
    return static_cast<int32_t>((static_cast<uint32_t>(channel) << 28) + static_cast<uint32_t>(frame));
  }

 private:
  int answerFor(Op op, uint64_t n);

  const Content m_content;
  const int m_channels;
  std::atomic<int> m_chunk;
  std::atomic<int> m_overReport{0};
  std::atomic<uint64_t> m_calls[4] = {};
  std::atomic<uint64_t> m_samples{0};
  std::mutex m_mutex;  // the content position and the failure plan
  uint64_t m_frame = 0;
  Op m_failOp = Op::kMoveSamples;
  uint64_t m_failAt = 0;
  int m_failCode = 0;
};

}  // namespace hostsim
