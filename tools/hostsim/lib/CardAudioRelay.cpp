#include "CardAudioRelay.h"

#include <algorithm>

namespace hostsim {

int CardAudioRelay::Pull(void* context, int* play, int playSamples, int* record, int recordSamples,
                         int /*clockChanges*/) {
  if (context == nullptr) return -1;
  return static_cast<CardAudioRelay*>(context)->move(play, playSamples, record, recordSamples);
}

int CardAudioRelay::move(int* play, int playSamples, int* record, int recordSamples) {
  ++m_pulls;
  m_requested += static_cast<uint64_t>(std::max(0, playSamples));
  int playLeft = std::max(0, playSamples);
  int recordLeft = std::max(0, recordSamples);
  while (playLeft > 0 || recordLeft > 0) {
    int playCount = playLeft;
    int recordCount = recordLeft;
    const int answer = m_callbacks.MoveSamples(play, playLeft, &playCount, record, recordLeft, &recordCount);
    if (answer < 0) return answer;
    // A host that reports more than it was asked for moves no further than the block.
    playCount = std::clamp(playCount, 0, playLeft);
    recordCount = std::clamp(recordCount, 0, recordLeft);
    if (playCount == 0 && recordCount == 0) break;
    playLeft -= playCount;
    recordLeft -= recordCount;
    if (play) play += playCount * m_channels;
    if (record) record += recordCount * m_channels;
  }
  return 0;
}

}  // namespace hostsim
