/*
 * Binds metric objects to the named elements of a built pipeline, samples them on each pass of the
 * control loop and turns the figures into alerts, a streaming status and statistics as text or
 * JSON. A successful build with metrics enabled creates and binds the metrics; innerLoop then
 * updates them, queries the element positions and computes the alerts, and only after that calls
 * the sample handler and writes the statistics. Most getters read what the last pass left behind,
 * so their values are as old as that pass. The finished statistics text has its own mutex, and the
 * streaming status is atomic.
 */
#include "cCaptureAndStreamingPipeline.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <locale>
#include <nlohmann/json.hpp>
#include <sstream>

#include "OruTimeUtils.h"
#include "OruUtilities.h"

#include "cCaptureAudioAppSrc.h"
#include "cCaptureVideoAppSrc.h"
#include "cCaptureVideoDeviceSrc.h"
#include "cMetricStreamingRtmp.h"
#include "cMetricStreamingRtsp.h"
#include "cMetricStreamingSrt.h"

namespace qarn::oru {

namespace {
// 200 ms; a drift of exactly this size is still accepted, as the comparisons use a strict
// greater-than.
constexpr int64_t kDriftLimitNs = 200000000;

// Compares for equality: 5 of 5 buffers is full, 4 of 5 is not.
bool full(const cMetricQueue& q) { return q.getCurrentBufferLevel() == q.getMaxQueueBuffer(); }

std::string level(const cMetricQueue& q) {
  return std::to_string(q.getCurrentBufferLevel()) + "/" + std::to_string(q.getMaxQueueBuffer()) + " buffers";
}

// Numbers as a default output stream writes them, whatever the process locale.
template <typename T>
std::string num(T value) {
  // The classic locale keeps a point as decimal mark and adds no digit grouping. The stream's
  // default precision of six significant digits applies, so 29.970029 is written as 29.97.
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << value;
  return out.str();
}

std::string yesNo(bool value) { return value ? "yes" : "no"; }

// A position of -1, meaning it could not be queried, becomes the largest unsigned 64-bit value in
// this cast, which is the same value as GST_CLOCK_TIME_NONE.
std::string timeText(int64_t ns) { return utils::GstTimeToString(static_cast<unsigned long long>(ns)); }

double seconds(int64_t ns) { return static_cast<double>(utils::GstTimeToSeconds(static_cast<unsigned long long>(ns))); }

std::string resolution(int64_t w, int64_t h) {
  // Zero or negative in either dimension counts as not known yet, so half a resolution is never
  // shown.
  if (w <= 0 || h <= 0) return "(? x ?)";
  return "(" + std::to_string(w) + " x " + std::to_string(h) + ")";
}
}  // namespace

cCaptureAndStreamingPipeline::cCaptureAndStreamingPipeline() = default;

// It has to happen in this destructor: the base class destructor runs only after the metric
// members declared here are gone.
cCaptureAndStreamingPipeline::~cCaptureAndStreamingPipeline() {
  // No control loop may read the metrics while they are destroyed.
  endControlLoop();
}

void cCaptureAndStreamingPipeline::enableMetrics(bool enable) { mMetricsEnabled = enable; }
bool cCaptureAndStreamingPipeline::isMetricsEnabled() const { return mMetricsEnabled; }

bool cCaptureAndStreamingPipeline::addStreamingCfg(std::shared_ptr<cStreamingCfg> streaming) {
  cCaptureAndStreamingPipelineBase::addStreamingCfg(streaming);
  // Metrics are switched on for any streaming that is not a snapshot. A snapshot configuration
  // leaves the flag as it was, so it does not undo an earlier enableMetrics(true).
  if (mStreamingCfg && !mStreamingCfg->isSnapshotStreaming()) enableMetrics(true);
  return true;
}

bool cCaptureAndStreamingPipeline::build() {
  // The old streaming metric is bound to an element of the previous pipeline, so it is dropped
  // before a new one is built. The other metrics are bound again below.
  if (mMetricsEnabled && mStreamingMetric) mStreamingMetric.reset();
  const bool built = cCaptureAndStreamingPipelineBase::build();
  // Binding looks elements up by name in the built pipeline, so it makes sense only after the base
  // build has succeeded.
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
  // True if at least one medium is enabled. The streaming step is left out of the result because
  // it returns true on every path.
  return video || audio;
}

// Ties a metric to the element whose name its configuration gives. Elements are looked up in the
// current pipeline, so binding has to be repeated after each build. Without a pipeline, or if it
// is not a bin, the metric gets a null element.
void cCaptureAndStreamingPipeline::bind(cMetric& metric, cMetricConfig* config) {
  const std::string name = config ? config->getGstElementName() : std::string();
  metric.setName(name);
  GstElement* pipeline = mPipeline.load();
  metric.setGstElement(pipeline && GST_IS_BIN(pipeline) ? gst_bin_get_by_name(GST_BIN(pipeline), name.c_str())
                                                        : nullptr);
}

// With video enabled, both the capture source and the encoding configuration must be set, as they
// are used here without a check.
bool cCaptureAndStreamingPipeline::initializeVideo() {
  if (!mVideoEnabled) return false;
  bind(mVideoCaptureQueue, mVideoCaptureSrc->getQueueMetric());
  bind(mVideoEncodingQueue, mVideoEncodingCfg->getQueueMetric());
  bind(mVideoRate, mVideoEncodingCfg->getVideoRateMetricConfig());
  bind(mVideoEncodingIdentity, mVideoEncodingCfg->getIdentityMetric());
  bind(mVideoCaptureIdentity, mVideoCaptureSrc->getIdentityMetric());
  // All three are cleared first so that exactly one is set afterwards. The statistics getters tell
  // the kind of source by which pointer is not null, and one left from an earlier build would
  // mislead them.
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
    // The fallback for every source that is neither a device nor an app source.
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
  // Audio has a source metric of its own only for app sources; for other audio sources the pointer
  // stays null and the audio capture statistics are empty.
  mAudioAppSrcMetric.reset();
  if (auto app = std::dynamic_pointer_cast<cCaptureAudioAppSrc>(mAudioCaptureSrc)) {
    mAudioAppSrcMetric = std::make_shared<cMetricAppSrc>();
    bind(*mAudioAppSrcMetric, app->getAppSrcMetricConfig());
  }
  return true;
}

bool cCaptureAndStreamingPipeline::initializeStreaming() {
  // No streaming configuration is not a failure; there is simply no streaming metric, and the code
  // that uses one checks for null.
  if (!mStreamingCfg) return true;
  cMetricConfig* config = mStreamingCfg->getStreamingMetricConfig();
  // The configuration's metric type decides which metric class is made. For a type not listed, no
  // metric is created and the bitrate figures are left out or empty.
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
      // These two protocols are passed over silently; any other one without a metric is named in
      // the trace.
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
  // The rate metric is read only when the encoding configuration has the rate stage switched on.
  // The source metrics above need no such flag, as their pointers are null when they do not apply.
  if (mVideoEncodingCfg->isVideoRateEnabled()) mVideoRate.update();
  mVideoCaptureIdentity.update();
  mVideoEncodingIdentity.update();
}

void cCaptureAndStreamingPipeline::updateMetricsAudio() {
  if (!mAudioEnabled) return;
  mAudioCaptureQueue.update();
  mAudioEncodingQueue.update();
  // Null unless the audio source is an app source.
  if (mAudioAppSrcMetric) mAudioAppSrcMetric->update();
  if (mAudioEncodingCfg->isAudioRateEnabled()) mAudioRate.update();
  mAudioCaptureIdentity.update();
}

void cCaptureAndStreamingPipeline::updateMetricsStreaming() {
  if (mStreamingMetric) mStreamingMetric->update();
}

// Asks one named element for its position in nanoseconds. A missing pipeline, a missing element
// and a failed query all give -1, so callers need to test just one value.
int64_t cCaptureAndStreamingPipeline::queryPosition(const char* name) {
  GstElement* pipeline = mPipeline.load();
  if (!pipeline || !GST_IS_BIN(pipeline)) return -1;
  GstElement* element = gst_bin_get_by_name(GST_BIN(pipeline), name);
  if (!element) return -1;
  gint64 position = -1;
  if (!gst_element_query_position(element, GST_FORMAT_TIME, &position)) position = -1;
  // gst_bin_get_by_name returns a new reference; without this line each pass of the loop would
  // leak one per element.
  gst_object_unref(element);
  return position;
}

// Works on the given figures alone and touches no member, so the rules can be checked without a
// running pipeline.
sStreamingAlerts cCaptureAndStreamingPipeline::computeAlerts(const sStreamingAlertFigures& f) {
  sStreamingAlerts a;
  if (f.videoEnabled && f.audioEnabled) {
    // Both positions must be above zero, so neither -1 from a failed query nor a stream still at
    // its start yields a false drift. Positive means audio is ahead: audio at 5.30 s and video at
    // 5.05 s give +250 ms, which is over the limit.
    if (f.audioEncodingQueuePosition > 0 && f.videoEncodingQueuePosition > 0)
      a.drift = f.audioEncodingQueuePosition - f.videoEncodingQueuePosition;
    a.driftAlert = std::llabs(a.drift) > kDriftLimitNs;
  }
  // Three frames per second of slack: with a target of 30, 26.9 raises the alert and 27 does not.
  a.framerateUnderrun = f.haveVideoEncoding && f.metricsEnabled && (f.targetFramerate - 3.0) > f.encodedFramesPerSecond;
  // The capture queue feeds the encoder, so if it is full the encoder is not taking frames as fast
  // as they come.
  a.videoEncoderTooSlow = f.metricsEnabled && f.videoCaptureQueueFull;
  // The encoded queues sit in front of the output. With audio enabled both must be full; a full
  // video queue alone counts as overflowing but not as a slow network.
  a.networkTooSlow = f.metricsEnabled && f.videoEncodingQueueFull && (!f.audioEnabled || f.audioEncodingQueueFull);
  a.bufferOverflowing = f.videoCaptureQueueFull || f.videoEncodingQueueFull;
  // The pipeline status decides first: 0 gives 0 and 2 gives 3, whatever the alerts say. Otherwise
  // the result is 2 with any alert raised and 1 with none.
  if (f.pipelineStatus == 0) {
    a.streamingStatus = 0;
  } else if (f.pipelineStatus == 2) {
    a.streamingStatus = 3;
  } else {
    a.streamingStatus = a.any() ? 2 : 1;
  }
  return a;
}

// The order matters: metrics are updated first, then positions are queried, and the alerts are
// computed last from both. Positions are queried even with metrics disabled.
void cCaptureAndStreamingPipeline::updateMetrics() {
  if (mMetricsEnabled) {
    updateMetricsVideo();
    updateMetricsAudio();
    updateMetricsStreaming();
  }
  // Reset on each pass, so a disabled medium reads as unknown and not as an old value.
  for (auto& p : mPositions) p = -1;
  if (mVideoEnabled) {
    // The slots are fixed and read by index elsewhere: 0 to 2 are video capture, encoding and
    // queue output, 3 to 5 the same for audio.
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
  // Without an encoding configuration the target is 0, and haveVideoEncoding being false keeps the
  // underrun alert off.
  f.targetFramerate = mVideoEncodingCfg ? mVideoEncodingCfg->getVideoFramerateDecimal() : 0;
  f.encodedFramesPerSecond = mVideoEncodingIdentity.getBuffersBySecondLastPeriod();
  f.videoCaptureQueueFull = full(mVideoCaptureQueue);
  f.videoEncodingQueueFull = full(mVideoEncodingQueue);
  f.audioEncodingQueueFull = full(mAudioEncodingQueue);
  // Drift is measured at the outputs of the two encoding queues, the last point at which both
  // media are sampled here.
  f.audioEncodingQueuePosition = mPositions[5];
  f.videoEncodingQueuePosition = mPositions[2];
  f.pipelineStatus = getPipelineStatus();
  mAlerts = computeAlerts(f);
  mStreamingStatus.store(mAlerts.streamingStatus);
  // Traced on each pass for as long as the condition lasts, not just when it first appears.
  // Several alerts can be listed in one line.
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

// One pass of the control loop. The sample handler and the text output come after updateMetrics
// because they report the figures and alerts it has just stored.
bool cCaptureAndStreamingPipeline::innerLoop() {
  cCaptureAndStreamingPipelineBase::innerLoop();
  updateMetrics();
  updateSampleStats();
  if (mShowMetricInConsole) {
    updateStats();
    outputStats();
  }
  return true;
}

// A single handler is kept, and a later call replaces it. It is called synchronously from
// innerLoop, so a slow handler delays the next metrics update.
void cCaptureAndStreamingPipeline::addSampleStatsHandle(std::function<void(cCaptureAndStreamingSampleStats)> handler) {
  mSampleStatsHandler = std::move(handler);
}

void cCaptureAndStreamingPipeline::updateSampleStats() {
  if (!mMetricsEnabled || !mSampleStatsHandler) return;
  cCaptureAndStreamingSampleStats stats;
  const double end = mVideoCaptureIdentity.getElapsedTimeSinceStartChrono();
  // The period is the one the capture identity's rates were measured over.
  const double start = std::max(0.0, end - mVideoCaptureIdentity.getElapsedTimeSincePreviousUpdate());
  stats.setSamplePeriod(std::chrono::duration<double>(start), std::chrono::duration<double>(end));
  stats.setVideoCaptureFps(mVideoCaptureIdentity.getBuffersBySecondLastPeriod());
  stats.setVideoEncodingFps(mVideoEncodingIdentity.getBuffersBySecondLastPeriod());
  // Bytes to kilobits: 250000 bytes per second times 8 over 1000 is 2000 kbps.
  stats.setVideoEncodingBitrateKbps(mVideoEncodingIdentity.getBytesBySecondLastPeriod() * 8 / 1000);
  // Without a streaming metric the field keeps the default of the stats object.
  if (mStreamingMetric) stats.setStreamingBitrateKbps(static_cast<double>(mStreamingMetric->getBitrateKbps()));
  mSampleStatsHandler(stats);
}

// The order is a preference: an app source is described by its totals, a device by its own rate,
// then the identity behind the capture if the rate stage is on, and last the generic source
// metric.
std::string cCaptureAndStreamingPipeline::getStatsVideoCapture() {
  if (mVideoAppSrcMetric)
    return num(mVideoAppSrcMetric->getNbBuffers()) + " buffers , " + num(mVideoAppSrcMetric->getNbBytes()) + " bytes";
  if (mVideoDeviceSrcMetric) return num(mVideoDeviceSrcMetric->getFps()) + " fps";
  if (mVideoEncodingCfg && mVideoEncodingCfg->isVideoRateEnabled())
    return num(mVideoCaptureIdentity.getBuffersBySecondLastPeriod()) + " fps";
  if (mVideoSrcMetric) return num(mVideoSrcMetric->getFps()) + " fps";
  return "";
}

std::string cCaptureAndStreamingPipeline::getStatsAudioCapture() {
  if (mAudioAppSrcMetric)
    return num(mAudioAppSrcMetric->getNbBuffers()) + " buffers, " + num(mAudioAppSrcMetric->getNbBytes()) + " bytes";
  return "";
}

std::string cCaptureAndStreamingPipeline::getStatsVideoEncoding() {
  return num(mVideoEncodingIdentity.getBuffersBySecondLastPeriod()) + " fps";
}

// An app source's size is taken from its configuration, that of other sources from what their
// metric reports. A size not known yet comes out as question marks.
std::string cCaptureAndStreamingPipeline::getVideoResolutionIn() {
  int64_t w = 0, h = 0;
  if (mVideoAppSrcMetric) {
    auto app = std::dynamic_pointer_cast<cCaptureVideoAppSrc>(mVideoCaptureSrc);
    if (app) {
      w = app->getVideoWidth();
      h = app->getVideoHeight();
    }
    if ((w == 0 || h == 0) && mVideoSrcMetric) {
      w = mVideoSrcMetric->getOutResolutionWidth();
      h = mVideoSrcMetric->getOutResolutionHeight();
    }
  } else if (mVideoDeviceSrcMetric) {
    w = mVideoDeviceSrcMetric->getOutResolutionWidth();
    h = mVideoDeviceSrcMetric->getOutResolutionHeight();
  } else if (mVideoSrcMetric) {
    w = mVideoSrcMetric->getOutResolutionWidth();
    h = mVideoSrcMetric->getOutResolutionHeight();
  } else {
    return "(? x ?)";
  }
  return resolution(w, h);
}

// Taken at the input of the encoding queue, so it shows the size after encoding and any scaling
// before it.
std::string cCaptureAndStreamingPipeline::getVideoResolutionOut() {
  return resolution(mVideoEncodingQueue.getInVideoResolutionWidth(), mVideoEncodingQueue.getInVideoResolutionHeight());
}

std::string cCaptureAndStreamingPipeline::getStatsVideoResolution() {
  // For example "(1920 x 1080)->(1280 x 720)".
  return getVideoResolutionIn() + "->" + getVideoResolutionOut();
}

std::string cCaptureAndStreamingPipeline::getStatsRateVideoIn() { return num(mVideoRate.getInFrames()); }
std::string cCaptureAndStreamingPipeline::getStatsRateVideoOut() { return num(mVideoRate.getOutFrames()); }
std::string cCaptureAndStreamingPipeline::getStatsRateVideoDropped() { return num(mVideoRate.getDroppedFrames()); }
std::string cCaptureAndStreamingPipeline::getStatsRateVideoDupplicate() {
  return num(mVideoRate.getDuplicatedFrames());
}
std::string cCaptureAndStreamingPipeline::getStatsRateAudioIn() { return num(mAudioRate.getInSamples()); }
std::string cCaptureAndStreamingPipeline::getStatsRateAudioOut() { return num(mAudioRate.getOutSamples()); }
std::string cCaptureAndStreamingPipeline::getStatsRateAudioDropped() { return num(mAudioRate.getDroppedSamples()); }
std::string cCaptureAndStreamingPipeline::getStatsStatusStatus() { return getPipelineStatusString(); }
std::string cCaptureAndStreamingPipeline::getStatsStatusAVDrift() { return yesNo(mAlerts.driftAlert); }
std::string cCaptureAndStreamingPipeline::getStatsStatusFramerateUnderrun() {
  return yesNo(mAlerts.framerateUnderrun);
}
std::string cCaptureAndStreamingPipeline::getStatsStatusVideoEncoderTooSlow() {
  return yesNo(mAlerts.videoEncoderTooSlow);
}
std::string cCaptureAndStreamingPipeline::getStatsStatusBufferOverflowing() {
  return yesNo(mAlerts.bufferOverflowing);
}
std::string cCaptureAndStreamingPipeline::getStatsStatusNetworkTooSlow() { return yesNo(mAlerts.networkTooSlow); }

// Queries the pipeline at the time of the call, unlike the per-element times below, which come
// from the last pass of updateMetrics. Gives -1 if there is no pipeline or it cannot answer.
int64_t cCaptureAndStreamingPipeline::getGstRunningTimePipeline() {
  GstElement* pipeline = mPipeline.load();
  if (!pipeline) return -1;  // nothing to ask
  gint64 position = -1;
  if (!gst_element_query_position(pipeline, GST_FORMAT_TIME, &position)) return -1;
  return position;
}

std::string cCaptureAndStreamingPipeline::getStatsRunningTimePipeline() { return timeText(getGstRunningTimePipeline()); }
std::string cCaptureAndStreamingPipeline::getStatsRunningTimeVideoCapture() { return timeText(mPositions[0]); }
std::string cCaptureAndStreamingPipeline::getStatsRunningTimeVideoEnc() { return timeText(mPositions[1]); }
std::string cCaptureAndStreamingPipeline::getStatsRunningTimeVideoEncQueueOut() { return timeText(mPositions[2]); }
std::string cCaptureAndStreamingPipeline::getStatsRunningTimeAudioCapture() { return timeText(mPositions[3]); }
std::string cCaptureAndStreamingPipeline::getStatsRunningTimeAudioEnc() { return timeText(mPositions[4]); }
std::string cCaptureAndStreamingPipeline::getStatsRunningTimeAudioEncQueueOut() { return timeText(mPositions[5]); }

std::string cCaptureAndStreamingPipeline::getStatsRunningTimeAVDrift() {
  // The same condition under which computeAlerts works out a drift; an empty text means it could
  // not be measured, which differs from a drift of zero.
  if (!(mPositions[5] > 0 && mPositions[2] > 0)) return "";
  const int64_t drift = mAlerts.drift;
  // The time formatter takes an unsigned value, so the sign is written separately and the
  // magnitude passed on. A plus means audio is ahead.
  return std::string(drift < 0 ? "-" : "+") + timeText(std::llabs(drift));
}

std::string cCaptureAndStreamingPipeline::getVideoCodec() {
  return mVideoEncodingCfg ? mVideoEncodingCfg->getVideoCodec() : std::string();
}
std::string cCaptureAndStreamingPipeline::getVideoEncoderImplementation() {
  return mVideoEncodingCfg ? mVideoEncodingCfg->getVideoEncoderImplementation() : std::string();
}
std::string cCaptureAndStreamingPipeline::getStreamingProtocol() {
  return mStreamingCfg ? mStreamingCfg->getStreamingProtocol() : std::string();
}

bool cCaptureAndStreamingPipeline::getVideoRateOutFrames(uint64_t& out) {
  // Cleared before the check, so a refused call leaves 0 and no old value.
  out = 0;
  if (!mMetricsEnabled || !mVideoEnabled) return false;
  out = mVideoRate.getOutFrames();
  return true;
}

bool cCaptureAndStreamingPipeline::getAudioRateOutSamples(uint64_t& out) {
  out = 0;
  // The counter means something only if the rate stage is part of the audio encoding, so its
  // absence is reported as false and not as a count of 0.
  if (!mMetricsEnabled || !mAudioEnabled || !mAudioEncodingCfg || !mAudioEncodingCfg->isAudioRateEnabled())
    return false;
  out = mAudioRate.getOutSamples();
  return true;
}

// Uses the drift stored by the last updateMetrics, so the answer does not change between passes.
bool cCaptureAndStreamingPipeline::isAudioVideoOutOfSync() { return std::llabs(mAlerts.drift) > kDriftLimitNs; }

// Compares the identity's current rate and not the stored alert. The slack of 3 repeats the one in
// computeAlerts, and the two must be changed together.
bool cCaptureAndStreamingPipeline::isVideoFramerateUnderun() {
  return mVideoEncodingCfg && mMetricsEnabled &&
         (mVideoEncodingCfg->getVideoFramerateDecimal() - 3.0) > mVideoEncodingIdentity.getBuffersBySecondLastPeriod();
}

void cCaptureAndStreamingPipeline::showMetricInConsole(bool show) { mShowMetricInConsole = show; }
void cCaptureAndStreamingPipeline::enableJsonMetricFormat(bool json) { mJsonMetricFormat = json; }
void cCaptureAndStreamingPipeline::setStatsConfig(cStatsConfiguration config) { mStatsConfig = config; }

void cCaptureAndStreamingPipeline::updateStats() {
  if (mJsonMetricFormat) {
    formatJsonStats();
  } else {
    formatLegacyStats();
  }
}

// Returns a copy, so the loop can replace the text while a caller is still using the old one.
std::string cCaptureAndStreamingPipeline::getStats() {
  std::lock_guard<std::mutex> lock(mStatsMutex);
  return mStats;
}

void cCaptureAndStreamingPipeline::outputStats() {
  // The copy is taken first, so the lock is not held during the console write. Writing by length
  // also means that percent signs in the text have no special meaning.
  const std::string text = getStats();
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void cCaptureAndStreamingPipeline::formatJsonStats() {
  // On an early return the previous text stays in place, so getStats goes on returning the last
  // statistics made.
  if (!mMetricsEnabled || !mStatsConfig.anyEnabled() || mStreamingStatus.load() == 0) return;
  using nlohmann::json;
  // Rounds to float precision and widens again, which shows in the output: 29.97 is written as
  // 29.969999313354492.
  auto f = [](double v) { return static_cast<double>(static_cast<float>(v)); };
  json stats;
  stats["time"] = TimeToIsoString(static_cast<long>(std::time(nullptr)));
  stats["pipeline"]["status"] = getPipelineStatusString();
  stats["pipeline"]["runningTime"] = seconds(getGstRunningTimePipeline());
  stats["alerts"]["videoEncoderIsTooSlow"] = yesNo(mAlerts.videoEncoderTooSlow);
  stats["alerts"]["framerateUnderrun"] = yesNo(mAlerts.framerateUnderrun);
  stats["alerts"]["audioVideoOutOfSync"] = yesNo(mAlerts.driftAlert);
  stats["alerts"]["networkIsTooSlow"] = yesNo(mAlerts.networkTooSlow);
  const bool videoRate = mVideoEncodingCfg && mVideoEncodingCfg->isVideoRateEnabled();
  if (mVideoEnabled) {
    json& v = stats["video"];
    v["captureTime"] = seconds(mPositions[0]);
    v["encodingTime"] = seconds(mPositions[1]);
    v["outputQueueTime"] = seconds(mPositions[2]);
    // Stays 0 for a source that is not a device when the rate stage is off.
    double capture = 0;
    if (mVideoDeviceSrcMetric) {
      capture = mVideoDeviceSrcMetric->getFps();
    } else if (videoRate) {
      capture = mVideoCaptureIdentity.getBuffersBySecondLastPeriod();
    }
    v["captureFramerate"] = f(capture);
    v["encodingFramerate"] = f(mVideoEncodingIdentity.getBuffersBySecondLastPeriod());
    // The key names follow the consumer: the capture queue feeds the encoder and appears as
    // "encoderQueue", and the encoding queue feeds the output and appears as "streamerQueue".
    v["encoderQueueBufferLevel"] = mVideoCaptureQueue.getCurrentBufferLevel();
    v["encoderQueueBufferMax"] = mVideoCaptureQueue.getMaxQueueBuffer();
    v["encoderQueueTimeLevel"] = mVideoCaptureQueue.getCurrentTimeLevel();
    v["encoderQueueTimeMax"] = mVideoCaptureQueue.getMaxQueueTimeMs();
    v["streamerQueueBufferLevel"] = mVideoEncodingQueue.getCurrentBufferLevel();
    v["streamerQueueBufferMax"] = mVideoEncodingQueue.getMaxQueueBuffer();
    v["streamerQueueTimeLevel"] = mVideoEncodingQueue.getCurrentTimeLevel();
    v["streamerQueueTimeMax"] = mVideoEncodingQueue.getMaxQueueTimeMs();
    if (videoRate) {
      v["nbCapturedFrames"] = mVideoRate.getInFrames();
      v["nbDuplicatedFrames"] = mVideoRate.getDuplicatedFrames();
      v["nbDroppedFrames"] = mVideoRate.getDroppedFrames();
      // The rate stage's output is what goes on to the encoder, hence the key speaks of input
      // frames.
      v["nbInputFrames"] = mVideoRate.getOutFrames();
    }
  }
  if (mAudioEnabled) {
    json& a = stats["audio"];
    a["captureTime"] = seconds(mPositions[3]);
    a["encodingTime"] = seconds(mPositions[4]);
    a["outputQueueTime"] = seconds(mPositions[5]);
    a["encoderQueueBufferLevel"] = mAudioCaptureQueue.getCurrentBufferLevel();
    a["encoderQueueBufferMax"] = mAudioCaptureQueue.getMaxQueueBuffer();
    a["encoderQueueTimeLevel"] = mAudioCaptureQueue.getCurrentTimeLevel();
    a["encoderQueueTimeMax"] = mAudioCaptureQueue.getMaxQueueTimeMs();
    a["streamerQueueBufferLevel"] = mAudioEncodingQueue.getCurrentBufferLevel();
    a["streamerQueueBufferMax"] = mAudioEncodingQueue.getMaxQueueBuffer();
    a["streamerQueueTimeLevel"] = mAudioEncodingQueue.getCurrentTimeLevel();
    a["streamerQueueTimeMax"] = mAudioEncodingQueue.getMaxQueueTimeMs();
    if (mAudioEncodingCfg && mAudioEncodingCfg->isAudioRateEnabled()) {
      a["nbCapturedSamples"] = mAudioRate.getInSamples();
      a["nbDroppedSamples"] = mAudioRate.getDroppedSamples();
      a["nbSamples"] = mAudioRate.getOutSamples();
    }
  }
  if (mStatsConfig.isEnableStreamingStatsEnabled() && mStreamingMetric) {
    json& st = stats["stream"];
    st["outputBitrateKbps"] = mStreamingMetric->getBitrateKbps();
    // Kilobytes of 1000 bytes, cut to whole numbers: 1999 bytes give 1. The 32-bit value reaches
    // up to about 2.1 terabytes.
    st["totalkBytesOut"] = static_cast<int32_t>(mStreamingMetric->getTotalBytesSent() / 1000);
    // Only the size of the drift is given here, not which medium is ahead; the text form has the
    // sign.
    if (mVideoEnabled && mAudioEnabled) st["audioVideoDrift"] = seconds(std::llabs(mAlerts.drift));
  }
  json root;
  root["stats"] = std::move(stats);
  // The text is made before the lock is taken, so a thread in getStats waits only for the move.
  std::string text = root.dump();
  std::lock_guard<std::mutex> lock(mStatsMutex);
  mStats = std::move(text);
}

void cCaptureAndStreamingPipeline::formatLegacyStats() {
  // Unlike the JSON form, this one is also written while the streaming status is 0.
  if (!mMetricsEnabled || !mStatsConfig.anyEnabled()) return;
  std::string t = "\t=================================== Statistics ===================================\n";
  if (mStatsConfig.isOverviewStatusStatsEnabled()) {
    t += "\tStatus:\t\t        pipeline       [" + getPipelineStatusString() + "], streaming [" +
         getStreamingStatusString() + "], AV Drift [" + yesNo(mAlerts.driftAlert) + "], framerate underrun [" +
         yesNo(mAlerts.framerateUnderrun) + "], video encoder too slow [" + yesNo(mAlerts.videoEncoderTooSlow) +
         "]\n";
  }
  if (mStatsConfig.isRunningTimeStatsEnabled()) {
    t += "\trunning time:\t\tpipeline       [" + timeText(getGstRunningTimePipeline()) + "]";
    if (mVideoEnabled)
      t += "\n\t\t\t\tvideo: capture [" + timeText(mPositions[0]) + "], encoding [" + timeText(mPositions[1]) +
           "], output queue [" + timeText(mPositions[2]) + "]";
    if (mAudioEnabled)
      t += "\n\t\t\t\taudio: capture [" + timeText(mPositions[3]) + "], encoding [" + timeText(mPositions[4]) +
           "], output queue [" + timeText(mPositions[5]) + "]";
    // Left out unless both queue outputs have a position above zero, since the stored drift would
    // otherwise say nothing. The "A" before the sign reads as audio relative to video.
    if (mVideoEnabled && mAudioEnabled && mPositions[5] > 0 && mPositions[2] > 0) {
      const std::string drift = std::string(mAlerts.drift < 0 ? "-" : "+") + timeText(std::llabs(mAlerts.drift));
      t += "\n\t\t\t\tA/V Drift:     [A" + drift + "]";
      // Formatting has a side effect here: the out-of-sync trace is written only when this text
      // form is in use with its running-time section enabled.
      if (mAlerts.driftAlert) trace("Audio and Video streams are out of sync. current drift = " + drift);
    }
    t += "\n";
  }
  t += exportMetricsAsString();
  std::lock_guard<std::mutex> lock(mStatsMutex);
  mStats = std::move(t);
}

// Builds the part of the text that depends on the metrics. Each section has its own switch in the
// statistics configuration, except for the encoding rate, which is written whenever video is
// enabled.
std::string cCaptureAndStreamingPipeline::exportMetricsAsString() {
  std::string t;
  const bool videoRate = mVideoEncodingCfg && mVideoEncodingCfg->isVideoRateEnabled();
  if (mVideoEnabled && mStatsConfig.isVideoCaptureStatsEnabled()) {
    // At most one of these lines is written; for another kind of source with the rate stage off
    // there is none.
    if (mVideoDeviceSrcMetric) {
      t += "\tVideo capture:\t\tfps [" + num(mVideoDeviceSrcMetric->getFps()) + "]\n";
    } else if (mVideoAppSrcMetric) {
      t += "\tVideo capture:\t\tnum-buffers [" + num(mVideoAppSrcMetric->getNbBuffers()) + "], nb-bytes [" +
           num(mVideoAppSrcMetric->getNbBytes()) + "]\n";
    } else if (videoRate) {
      t += "\tVideo capture:\t\tfps: [" + num(mVideoCaptureIdentity.getBuffersBySecondLastPeriod()) + "]\n";
    }
  }
  if (mAudioEnabled && mStatsConfig.isAudioCaptureStatsEnabled() && mAudioAppSrcMetric) {
    t += "\tAudio capture:\t\tnum-buffers [" + num(mAudioAppSrcMetric->getNbBuffers()) + "], nb-bytes [" +
         num(mAudioAppSrcMetric->getNbBytes()) + "]\n";
  }
  if (mVideoEnabled)
    t += "\tVideo encoding:\t\tfps: [" + num(mVideoEncodingIdentity.getBuffersBySecondLastPeriod()) + "]\n";
  auto queue = [](const cMetricQueue& q) {
    return "[" + num(q.getCurrentBufferLevel()) + "/" + num(q.getMaxQueueBuffer()) + "] buffers";
  };
  if (mStatsConfig.isQueueStatsEnabled()) {
    t += "\tQueues:\t\t\t";
    if (mVideoEnabled)
      t += "video-capture-out " + queue(mVideoCaptureQueue) + ", video-encoding-out " + queue(mVideoEncodingQueue);
    if (mAudioEnabled)
      t += "\n\t\t\t\taudio-capture-out " + queue(mAudioCaptureQueue) + ", audio-encoding-out " +
           queue(mAudioEncodingQueue);
    t += "\n";
  }
  if (mStatsConfig.isRateStatsEnabled()) {
    // The label and the line break are written in any case, so the section shows as an empty
    // "Rate:" line when neither medium has a rate stage.
    t += "\tRate:";
    if (mVideoEnabled && videoRate)
      t += " \t\t\tvideo: In: [" + num(mVideoRate.getInFrames()) + "], out [" + num(mVideoRate.getOutFrames()) +
           "], dropped = [" + num(mVideoRate.getDroppedFrames()) + "], duplicated = [" +
           num(mVideoRate.getDuplicatedFrames()) + "]";
    if (mAudioEnabled && mAudioEncodingCfg->isAudioRateEnabled())
      t += "\n\t\t\t\taudio: In [" + num(mAudioRate.getInSamples()) + "], out [" + num(mAudioRate.getOutSamples()) +
           "], dropped = [" + num(mAudioRate.getDroppedSamples()) + "]";
    t += "\n";
  }
  if (mStatsConfig.isEnableStreamingStatsEnabled() && mStreamingMetric) {
    t += "\tStreaming:\t\ttotal-kBytes-out [" + num(mStreamingMetric->getTotalBytesSent() / 1000) + "], bitrate [" +
         num(mStreamingMetric->getBitrateKbps()) + "] kbps\n";
    // These figures exist only in the SRT metric, so for RTMP and RTSP the cast gives null and the
    // section ends with the bitrate.
    if (auto srt = std::dynamic_pointer_cast<cMetricStreamingSrt>(mStreamingMetric)) {
      t += "\tSRT:\t\t\tRTT: [" + num(srt->mRttMs) + "] ms, negotiated-latency [" + num(srt->mNegotiatedLatencyMs) +
           "] ms, estimated-bandwidth [" + num(srt->mBandwidthMbps) + "] mbps, sending-bitrate [" +
           num(srt->mSendRateMbps) + "] mbps\n";
      // Each counter is shown as total and increment, for example "sent [1200 (+40)]".
      t += "\t\t\t\tpackets: sent [" + num(srt->mPacketsSent) + " (+" + num(srt->mPacketsSentIncrement) +
           ")], dropped [" + num(srt->mPacketsDropped) + " (+" + num(srt->mPacketsDroppedIncrement) + ")], lost [" +
           num(srt->mPacketsLost) + " (+" + num(srt->mPacketsLostIncrement) + ")], resent [" +
           num(srt->mPacketsRetransmitted) + " (+" + num(srt->mPacketsRetransmittedIncrement) + ")]\n";
    }
  }
  return t;
}

// Only for pipeline status 1 does the value from the last pass count. Otherwise it is derived
// afresh, since no pass may have run since the change: a 2 stored before a stop turns into 0, and
// any pipeline status but 0 and 1 gives 3.
int32_t cCaptureAndStreamingPipeline::getStreamingStatus() {
  const int32_t status = getPipelineStatus();
  if (status == 1) return mStreamingStatus.load();
  mStreamingStatus.store(status == 0 ? 0 : 3);
  return mStreamingStatus.load();
}

sStreamingAlerts cCaptureAndStreamingPipeline::lastAlerts() const { return mAlerts; }

// False comes with two values: 0 when metrics are off, and -1 when they are on but there is no
// streaming metric or the pipeline is not playing. Only a true result carries a bitrate.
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

// Reads the queue metric directly, so it can be asked without waiting for the alerts to be
// computed; the rule is the one in computeAlerts.
bool cCaptureAndStreamingPipeline::isVideoEncoderTooSlow() { return mMetricsEnabled && full(mVideoCaptureQueue); }

bool cCaptureAndStreamingPipeline::isNetworkTooSlow() {
  // The same rule as in computeAlerts: with audio enabled, both encoding queues must be full.
  return mMetricsEnabled && full(mVideoEncodingQueue) && (!mAudioEnabled || full(mAudioEncodingQueue));
}

std::string cCaptureAndStreamingPipeline::getStatsQueuesVideoCapture() { return level(mVideoCaptureQueue); }
std::string cCaptureAndStreamingPipeline::getStatsQueuesVideoEnc() { return level(mVideoEncodingQueue); }
std::string cCaptureAndStreamingPipeline::getStatsQueuesAudioCapture() { return level(mAudioCaptureQueue); }
std::string cCaptureAndStreamingPipeline::getStatsQueuesAudioEnc() { return level(mAudioEncodingQueue); }

// An empty text means that there is no streaming metric, while "0" is a measured bitrate of zero.
std::string cCaptureAndStreamingPipeline::getStatsStreamingBitrate() {
  return mStreamingMetric ? std::to_string(mStreamingMetric->getBitrateKbps()) : std::string();
}

std::string cCaptureAndStreamingPipeline::getStatsStreamingOut() {
  // The same kilobytes of 1000 bytes and the same 32-bit range as in the JSON statistics.
  return mStreamingMetric ? std::to_string(static_cast<int32_t>(mStreamingMetric->getTotalBytesSent() / 1000))
                          : std::string();
}

}  // namespace qarn::oru
