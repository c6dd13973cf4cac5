#pragma once

#include <cstdint>
#include <memory>

#include "cCaptureAndStreamingPipelineBase.h"
#include "cMetricAppSrc.h"
#include "cMetricAudioRate.h"
#include "cMetricIdentity.h"
#include "cMetricQueue.h"
#include "cMetricStreamingBase.h"
#include "cMetricVideoDeviceSrc.h"
#include "cMetricVideoRate.h"
#include "cMetricVideoSrc.h"

namespace qarn::oru {

// The figures the once-a-second alerts are computed from.
struct sStreamingAlertFigures {
  bool metricsEnabled = false;
  bool videoEnabled = false;
  bool audioEnabled = false;
  bool haveVideoEncoding = false;
  double targetFramerate = 0;         // the video encoding settings' nominal frame rate
  double encodedFramesPerSecond = 0;  // buffers leaving the video encoder, last period
  bool videoCaptureQueueFull = false;
  bool videoEncodingQueueFull = false;
  bool audioEncodingQueueFull = false;
  int64_t audioEncodingQueuePosition = -1;
  int64_t videoEncodingQueuePosition = -1;
  int32_t pipelineStatus = 0;
};

struct sStreamingAlerts {
  int64_t drift = 0;
  bool driftAlert = false;
  bool framerateUnderrun = false;
  bool videoEncoderTooSlow = false;
  bool networkTooSlow = false;
  bool bufferOverflowing = false;
  int32_t streamingStatus = 0;
  bool any() const { return driftAlert || framerateUnderrun || videoEncoderTooSlow || networkTooSlow || bufferOverflowing; }
};

// The capture-and-streaming pipeline with its element metrics, alerts and streaming status.
class cCaptureAndStreamingPipeline : public cCaptureAndStreamingPipelineBase {
 public:
  cCaptureAndStreamingPipeline();
  ~cCaptureAndStreamingPipeline() override;

  bool build() override;
  bool addStreamingCfg(std::shared_ptr<cStreamingCfg> streaming) override;
  int32_t getStreamingStatus() override;

  void enableMetrics(bool enable);
  bool isMetricsEnabled() const;
  bool initialize();
  bool initializeVideo();
  bool initializeAudio();
  bool initializeStreaming();
  void updateMetricsVideo();
  void updateMetricsAudio();
  void updateMetricsStreaming();
  void updateMetrics();

  // The alerts and streaming status of one tick, from its figures alone.
  static sStreamingAlerts computeAlerts(const sStreamingAlertFigures& figures);

  bool getCurrentStreamingBitrate(int64_t& out);
  bool isVideoEncoderTooSlow();
  bool isNetworkTooSlow();
  std::string getStatsQueuesVideoCapture();
  std::string getStatsQueuesVideoEnc();
  std::string getStatsQueuesAudioCapture();
  std::string getStatsQueuesAudioEnc();
  std::string getStatsStreamingBitrate();
  std::string getStatsStreamingOut();

  const cMetricQueue& videoCaptureQueueMetric() const { return mVideoCaptureQueue; }
  const cMetricQueue& videoEncodingQueueMetric() const { return mVideoEncodingQueue; }
  const cMetricIdentity& videoEncodingIdentityMetric() const { return mVideoEncodingIdentity; }
  const cMetricIdentity& videoCaptureIdentityMetric() const { return mVideoCaptureIdentity; }
  const cMetricIdentity& audioCaptureIdentityMetric() const { return mAudioCaptureIdentity; }
  std::shared_ptr<cMetricStreamingBase> streamingMetric() const { return mStreamingMetric; }
  sStreamingAlerts lastAlerts() const;

 protected:
  bool innerLoop() override;

  void bind(cMetric& metric, cMetricConfig* config);
  int64_t queryPosition(const char* name);

  cMetricQueue mVideoCaptureQueue;
  cMetricQueue mAudioCaptureQueue;
  cMetricQueue mVideoEncodingQueue;
  cMetricQueue mAudioEncodingQueue;
  std::shared_ptr<cMetricStreamingBase> mStreamingMetric;
  cMetricVideoRate mVideoRate;
  cMetricAudioRate mAudioRate;
  std::shared_ptr<cMetricVideoDeviceSrc> mVideoDeviceSrcMetric;
  std::shared_ptr<cMetricVideoSrc> mVideoSrcMetric;
  std::shared_ptr<cMetricAppSrc> mVideoAppSrcMetric;
  std::shared_ptr<cMetricAppSrc> mAudioAppSrcMetric;
  cMetricIdentity mVideoEncodingIdentity;
  cMetricIdentity mVideoCaptureIdentity;
  cMetricIdentity mAudioCaptureIdentity;
  bool mMetricsEnabled = false;

  int64_t mPositions[6] = {-1, -1, -1, -1, -1, -1};
  sStreamingAlerts mAlerts;
};

}  // namespace qarn::oru
