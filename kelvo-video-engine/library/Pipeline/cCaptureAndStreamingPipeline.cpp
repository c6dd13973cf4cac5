#include "cCaptureAndStreamingPipeline.h"

#include <cstdlib>

#include "cCaptureAudioAppSrc.h"
#include "cCaptureVideoAppSrc.h"
#include "cCaptureVideoDeviceSrc.h"
#include "cMetricStreamingRtmp.h"
#include "cMetricStreamingRtsp.h"
#include "cMetricStreamingSrt.h"

namespace qarn::oru {

namespace {
constexpr int64_t kDriftLimitNs = 200000000;

bool full(const cMetricQueue& q) { return q.getCurrentBufferLevel() == q.getMaxQueueBuffer(); }

std::string level(const cMetricQueue& q) {
  return std::to_string(q.getCurrentBufferLevel()) + "/" + std::to_string(q.getMaxQueueBuffer()) + " buffers";
}
}  // namespace

cCaptureAndStreamingPipeline::cCaptureAndStreamingPipeline() = default;

cCaptureAndStreamingPipeline::~cCaptureAndStreamingPipeline() {
  // No control loop may read the metrics while they are destroyed.
  endControlLoop();
}

void cCaptureAndStreamingPipeline::enableMetrics(bool enable) { mMetricsEnabled = enable; }
bool cCaptureAndStreamingPipeline::isMetricsEnabled() const { return mMetricsEnabled; }

bool cCaptureAndStreamingPipeline::addStreamingCfg(std::shared_ptr<cStreamingCfg> streaming) {
  cCaptureAndStreamingPipelineBase::addStreamingCfg(streaming);
  if (mStreamingCfg && !mStreamingCfg->isSnapshotStreaming()) enableMetrics(true);
  return true;
}

bool cCaptureAndStreamingPipeline::build() {
  if (mMetricsEnabled && mStreamingMetric) mStreamingMetric.reset();
  const bool built = cCaptureAndStreamingPipelineBase::build();
  if (built && mMetricsEnabled) {
    initializeVideo();
    initializeAudio();
    initializeStreaming();
  }
  return built;
}

bool cCaptureAndStreamingPipeline::initialize() {
  const bool video = initializeVideo();
  const bool audio = initializeAudio();
  initializeStreaming();
  return video || audio;
}

void cCaptureAndStreamingPipeline::bind(cMetric& metric, cMetricConfig* config) {
  const std::string name = config ? config->getGstElementName() : std::string();
  metric.setName(name);
  GstElement* pipeline = mPipeline.load();
  metric.setGstElement(pipeline && GST_IS_BIN(pipeline) ? gst_bin_get_by_name(GST_BIN(pipeline), name.c_str())
                                                        : nullptr);
}

bool cCaptureAndStreamingPipeline::initializeVideo() {
  if (!mVideoEnabled) return false;
  bind(mVideoCaptureQueue, mVideoCaptureSrc->getQueueMetric());
  bind(mVideoEncodingQueue, mVideoEncodingCfg->getQueueMetric());
  bind(mVideoRate, mVideoEncodingCfg->getVideoRateMetricConfig());
  bind(mVideoEncodingIdentity, mVideoEncodingCfg->getIdentityMetric());
  bind(mVideoCaptureIdentity, mVideoCaptureSrc->getIdentityMetric());
  mVideoDeviceSrcMetric.reset();
  mVideoAppSrcMetric.reset();
  mVideoSrcMetric.reset();
  if (auto device = std::dynamic_pointer_cast<cCaptureVideoDeviceSrc>(mVideoCaptureSrc)) {
    mVideoDeviceSrcMetric = std::make_shared<cMetricVideoDeviceSrc>();
    bind(*mVideoDeviceSrcMetric, device->getVideoDeviceSrcMetricConfig());
  } else if (auto app = std::dynamic_pointer_cast<cCaptureVideoAppSrc>(mVideoCaptureSrc)) {
    mVideoAppSrcMetric = std::make_shared<cMetricAppSrc>();
    bind(*mVideoAppSrcMetric, app->getAppSrcMetricConfig());
  } else {
    mVideoSrcMetric = std::make_shared<cMetricVideoSrc>();
    bind(*mVideoSrcMetric, mVideoCaptureSrc->getVideoSrcMetricConfig());
  }
  return true;
}

bool cCaptureAndStreamingPipeline::initializeAudio() {
  if (!mAudioEnabled) return false;
  bind(mAudioCaptureQueue, mAudioCaptureSrc->getQueueMetric());
  bind(mAudioEncodingQueue, mAudioEncodingCfg->getQueueMetric());
  bind(mAudioRate, mAudioEncodingCfg->getAudioRateMetricConfig());
  bind(mAudioCaptureIdentity, mAudioCaptureSrc->getIdentityMetric());
  mAudioAppSrcMetric.reset();
  if (auto app = std::dynamic_pointer_cast<cCaptureAudioAppSrc>(mAudioCaptureSrc)) {
    mAudioAppSrcMetric = std::make_shared<cMetricAppSrc>();
    bind(*mAudioAppSrcMetric, app->getAppSrcMetricConfig());
  }
  return true;
}

bool cCaptureAndStreamingPipeline::initializeStreaming() {
  if (!mStreamingCfg) return true;
  cMetricConfig* config = mStreamingCfg->getStreamingMetricConfig();
  switch (config->getMetricType()) {
    case eMetricTypeRtmpSink:
      mStreamingMetric = std::make_shared<cMetricStreamingRtmp>();
      bind(*mStreamingMetric, config);
      trace("Streaming element name " + mStreamingMetric->getName());
      break;
    case eMetricTypeRtspClient:
      mStreamingMetric = std::make_shared<cMetricStreamingRtsp>();
      bind(*mStreamingMetric, config);
      trace(mStreamingMetric->getName());
      break;
    case eMetricTypeSrtSink:
      mStreamingMetric = std::make_shared<cMetricStreamingSrt>();
      bind(*mStreamingMetric, config);
      trace(mStreamingMetric->getName());
      break;
    default: {
      const std::string protocol = mStreamingCfg->getStreamingProtocol();
      if (protocol != "fake" && protocol != "autoaudiosink")
        trace("No streaming metric available for streaming protocol [" + protocol + "]");
      break;
    }
  }
  return true;
}

void cCaptureAndStreamingPipeline::updateMetricsVideo() {
  if (!mVideoEnabled) return;
  mVideoCaptureQueue.update();
  if (mVideoDeviceSrcMetric) mVideoDeviceSrcMetric->update();
  if (mVideoAppSrcMetric) mVideoAppSrcMetric->update();
  if (mVideoSrcMetric) mVideoSrcMetric->update();
  mVideoEncodingQueue.update();
  if (mVideoEncodingCfg->isVideoRateEnabled()) mVideoRate.update();
  mVideoCaptureIdentity.update();
  mVideoEncodingIdentity.update();
}

void cCaptureAndStreamingPipeline::updateMetricsAudio() {
  if (!mAudioEnabled) return;
  mAudioCaptureQueue.update();
  mAudioEncodingQueue.update();
  if (mAudioAppSrcMetric) mAudioAppSrcMetric->update();
  if (mAudioEncodingCfg->isAudioRateEnabled()) mAudioRate.update();
  mAudioCaptureIdentity.update();
}

void cCaptureAndStreamingPipeline::updateMetricsStreaming() {
  if (mStreamingMetric) mStreamingMetric->update();
}

int64_t cCaptureAndStreamingPipeline::queryPosition(const char* name) {
  GstElement* pipeline = mPipeline.load();
  if (!pipeline || !GST_IS_BIN(pipeline)) return -1;
  GstElement* element = gst_bin_get_by_name(GST_BIN(pipeline), name);
  if (!element) return -1;
  gint64 position = -1;
  if (!gst_element_query_position(element, GST_FORMAT_TIME, &position)) position = -1;
  gst_object_unref(element);
  return position;
}

sStreamingAlerts cCaptureAndStreamingPipeline::computeAlerts(const sStreamingAlertFigures& f) {
  sStreamingAlerts a;
  if (f.videoEnabled && f.audioEnabled) {
    if (f.audioEncodingQueuePosition > 0 && f.videoEncodingQueuePosition > 0)
      a.drift = f.audioEncodingQueuePosition - f.videoEncodingQueuePosition;
    a.driftAlert = std::llabs(a.drift) > kDriftLimitNs;
  }
  a.framerateUnderrun = f.haveVideoEncoding && f.metricsEnabled && (f.targetFramerate - 3.0) > f.encodedFramesPerSecond;
  a.videoEncoderTooSlow = f.metricsEnabled && f.videoCaptureQueueFull;
  a.networkTooSlow = f.metricsEnabled && f.videoEncodingQueueFull && (!f.audioEnabled || f.audioEncodingQueueFull);
  a.bufferOverflowing = f.videoCaptureQueueFull || f.videoEncodingQueueFull;
  if (f.pipelineStatus == 0) {
    a.streamingStatus = 0;
  } else if (f.pipelineStatus == 2) {
    a.streamingStatus = 3;
  } else {
    a.streamingStatus = a.any() ? 2 : 1;
  }
  return a;
}

void cCaptureAndStreamingPipeline::updateMetrics() {
  if (mMetricsEnabled) {
    updateMetricsVideo();
    updateMetricsAudio();
    updateMetricsStreaming();
  }
  for (auto& p : mPositions) p = -1;
  if (mVideoEnabled) {
    mPositions[0] = queryPosition("video-capture-element");
    mPositions[1] = queryPosition("video-encoding-element");
    mPositions[2] = queryPosition("video-encoding-queue-out");
  }
  if (mAudioEnabled) {
    mPositions[3] = queryPosition("audio-capture-element");
    mPositions[4] = queryPosition("audio-encoding-element");
    mPositions[5] = queryPosition("audio-encoding-queue-out");
  }
  sStreamingAlertFigures f;
  f.metricsEnabled = mMetricsEnabled;
  f.videoEnabled = mVideoEnabled;
  f.audioEnabled = mAudioEnabled;
  f.haveVideoEncoding = mVideoEncodingCfg != nullptr;
  f.targetFramerate = mVideoEncodingCfg ? mVideoEncodingCfg->getVideoFramerateDecimal() : 0;
  f.encodedFramesPerSecond = mVideoEncodingIdentity.getBuffersBySecondLastPeriod();
  f.videoCaptureQueueFull = full(mVideoCaptureQueue);
  f.videoEncodingQueueFull = full(mVideoEncodingQueue);
  f.audioEncodingQueueFull = full(mAudioEncodingQueue);
  f.audioEncodingQueuePosition = mPositions[5];
  f.videoEncodingQueuePosition = mPositions[2];
  f.pipelineStatus = getPipelineStatus();
  mAlerts = computeAlerts(f);
  mStreamingStatus.store(mAlerts.streamingStatus);
  if (mAlerts.streamingStatus == 2) {
    std::string text = "Bad streaming conditions: ";
    if (mAlerts.driftAlert) text += "Audio Video drift, ";
    if (mAlerts.framerateUnderrun) text += "Capture framerate under target framerate, ";
    if (mAlerts.videoEncoderTooSlow) text += "Video encoder too slow, ";
    if (mAlerts.networkTooSlow) text += "network too slow, ";
    if (mAlerts.bufferOverflowing) text += "Buffer queue overflowing, ";
    trace(text + "Please check network state or try different config");
  }
}

bool cCaptureAndStreamingPipeline::innerLoop() {
  cCaptureAndStreamingPipelineBase::innerLoop();
  updateMetrics();
  return true;
}

int32_t cCaptureAndStreamingPipeline::getStreamingStatus() {
  const int32_t status = getPipelineStatus();
  if (status == 1) return mStreamingStatus.load();
  mStreamingStatus.store(status == 0 ? 0 : 3);
  return mStreamingStatus.load();
}

sStreamingAlerts cCaptureAndStreamingPipeline::lastAlerts() const { return mAlerts; }

bool cCaptureAndStreamingPipeline::getCurrentStreamingBitrate(int64_t& out) {
  out = 0;
  if (!mMetricsEnabled) return false;
  out = -1;
  if (mStreamingMetric && mPlaying.load() != 0) {
    out = mStreamingMetric->getBitrateKbps();
    return true;
  }
  return false;
}

bool cCaptureAndStreamingPipeline::isVideoEncoderTooSlow() { return mMetricsEnabled && full(mVideoCaptureQueue); }

bool cCaptureAndStreamingPipeline::isNetworkTooSlow() {
  return mMetricsEnabled && full(mVideoEncodingQueue) && (!mAudioEnabled || full(mAudioEncodingQueue));
}

std::string cCaptureAndStreamingPipeline::getStatsQueuesVideoCapture() { return level(mVideoCaptureQueue); }
std::string cCaptureAndStreamingPipeline::getStatsQueuesVideoEnc() { return level(mVideoEncodingQueue); }
std::string cCaptureAndStreamingPipeline::getStatsQueuesAudioCapture() { return level(mAudioCaptureQueue); }
std::string cCaptureAndStreamingPipeline::getStatsQueuesAudioEnc() { return level(mAudioEncodingQueue); }

std::string cCaptureAndStreamingPipeline::getStatsStreamingBitrate() {
  return mStreamingMetric ? std::to_string(mStreamingMetric->getBitrateKbps()) : std::string();
}

std::string cCaptureAndStreamingPipeline::getStatsStreamingOut() {
  return mStreamingMetric ? std::to_string(static_cast<int32_t>(mStreamingMetric->getTotalBytesSent() / 1000))
                          : std::string();
}

}  // namespace qarn::oru
