/*
 * Writes the audio appsrc text from the leaky type and the two queue limits. The inherited build()
 * calls buildCapturePlugin() and appends the element name, the identity and the queue.
 */
#include "cCaptureAudioAppSrc.h"

namespace qarn::oru {

cCaptureAudioAppSrc::cCaptureAudioAppSrc() {
  // The base leaves this false; an app source is the kind that forces its rate.
  mForceSampleRate = true;
  // Has to stay equal to the name that cCaptureAudioSrc::build() gives the source element.
  mAppSrcMetricConfig.setGstElementName("audio-capture-element");
  mAppSrcMetricConfig.setMetricType(eMetricTypeAppSource);
}

// The leaky type is written as its enum number, so GST_APP_LEAKY_TYPE_NONE becomes leaky-type=0.
std::string cCaptureAudioAppSrc::buildCapturePlugin() {
  return "appsrc format=GST_FORMAT_TIME stream-type=GST_APP_STREAM_TYPE_STREAM is-live=true leaky-type=" +
         std::to_string(static_cast<int>(mLeakyType)) + " max-buffers=" + std::to_string(getMaxBuffers()) +
         " max-bytes=" + std::to_string(getMaxBytes());
}

bool cCaptureAudioAppSrc::setGenerateTimestamp(bool generate) {
  mGenerateTimestamp = generate;
  return true;
}

bool cCaptureAudioAppSrc::getGenerateTimestamp() { return mGenerateTimestamp; }

void cCaptureAudioAppSrc::setLeakyType(GstAppLeakyType leakyType) { mLeakyType = leakyType; }

GstAppLeakyType cCaptureAudioAppSrc::getLeakyType() const { return mLeakyType; }

cMetricConfig* cCaptureAudioAppSrc::getAppSrcMetricConfig() { return &mAppSrcMetricConfig; }

}  // namespace qarn::oru
