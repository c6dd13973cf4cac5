#include "cPipelineOru.h"

#include <utility>

cPipelineOru::cPipelineOru(std::shared_ptr<qarn::oru::cCaptureVideoSrc> videoSource,
                           std::shared_ptr<qarn::oru::cEncodingVideoCfg> videoEncoding,
                           std::shared_ptr<qarn::oru::cCaptureAudioAppSrc> audioSource,
                           std::shared_ptr<qarn::oru::cEncodingAudioCfg> audioEncoding,
                           std::shared_ptr<qarn::oru::cStreamingCfg> streaming)
    : mVideoSource(std::move(videoSource)),
      mVideoEncoding(std::move(videoEncoding)),
      mAudioSource(std::move(audioSource)),
      mAudioEncoding(std::move(audioEncoding)),
      mStreaming(std::move(streaming)),
      mPipeline(std::make_unique<qarn::oru::cAutoAppCaptureAndAppStreamingPipeline>()) {}

cPipelineOru::~cPipelineOru() {
  if (mRunning.load() && mPipeline->stop()) markStopped();
  mPipeline.reset();
}

bool cPipelineOru::build() {
  mPipeline->addVideoCaptureCfg(mVideoSource);
  mPipeline->addVideoEncodingCfg(mVideoEncoding);
  mPipeline->addAudioCaptureCfg(mAudioSource);
  mPipeline->addAudioEncodingCfg(mAudioEncoding);
  mPipeline->addStreamingCfg(mStreaming);
  mPipeline->showMetricInConsole(mShowMetricInConsole);
  return mPipeline->build();
}

bool cPipelineOru::start() {
  if (!mPipeline->start()) return false;
  mVideoTimestamp.store(0);
  mAudioTimestamp.store(0);
  mRunning.store(true);
  return true;
}

bool cPipelineOru::stop() {
  if (!mPipeline->stop()) return false;
  markStopped();
  return true;
}

void cPipelineOru::markStopped() {
  mRunning.store(false);
  mVideoTimestamp.store(0);
  mAudioTimestamp.store(0);
}

bool cPipelineOru::isRunning() const { return mRunning.load(); }
bool cPipelineOru::isAudioEnabled() const { return mAudioSource || mAudioEncoding; }
bool cPipelineOru::isVideoEnabled() const { return mVideoSource || mVideoEncoding; }
std::string cPipelineOru::getStats() { return mPipeline ? mPipeline->getStats() : std::string(); }
GstElement* cPipelineOru::getVideoAppSrc() { return mPipeline->getVideoAppSrc(); }
GstElement* cPipelineOru::getAudioAppSrc() { return mPipeline->getAudioAppSrc(); }

unsigned long long cPipelineOru::getStartTimeInMs() const { return mStartTimeMs.load(); }
void cPipelineOru::setStartTimeInMs(unsigned long long ms) { mStartTimeMs.store(ms); }
unsigned long long cPipelineOru::getVideoTimestamp() const { return mVideoTimestamp.load(); }
void cPipelineOru::setVideoTimestamp(unsigned long long ns) { mVideoTimestamp.store(ns); }
unsigned long long cPipelineOru::getAudioTimestamp() const { return mAudioTimestamp.load(); }
void cPipelineOru::setAudioTimestamp(unsigned long long ns) { mAudioTimestamp.store(ns); }

uint32_t cPipelineOru::getWidth() const { return mWidth.load(); }
void cPipelineOru::setWidth(uint32_t width) { mWidth.store(width); }
uint32_t cPipelineOru::getHeight() const { return mHeight.load(); }
void cPipelineOru::setHeight(uint32_t height) { mHeight.store(height); }
int32_t cPipelineOru::getFrameBytes() const { return mFrameBytes.load(); }
void cPipelineOru::setFrameBytes(int32_t bytes) { mFrameBytes.store(bytes); }

std::string cPipelineOru::getAppSinkSampleRaw() {
  unsigned long size = 0;
  return mPipeline->getAppSinkSampleRaw(size, true);
}

std::string cPipelineOru::getPipelineDescription() const { return mPipeline->getPipelineDescription(); }

qarn::oru::cAutoAppCaptureAndAppStreamingPipeline* cPipelineOru::getEnginePipeline() const { return mPipeline.get(); }
