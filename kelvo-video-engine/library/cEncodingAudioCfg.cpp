/*
 * Builds the audio branch of a pipeline description as text: conversion, raw caps, optional
 * audiorate, encoder, identity and queue. A derived class supplies the encoder text and codec
 * name; the setters only store values that build reads later. The metric configs carry the element
 * names that build writes, so the two must stay in step.
 */
#include "cEncodingAudioCfg.h"

#include "OruTrace.h"

namespace qarn::oru {

cEncodingAudioCfg::cEncodingAudioCfg() : cEncodingCfg("audio-encoding-queue-out") {
  mIdentityMetric.setGstElementName("audio-encoding-identity-out");
  mAudioRateMetricConfig.setGstElementName("audio-rate-element");
  mAudioRateMetricConfig.setMetricType(eMetricTypeAudioRate);
}

std::string cEncodingAudioCfg::build() {
  const std::string plugin = buildEncodingPlugin();
  // An empty encoder text would leave a gap between two links, so the whole fragment is given up
  // and the caller gets an empty string.
  if (plugin.empty()) {
    ORU_DIAGNOSTIC("Impossible to create the audio encoder: plugin build failed");
    return "";
  }
  std::string fragment = "audioresample ! audioconvert ! " + getGstAudioCaps() + " ! audioconvert";
  if (mAudioRateEnabled) fragment += " ! audiorate name=audio-rate-element";
  // The name follows the plugin text directly, so it lands on the last element when that text is a
  // chain of several.
  fragment += " ! " + plugin + " name=audio-encoding-element ! identity name=audio-encoding-identity-out";
  return fragment + buildQueue();
}

bool cEncodingAudioCfg::setBitrate(unsigned int kbps) {
  // Unsigned arithmetic wraps: 128 gives 128000, but 4294968 gives 704.
  mBitrate = kbps * 1000u;
  return true;
}

unsigned int cEncodingAudioCfg::getBitrate() { return mBitrate; }

std::string cEncodingAudioCfg::getAudioCodec() { return mCodec; }

void cEncodingAudioCfg::setAudioRateEnabled(bool enabled) { mAudioRateEnabled = enabled; }

bool cEncodingAudioCfg::isAudioRateEnabled() const { return mAudioRateEnabled; }

void cEncodingAudioCfg::setNbChannels(int32_t channels) { mNbChannels = channels; }

int32_t cEncodingAudioCfg::getNbChannels() const { return mNbChannels; }

void cEncodingAudioCfg::setForceSampleRate(bool force) { mForceSampleRate = force; }

std::string cEncodingAudioCfg::getGstAudioCaps() const {
  std::string caps = "audio/x-raw, format=S16LE";
  // 0 means no channel limit in the caps; -1 would be written as 4294967295.
  if (mNbChannels != 0) caps += ", channels=" + std::to_string(static_cast<uint32_t>(mNbChannels));
  if (mForceSampleRate) caps += ", rate=48000";
  return caps;
}

cMetricConfig* cEncodingAudioCfg::getAudioRateMetricConfig() { return &mAudioRateMetricConfig; }

}  // namespace qarn::oru
