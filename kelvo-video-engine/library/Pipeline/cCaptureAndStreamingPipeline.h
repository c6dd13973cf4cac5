/*
 * Declares a capture-and-streaming pipeline that measures its own elements and turns the readings
 * into alerts, a streaming status and statistics text. Metric members cover the capture, encoding,
 * rate and streaming stages. One plain struct carries a tick's inputs and another its verdicts,
 * with a static function between them, so the alert rules can be exercised without building a
 * pipeline. The finished statistics text sits in a single string behind a mutex, apart from the
 * metrics it is made from.
 */
#pragma once

#include <cstdint>
#include <memory>

#include <functional>
#include <mutex>
#include <string>

#include "cCaptureAndStreamingPipelineBase.h"
#include "cCaptureAndStreamingSampleStats.h"
#include "cStatsConfiguration.h"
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
  // Each field has a default, so a caller building figures by hand sets just those that matter to
  // the case.
  bool metricsEnabled = false;
  bool videoEnabled = false;
  bool audioEnabled = false;
  bool haveVideoEncoding = false;
  double targetFramerate = 0;         // the video encoding settings' nominal frame rate
  double encodedFramesPerSecond = 0;  // buffers leaving the video encoder, last period
  bool videoCaptureQueueFull = false;
  bool videoEncodingQueueFull = false;
  bool audioEncodingQueueFull = false;
  // Both positions start at -1 because 0 is a real position, the very start of a stream.
  int64_t audioEncodingQueuePosition = -1;
  int64_t videoEncodingQueuePosition = -1;
  int32_t pipelineStatus = 0;
};

// A default-built value means no alert, so it can be read before the first tick has produced a
// result.
struct sStreamingAlerts {
  int64_t drift = 0;
  bool driftAlert = false;
  bool framerateUnderrun = false;
  bool videoEncoderTooSlow = false;
  bool networkTooSlow = false;
  bool bufferOverflowing = false;
  int32_t streamingStatus = 0;
  // Looks at the five flags and ignores drift and streamingStatus: with drift = 40 and driftAlert
  // = false the result is false. A new alert flag has to be added to this expression too, or it
  // will not count.
  bool any() const { return driftAlert || framerateUnderrun || videoEncoderTooSlow || networkTooSlow || bufferOverflowing; }
};

// The capture-and-streaming pipeline with its element metrics, alerts and streaming status.
class cCaptureAndStreamingPipeline : public cCaptureAndStreamingPipelineBase {
 public:
  cCaptureAndStreamingPipeline();
  // The override compiles only because the base destructor is virtual, so deleting through a base
  // pointer also runs this one.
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

  // The result is returned apart from the value, so test it before using out; a bitrate of 0 needs
  // no special meaning.
  bool getCurrentStreamingBitrate(int64_t& out);
  bool isVideoEncoderTooSlow();
  bool isNetworkTooSlow();
  std::string getStatsQueuesVideoCapture();
  std::string getStatsQueuesVideoEnc();
  std::string getStatsQueuesAudioCapture();
  std::string getStatsQueuesAudioEnc();
  std::string getStatsStreamingBitrate();
  std::string getStatsStreamingOut();

  // Once a second, after the metrics, when the switch is on and a handler is set.
  void updateSampleStats();
  // The handler gets its statistics by value, so it may keep or change them without affecting the
  // pipeline. There is one slot for a handler, not a list.
  void addSampleStatsHandle(std::function<void(cCaptureAndStreamingSampleStats)> handler);

  // Statistics getters: each figure as text, from the figures of the last tick.
  std::string getStatsVideoCapture();
  std::string getStatsAudioCapture();
  std::string getStatsVideoEncoding();
  std::string getVideoResolutionIn();
  std::string getVideoResolutionOut();
  std::string getStatsVideoResolution();
  std::string getStatsRateVideoIn();
  std::string getStatsRateVideoOut();
  std::string getStatsRateVideoDropped();
  std::string getStatsRateVideoDupplicate();
  std::string getStatsRateAudioIn();
  std::string getStatsRateAudioOut();
  std::string getStatsRateAudioDropped();
  std::string getStatsStatusStatus();
  std::string getStatsStatusAVDrift();
  std::string getStatsStatusFramerateUnderrun();
  std::string getStatsStatusVideoEncoderTooSlow();
  std::string getStatsStatusBufferOverflowing();
  std::string getStatsStatusNetworkTooSlow();
  std::string getStatsRunningTimePipeline();
  std::string getStatsRunningTimeVideoCapture();
  std::string getStatsRunningTimeVideoEnc();
  std::string getStatsRunningTimeVideoEncQueueOut();
  std::string getStatsRunningTimeAudioCapture();
  std::string getStatsRunningTimeAudioEnc();
  std::string getStatsRunningTimeAudioEncQueueOut();
  std::string getStatsRunningTimeAVDrift();
  std::string getVideoCodec();
  std::string getVideoEncoderImplementation();
  std::string getStreamingProtocol();
  int64_t getGstRunningTimePipeline();
  bool getVideoRateOutFrames(uint64_t& out);
  bool getAudioRateOutSamples(uint64_t& out);
  bool isAudioVideoOutOfSync();
  bool isVideoFramerateUnderun();

  // Statistics texts and console output.
  void showMetricInConsole(bool show);
  void enableJsonMetricFormat(bool json);
  void setStatsConfig(cStatsConfiguration config);
  virtual void updateStats();
  // Returns a copy, so the caller's text stays intact when the next update rewrites the stored
  // one.
  virtual std::string getStats();
  virtual void outputStats();
  void formatJsonStats();
  void formatLegacyStats();
  std::string exportMetricsAsString();

  // The reference accessors expose the live members: the references must not outlive the pipeline,
  // and no lock is taken here.
  const cMetricQueue& videoCaptureQueueMetric() const { return mVideoCaptureQueue; }
  const cMetricQueue& videoEncodingQueueMetric() const { return mVideoEncodingQueue; }
  const cMetricIdentity& videoEncodingIdentityMetric() const { return mVideoEncodingIdentity; }
  const cMetricIdentity& videoCaptureIdentityMetric() const { return mVideoCaptureIdentity; }
  const cMetricIdentity& audioCaptureIdentityMetric() const { return mAudioCaptureIdentity; }
  // Hands out shared ownership, so the metric object stays alive while a caller holds it. Check
  // for null before use.
  std::shared_ptr<cMetricStreamingBase> streamingMetric() const { return mStreamingMetric; }
  // Gives a snapshot by value, which later ticks do not change.
  sStreamingAlerts lastAlerts() const;

 protected:
  bool innerLoop() override;

  void bind(cMetric& metric, cMetricConfig* config);
  int64_t queryPosition(const char* name);

  // Members are destroyed before the base class part, so nothing in the base may still be using
  // these metrics once this class's destructor has finished.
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

  // Every slot is spelled out because omitted array entries become 0, not -1: growing the size to
  // 7 with these six values would start the last slot at a valid position.
  int64_t mPositions[6] = {-1, -1, -1, -1, -1, -1};
  sStreamingAlerts mAlerts;
  // Calling an empty std::function throws std::bad_function_call, hence the need to check that a
  // handler is set.
  std::function<void(cCaptureAndStreamingSampleStats)> mSampleStatsHandler;

  bool mShowMetricInConsole = true;
  bool mJsonMetricFormat = true;
  cStatsConfiguration mStatsConfig;
  // Mutable so that const methods can lock it too. It is not recursive: code holding it must not
  // call another method that locks it.
  mutable std::mutex mStatsMutex;  // guards the statistics text, read from any thread
  std::string mStats;
};

}  // namespace qarn::oru
