/*
 * Plays the host's part in audio transfer, with faults on demand. Every counted callback raises
 * its own entry in m_calls and passes the new count to answerFor(), which returns the code set by
 * failOn() when operation and count match. MoveSamples() also produces the samples, and m_frame
 * carries the content on from one call to the next.
 */
#include "SimAudioCallbacks.h"

#include <algorithm>
#include <cmath>

namespace hostsim {

// Counts start at 1, so m_failAt 0 means that no failure is planned.
int SimAudioCallbacks::answerFor(Op op, uint64_t n) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_failAt && m_failOp == op && n == m_failAt) return m_failCode;
  return 0;
}

int SimAudioCallbacks::MoveSamples(int* play, int playLeft, int* playCount, int* /*rec*/, int recLeft, int* recCount) {
  const uint64_t n = ++m_calls[static_cast<int>(Op::kMoveSamples)];
  const int failure = answerFor(Op::kMoveSamples, n);
  // A negative code ends the call before any sample or count is written, so the content resumes
  // without a gap. Other codes are returned after a normal move.
  if (failure < 0) return failure;
  // With 500 frames left and a chunk of 1024, 500 are moved; a negative playLeft gives 0.
  const int frames = std::max(0, std::min(playLeft, m_chunk.load()));
  if (play) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // -12 dBFS of the 32-bit full scale.
    const double amplitude = 2147483647.0 * std::pow(10.0, -12.0 / 20.0);
    for (int f = 0; f < frames; ++f, ++m_frame) {
      for (int c = 0; c < m_channels; ++c) {
        play[f * m_channels + c] =
            m_content == Content::kCounter
                ? counterValue(m_frame, c)
                : static_cast<int32_t>(std::lround(amplitude * std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(m_frame % 48) / 48000.0)));
      }
    }
  }
  // Counts frames, not frames times channels, and leaves out the over-report added below.
  m_samples += static_cast<uint64_t>(frames);
  if (playCount) *playCount = frames + m_overReport.load();
  if (recCount) *recCount = std::max(0, std::min(recLeft, m_chunk.load()));
  return failure;
}

int SimAudioCallbacks::FirstCallback() {
  const uint64_t n = ++m_calls[static_cast<int>(Op::kFirstCallback)];
  return answerFor(Op::kFirstCallback, n);
}

int SimAudioCallbacks::ProcessInPlace(int* /*in*/, int* /*out*/, int /*count*/) {
  const uint64_t n = ++m_calls[static_cast<int>(Op::kProcessInPlace)];
  return answerFor(Op::kProcessInPlace, n);
}

int SimAudioCallbacks::Meters(int* /*play*/, int /*samples*/, int /*channels*/, int* meters8) {
  const uint64_t n = ++m_calls[static_cast<int>(Op::kMeters)];
  if (meters8)
    for (int i = 0; i < 8; ++i) meters8[i] = i + 1;
  return answerFor(Op::kMeters, n);
}

void SimAudioCallbacks::failOn(Op op, uint64_t n, int code) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_failOp = op;
  m_failAt = n;
  m_failCode = code;
}

}  // namespace hostsim
