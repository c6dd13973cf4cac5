#pragma once

#include <cstdint>
#include <memory>

#include <functional>
#include <mutex>
#include <string>

#include "cCaptureAndStreamingPipelineBase.h"
#include "cCaptureAndStreamingSampleStats.h"
#include "cMetricAppSrc.h"
#include "cMetricAudioRate.h"
#include "cMetricIdentity.h"
#include "cMetricQueue.h"
#include "cMetricStreamingBase.h"
#include "cMetricVideoDeviceSrc.h"
#include "cMetricVideoRate.h"
#include "cMetricVideoSrc.h"
#include "cStatsConfiguration.h"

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

struct sStreamingAlerts {
  int64_t drift = 0;
  bool driftAlert = false;
  bool framerateUnderrun = false;
  bool videoEncoderTooSlow = false;
  bool networkTooSlow = false;
  bool bufferOverflowing = false;
  int32_t streamingStatus = 0;
  bool any() const {
    return driftAlert || framerateUnderrun || videoEncoderTooSlow || networkTooSlow || bufferOverflowing;
  }
};

// One queue's fill level and limits, and the picture size its downstream neighbour gets.
struct sQueueFigures {
  uint32_t bufferLevel = 0;
  uint64_t timeLevel = 0;
  uint32_t maxBuffers = 0;
  uint32_t maxTimeMs = 0;
  int64_t inWidth = 0;
  int64_t inHeight = 0;
  // A queue never read (level 0 of maximum 0) counts as full.
  bool full() const { return bufferLevel == maxBuffers; }
};

// What the video capture figure shows, by the kind of capture source: a device's frame
// rate, an app source's queue, the capture identity's rate (with the video rate on) or the
// plain source's frame rate.
enum class eVideoCaptureFigure { none, deviceFps, appSrcQueue, identityFps, sourceFps };

// The streaming output's figures, with the link figures of an SRT sink.
struct sStreamingFigures {
  bool present = false;  // a streaming metric exists
  int64_t bitrateKbps = -1;
  int64_t totalBytesSent = 0;
  bool srt = false;
  double rttMs = 0;
  int32_t negotiatedLatencyMs = 0;
  double bandwidthMbps = 0;
  double sendRateMbps = 0;
  int64_t packetsSent = 0;
  int64_t packetsSentIncrement = 0;
  int32_t packetsDropped = 0;
  int32_t packetsDroppedIncrement = 0;
  int32_t packetsLost = 0;
  int32_t packetsLostIncrement = 0;
  int32_t packetsRetransmitted = 0;
  int32_t packetsRetransmittedIncrement = 0;
};

// The figures of one tick, computed once on the control thread and published whole: every
// statistics getter and text reads one of these, never the metrics themselves.
struct sStreamingStatsSnapshot {
  // Running positions of the video capture, encoder and encoding queue, then the same for
  // audio; -1 when unknown.
  int64_t positions[6] = {-1, -1, -1, -1, -1, -1};
  sStreamingAlerts alerts;
  sQueueFigures videoCaptureQueue;
  sQueueFigures videoEncodingQueue;
  sQueueFigures audioCaptureQueue;
  sQueueFigures audioEncodingQueue;
  eVideoCaptureFigure videoCapture = eVideoCaptureFigure::none;
  double videoCaptureFps = 0;        // for deviceFps, identityFps and sourceFps
  uint64_t videoCaptureBuffers = 0;  // for appSrcQueue
  uint64_t videoCaptureBytes = 0;
  double videoCaptureIdentityFps = 0;
  double videoEncodingFps = 0;
  int64_t videoInWidth = 0;
  int64_t videoInHeight = 0;
  bool audioAppSrc = false;
  uint64_t audioCaptureBuffers = 0;
  uint64_t audioCaptureBytes = 0;
  uint64_t videoRateInFrames = 0;
  uint64_t videoRateOutFrames = 0;
  uint64_t videoRateDroppedFrames = 0;
  uint64_t videoRateDuplicatedFrames = 0;
  uint64_t audioRateInSamples = 0;
  uint64_t audioRateOutSamples = 0;
  uint64_t audioRateDroppedSamples = 0;
  sStreamingFigures streaming;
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

  // Once a second, after the metrics, when the switch is on and a handler is set.
  void updateSampleStats();
  // The handler gets its statistics by value, so it may keep or change them without affecting the
  // pipeline. There is one slot for a handler, not a list.
  void addSampleStatsHandle(std::function<void(cCaptureAndStreamingSampleStats)> handler);

  // The figures of the last tick, as published; a reader that combines several figures
  // takes this once and formats each from it.
  std::shared_ptr<const sStreamingStatsSnapshot> statsSnapshot() const;

  // Statistics getters: each figure as text, from the figures of the last tick, or, in the
  // form that takes them, from the given figures.
  std::string getStatsVideoCapture();
  std::string getStatsVideoCapture(const sStreamingStatsSnapshot& s) const;
  std::string getStatsAudioCapture();
  std::string getStatsAudioCapture(const sStreamingStatsSnapshot& s) const;
  std::string getStatsVideoEncoding();
  std::string getStatsVideoEncoding(const sStreamingStatsSnapshot& s) const;
  std::string getVideoResolutionIn();
  std::string getVideoResolutionIn(const sStreamingStatsSnapshot& s) const;
  std::string getVideoResolutionOut();
  std::string getVideoResolutionOut(const sStreamingStatsSnapshot& s) const;
  std::string getStatsVideoResolution();
  std::string getStatsVideoResolution(const sStreamingStatsSnapshot& s) const;
  std::string getStatsQueuesVideoCapture();
  std::string getStatsQueuesVideoCapture(const sStreamingStatsSnapshot& s) const;
  std::string getStatsQueuesVideoEnc();
  std::string getStatsQueuesVideoEnc(const sStreamingStatsSnapshot& s) const;
  std::string getStatsQueuesAudioCapture();
  std::string getStatsQueuesAudioCapture(const sStreamingStatsSnapshot& s) const;
  std::string getStatsQueuesAudioEnc();
  std::string getStatsQueuesAudioEnc(const sStreamingStatsSnapshot& s) const;
  std::string getStatsRateVideoIn();
  std::string getStatsRateVideoIn(const sStreamingStatsSnapshot& s) const;
  std::string getStatsRateVideoOut();
  std::string getStatsRateVideoOut(const sStreamingStatsSnapshot& s) const;
  std::string getStatsRateVideoDropped();
  std::string getStatsRateVideoDropped(const sStreamingStatsSnapshot& s) const;
  std::string getStatsRateVideoDupplicate();
  std::string getStatsRateVideoDupplicate(const sStreamingStatsSnapshot& s) const;
  std::string getStatsRateAudioIn();
  std::string getStatsRateAudioIn(const sStreamingStatsSnapshot& s) const;
  std::string getStatsRateAudioOut();
  std::string getStatsRateAudioOut(const sStreamingStatsSnapshot& s) const;
  std::string getStatsRateAudioDropped();
  std::string getStatsRateAudioDropped(const sStreamingStatsSnapshot& s) const;
  std::string getStatsStreamingOut();
  std::string getStatsStreamingOut(const sStreamingStatsSnapshot& s) const;
  std::string getStatsStreamingBitrate();
  std::string getStatsStreamingBitrate(const sStreamingStatsSnapshot& s) const;
  // The pipeline status and the pipeline's running time are read from the pipeline now.
  std::string getStatsStatusStatus();
  std::string getStatsStatusAVDrift();
  std::string getStatsStatusAVDrift(const sStreamingStatsSnapshot& s) const;
  std::string getStatsStatusFramerateUnderrun();
  std::string getStatsStatusFramerateUnderrun(const sStreamingStatsSnapshot& s) const;
  std::string getStatsStatusVideoEncoderTooSlow();
  std::string getStatsStatusVideoEncoderTooSlow(const sStreamingStatsSnapshot& s) const;
  std::string getStatsStatusBufferOverflowing();
  std::string getStatsStatusBufferOverflowing(const sStreamingStatsSnapshot& s) const;
  std::string getStatsStatusNetworkTooSlow();
  std::string getStatsStatusNetworkTooSlow(const sStreamingStatsSnapshot& s) const;
  std::string getStatsRunningTimePipeline();
  std::string getStatsRunningTimeVideoCapture();
  std::string getStatsRunningTimeVideoCapture(const sStreamingStatsSnapshot& s) const;
  std::string getStatsRunningTimeVideoEnc();
  std::string getStatsRunningTimeVideoEnc(const sStreamingStatsSnapshot& s) const;
  std::string getStatsRunningTimeVideoEncQueueOut();
  std::string getStatsRunningTimeVideoEncQueueOut(const sStreamingStatsSnapshot& s) const;
  std::string getStatsRunningTimeAudioCapture();
  std::string getStatsRunningTimeAudioCapture(const sStreamingStatsSnapshot& s) const;
  std::string getStatsRunningTimeAudioEnc();
  std::string getStatsRunningTimeAudioEnc(const sStreamingStatsSnapshot& s) const;
  std::string getStatsRunningTimeAudioEncQueueOut();
  std::string getStatsRunningTimeAudioEncQueueOut(const sStreamingStatsSnapshot& s) const;
  std::string getStatsRunningTimeAVDrift();
  std::string getStatsRunningTimeAVDrift(const sStreamingStatsSnapshot& s) const;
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
  // The metrics' current figures; positions and alerts left at their defaults.
  sStreamingStatsSnapshot collectFigures();
  // The alert figures: the settings and switches as they are now, the measures of `s`.
  sStreamingAlertFigures alertFigures(const sStreamingStatsSnapshot& s);
  void publish(sStreamingStatsSnapshot snapshot);
  std::string exportMetricsAsString(const sStreamingStatsSnapshot& s);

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

  // Calling an empty std::function throws std::bad_function_call, hence the need to check that a
  // handler is set.
  std::function<void(cCaptureAndStreamingSampleStats)> mSampleStatsHandler;

  bool mShowMetricInConsole = true;
  bool mJsonMetricFormat = true;
  cStatsConfiguration mStatsConfig;
  // Guards the published figures and the statistics text, both read from any thread.
  mutable std::mutex mStatsMutex;
  std::shared_ptr<const sStreamingStatsSnapshot> mSnapshot = std::make_shared<const sStreamingStatsSnapshot>();
  std::string mStats;
};

}  // namespace qarn::oru
