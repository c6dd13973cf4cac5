/*
 * Writes the opusenc element text from the stored bitrate and four Opus settings. The text setters
 * share one helper that stores a value only if it is on that property's list; the frame size is
 * stored as given.
 */
#include "cEncodingAudioOpusCfg.h"

#include <algorithm>
#include <initializer_list>

namespace qarn::oru {

namespace {

// Compares whole strings exactly, so "VBR" and "cbr " are both refused. On a refusal the field
// keeps its earlier value and the caller gets false.
bool storeIfListed(std::string& field, const std::string& value, std::initializer_list<const char*> accepted) {
  const bool listed = std::any_of(accepted.begin(), accepted.end(), [&](const char* nick) { return value == nick; });
  if (listed) field = value;
  return listed;
}

}  // namespace

cEncodingAudioOpusCfg::cEncodingAudioOpusCfg() { mCodec = "opus"; }

std::string cEncodingAudioOpusCfg::buildEncodingPlugin() {
  // The text values are joined without quoting, which works because the listed values contain no
  // blanks or quotes.
  return "opusenc bitrate=" + std::to_string(mBitrate) + " bitrate-type=" + mBitrateType +
         " audio-type=" + mAudioType + " bandwidth=" + mBandwidth + " frame-size=" + std::to_string(mFrameSize);
}

bool cEncodingAudioOpusCfg::setFrameSize(unsigned int milliseconds) {
  mFrameSize = milliseconds;
  return true;
}

bool cEncodingAudioOpusCfg::setAudioType(const std::string& audioType) {
  return storeIfListed(mAudioType, audioType, {"generic", "voice", "restricted-lowdelay"});
}

bool cEncodingAudioOpusCfg::setBandwidth(const std::string& bandwidth) {
  return storeIfListed(mBandwidth, bandwidth,
                       {"auto", "narrowband", "mediumband", "wideband", "superwideband", "fullband"});
}

bool cEncodingAudioOpusCfg::setBitrateType(const std::string& bitrateType) {
  return storeIfListed(mBitrateType, bitrateType, {"cbr", "vbr", "constrained-vbr"});
}

}  // namespace qarn::oru
