/*
 * Builds the start of the audio branch as text and keeps the raw format settings beside it. A
 * subclass supplies the source element through buildCapturePlugin(), and build() adds the fixed
 * names and the queue. Channel count, rate, format and layout do not enter that text; they are
 * kept for the getters and, for the count, generateChannelMask().
 */
#include "cCaptureAudioSrc.h"

#include <gst/audio/audio.h>

#include <utility>
#include <vector>

#include "OruTrace.h"

namespace qarn::oru {

namespace {
constexpr unsigned int kMaxChannels = 28;
}

cCaptureAudioSrc::cCaptureAudioSrc() : cCaptureSrc("audio-capture-queue-out") {
  // Replaces the base's "no": a full queue drops its oldest buffers instead of blocking the
  // source.
  mQueueLeaky = "downstream";
  mIdentityMetric.setGstElementName("audio-capture-identity");
}

std::string cCaptureAudioSrc::build() {
  const std::string plugin = buildCapturePlugin();
  // Empty text is the subclass's sign of failure. It is passed on as an empty fragment, so callers
  // must check for it.
  if (plugin.empty()) {
    ORU_DIAGNOSTIC("Impossible to create the capture source: plugin build failed");
    return "";
  }
  // The name is appended straight after the plugin text, so it applies to the last element written
  // there.
  return plugin + " name=audio-capture-element ! identity name=audio-capture-identity" + buildQueue();
}

bool cCaptureAudioSrc::setNbChannels(unsigned int channels) {
  // A refused count leaves the earlier one in place: after 6, a call with 29 returns false and 6
  // remains. Zero is accepted.
  if (channels > kMaxChannels) {
    ORU_DIAGNOSTIC("Unsupported amount of channels, value ignored");
    return false;
  }
  mNbChannels = channels;
  return true;
}

unsigned int cCaptureAudioSrc::getNbChannels() { return mNbChannels; }

bool cCaptureAudioSrc::setSampleRate(unsigned int rate) {
  mSampleRate = rate;
  return true;
}

unsigned int cCaptureAudioSrc::getSampleRate() { return mSampleRate; }

bool cCaptureAudioSrc::setFormat(std::string format) {
  mFormat = std::move(format);
  return true;
}

std::string cCaptureAudioSrc::getFormat() { return mFormat; }

bool cCaptureAudioSrc::setLayout(std::string layout) {
  mLayout = std::move(layout);
  return true;
}

std::string cCaptureAudioSrc::getLayout() { return mLayout; }

bool cCaptureAudioSrc::setMaxBuffers(uint64_t maxBuffers) {
  mMaxBuffers = maxBuffers;
  return true;
}

bool cCaptureAudioSrc::setMaxBytes(uint64_t maxBytes) {
  mMaxBytes = maxBytes;
  return true;
}

uint64_t cCaptureAudioSrc::getMaxBuffers() { return mMaxBuffers; }

uint64_t cCaptureAudioSrc::getMaxBytes() { return mMaxBytes; }

bool cCaptureAudioSrc::getForceSampleRate() const { return mForceSampleRate; }

uint64_t cCaptureAudioSrc::generateChannelMask() {
  // Mono and stereo go without a mask, and a count of 0 never reaches the conversion.
  if (mNbChannels < 3) return 0;
  std::vector<GstAudioChannelPosition> positions(mNbChannels);
  // Position i stands for bit i of the mask, so the lowest bits are filled: 6 channels give binary
  // 111111, which is 63.
  for (unsigned int i = 0; i < mNbChannels; ++i) positions[i] = static_cast<GstAudioChannelPosition>(i);
  guint64 mask = 0;
  // TRUE makes GStreamer insist on its own channel order, which counting upwards satisfies. A
  // failed conversion yields 0, the same value as for fewer than 3 channels.
  if (!gst_audio_channel_positions_to_mask(positions.data(), static_cast<gint>(mNbChannels), TRUE, &mask)) {
    mask = 0;
  }
  ORU_DIAGNOSTIC("channel-mask of value " + std::to_string(mask) +
                 " automatically generated based on the amount of audio-channels set (" +
                 std::to_string(mNbChannels) + ")");
  return mask;
}

}  // namespace qarn::oru
