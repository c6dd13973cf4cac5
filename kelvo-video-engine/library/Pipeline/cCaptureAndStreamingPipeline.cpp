/*
 * Measures a running capture and streaming pipeline and reports on it. build() ties metric objects
 * to the pipeline's named elements; each innerLoop() pass then updates them, copies their values
 * into a snapshot, adds stream positions and alerts, and publishes it. Published snapshots are
 * constant, so getters and formatters work on one without holding a lock and see figures of a
 * single tick. mStatsMutex guards the snapshot pointer and the formatted text; it is not
 * recursive, so no snapshot may be fetched while it is held. The streaming status is kept beside
 * the snapshot in an atomic of its own.
 */
#include "cCaptureAndStreamingPipeline.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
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
// 200 ms. The comparison is strict, so a drift of exactly this size raises no alert.
constexpr int64_t kDriftLimitNs = 200000000;

// Numbers as a default output stream writes them, whatever the process locale.
template <typename T>
std::string num(T value) {
  // The stream's default precision is six significant digits: the double 29.97002997 comes out as
  // 29.97. The classic locale keeps the point as decimal sign and adds no grouping.
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << value;
  return out.str();
}

std::string yesNo(bool value) { return value ? "yes" : "no"; }

std::string timeText(int64_t ns) { return utils::GstTimeToString(static_cast<unsigned long long>(ns)); }

double seconds(int64_t ns) { return static_cast<double>(utils::GstTimeToSeconds(static_cast<unsigned long long>(ns))); }

// One unknown side makes the whole size unknown: 1280 and 720 give "(1280 x 720)", while 0 and
// 1080 give "(? x ?)".
std::string resolution(int64_t w, int64_t h) {
  if (w <= 0 || h <= 0) return "(? x ?)";
  return "(" + std::to_string(w) + " x " + std::to_string(h) + ")";
}
}  // namespace

cCaptureAndStreamingPipeline::cCaptureAndStreamingPipeline() = default;

// The loop has to end in this body. Once the body is left, the members go first and the base
// destructor runs after them, so ending the loop there would come too late for a pass that reads
// the metrics.
cCaptureAndStreamingPipeline::~cCaptureAndStreamingPipeline() {
  // No control loop may read the metrics while they are destroyed.
  endControlLoop();
}

// build() binds the metrics only while this is set, so it has to be on before build() for the
// counters to have elements to read.
void cCaptureAndStreamingPipeline::enableMetrics(bool enable) { mMetricsEnabled = enable; }
bool cCaptureAndStreamingPipeline::isMetricsEnabled() const { return mMetricsEnabled; }

// Turns metrics on for a configuration that is not for snapshots, but never off: a snapshot
// configuration added later leaves the flag as it was. The member is tested and not the argument,
// so what counts is what the base has stored.
bool cCaptureAndStreamingPipeline::addStreamingCfg(std::shared_ptr<cStreamingCfg> streaming) {
  cCaptureAndStreamingPipelineBase::addStreamingCfg(streaming);
  if (mStreamingCfg && !mStreamingCfg->isSnapshotStreaming()) enableMetrics(true);
  return true;
}

bool cCaptureAndStreamingPipeline::build() {
  // initializeStreaming() makes no metric for some protocols and leaves the pointer alone then.
  // Without this reset, the figures of the protocol used before would stay on show after a
  // rebuild.
  if (mMetricsEnabled && mStreamingMetric) mStreamingMetric.reset();
  const bool built = cCaptureAndStreamingPipelineBase::build();
  // Comes after the base build, because bind() looks the elements up by name in the finished
  // pipeline.
  if (built && mMetricsEnabled) {
    initializeVideo();
    initializeAudio();
    initializeStreaming();
  }
  // The getters see the new metrics at once; positions and alerts stay those of the last tick.
  sStreamingStatsSnapshot figures = collectFigures();
  const auto last = statsSnapshot();
  // collectFigures() fills neither positions nor alerts. Without this copy a rebuild would publish
  // their defaults, and readers would see the last tick's values vanish.
  std::copy(std::begin(last->positions), std::end(last->positions), figures.positions);
  figures.alerts = last->alerts;
  publish(std::move(figures));
  return built;
}

// Gives the metric its element, looked up by the name in the configuration. If there is no
// pipeline, if it is not a bin, or if no element has that name, the metric gets null. The
// reference returned by gst_bin_get_by_name is passed on to the metric and not released here.
void cCaptureAndStreamingPipeline::bind(cMetric& metric, cMetricConfig* config) {
  const std::string name = config ? config->getGstElementName() : std::string();
  metric.setName(name);
  GstElement* pipeline = mPipeline.load();
  metric.setGstElement(pipeline && GST_IS_BIN(pipeline) ? gst_bin_get_by_name(GST_BIN(pipeline), name.c_str())
                                                        : nullptr);
}

// Makes one source metric out of three kinds, after clearing all of them: collectFigures() tells
// the kind of source by which pointer is set, so one left from an earlier build would misreport
// the new source. Video being enabled has to imply both a capture source and an encoding
// configuration, as they are used unchecked.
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
  // The casts go by dynamic type, so a class derived from the device or app source takes the same
  // branch as its base. Anything else gets the general source metric.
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

// Only an app source has a capture metric of its own on the audio side. For another source the
// pointer stays null, and the audio capture text is then empty.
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

// Chooses the metric class by the type that the configuration names. Neither a missing
// configuration nor a type without a metric is a failure: the result is true, and the streaming
// figures are simply marked as not present.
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
      // These two protocols pass in silence. For another one the trace explains, once per build,
      // why no bitrate will be shown.
      if (protocol != "fake" && protocol != "autoaudiosink")
        trace("No streaming metric available for streaming protocol [" + protocol + "]");
      break;
    }
  }
  return true;
}

// Runs in each pass while metrics are on. At most one of the three source pointers is set, and the
// video rate counters are read only while the configuration has the rate on.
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

// Returns -1 for every way of not knowing: no pipeline, not a bin, no element of that name, or a
// query that fails. The element's reference is released before returning, which matters as this is
// called up to six times a tick.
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

// Works on its argument alone and touches no member, so the tick and the four predicates can share
// one set of formulas without changing what was published.
sStreamingAlerts cCaptureAndStreamingPipeline::computeAlerts(const sStreamingAlertFigures& f) {
  sStreamingAlerts a;
  if (f.videoEnabled && f.audioEnabled) {
    // Both positions have to be above zero, because -1 means unknown and would give a false drift.
    // Audio at 5.0 s and video at 4.7 s give +300 ms, audio ahead, and an alert; audio at 5.0 s
    // and video at 5.1 s give -100 ms and none.
    if (f.audioEncodingQueuePosition > 0 && f.videoEncodingQueuePosition > 0)
      a.drift = f.audioEncodingQueuePosition - f.videoEncodingQueuePosition;
    a.driftAlert = std::llabs(a.drift) > kDriftLimitNs;
  }
  // Allows 3 frames a second below the target. With a target of 30, an encoded rate of 26.5 raises
  // the alert and 27 does not.
  a.framerateUnderrun = f.haveVideoEncoding && f.metricsEnabled && (f.targetFramerate - 3.0) > f.encodedFramesPerSecond;
  // The capture queue feeds the encoder, so it fills up when the encoder takes frames more slowly
  // than they arrive.
  a.videoEncoderTooSlow = f.metricsEnabled && f.videoCaptureQueueFull;
  // The encoding queues feed the output. With audio on, both have to be full, since a slow network
  // holds up both streams; a full video queue alone still counts as overflowing below.
  a.networkTooSlow = f.metricsEnabled && f.videoEncodingQueueFull && (!f.audioEnabled || f.audioEncodingQueueFull);
  // Does not depend on metricsEnabled, unlike the three alerts above it.
  a.bufferOverflowing = f.videoCaptureQueueFull || f.videoEncodingQueueFull;
  // The pipeline's own state comes before the alerts. Status 0 gives 0 and status 2 gives 3, even
  // with a full queue; in other states the alerts decide between 2 for bad conditions and 1 for
  // good ones.
  if (f.pipelineStatus == 0) {
    a.streamingStatus = 0;
  } else if (f.pipelineStatus == 2) {
    a.streamingStatus = 3;
  } else {
    a.streamingStatus = a.any() ? 2 : 1;
  }
  return a;
}

namespace {
// Copies the values out, so that a snapshot stays as it was taken while the metric goes on being
// updated.
sQueueFigures queueFigures(const cMetricQueue& q) {
  sQueueFigures f;
  f.bufferLevel = q.getCurrentBufferLevel();
  f.timeLevel = q.getCurrentTimeLevel();
  f.maxBuffers = q.getMaxQueueBuffer();
  f.maxTimeMs = q.getMaxQueueTimeMs();
  f.inWidth = q.getInVideoResolutionWidth();
  f.inHeight = q.getInVideoResolutionHeight();
  return f;
}
}  // namespace

// Copies what the metrics hold at this moment and leaves positions and alerts to the caller. Each
// optional metric is tested for null, so this also works when nothing was bound.
sStreamingStatsSnapshot cCaptureAndStreamingPipeline::collectFigures() {
  sStreamingStatsSnapshot s;
  s.videoCaptureQueue = queueFigures(mVideoCaptureQueue);
  s.videoEncodingQueue = queueFigures(mVideoEncodingQueue);
  s.audioCaptureQueue = queueFigures(mAudioCaptureQueue);
  s.audioEncodingQueue = queueFigures(mAudioEncodingQueue);

  s.videoCaptureIdentityFps = mVideoCaptureIdentity.getBuffersBySecondLastPeriod();
  s.videoEncodingFps = mVideoEncodingIdentity.getBuffersBySecondLastPeriod();
  const bool videoRate = mVideoEncodingCfg && mVideoEncodingCfg->isVideoRateEnabled();
  // The order decides which figure stands for the capture. A device reports its own rate and an
  // app source its queue; for a plain source the identity's rate is taken with the video rate on,
  // and the source's own rate otherwise.
  if (mVideoDeviceSrcMetric) {
    s.videoCapture = eVideoCaptureFigure::deviceFps;
    s.videoCaptureFps = mVideoDeviceSrcMetric->getFps();
  } else if (mVideoAppSrcMetric) {
    s.videoCapture = eVideoCaptureFigure::appSrcQueue;
    s.videoCaptureBuffers = mVideoAppSrcMetric->getNbBuffers();
    s.videoCaptureBytes = mVideoAppSrcMetric->getNbBytes();
  } else if (videoRate) {
    s.videoCapture = eVideoCaptureFigure::identityFps;
    s.videoCaptureFps = s.videoCaptureIdentityFps;
  } else if (mVideoSrcMetric) {
    s.videoCapture = eVideoCaptureFigure::sourceFps;
    s.videoCaptureFps = mVideoSrcMetric->getFps();
  }

  // The picture size coming in: an app source's configured size, else what the source's
  // caps say.
  if (mVideoAppSrcMetric) {
    // The size comes from the configuration, so it is known before a buffer has gone through.
    if (auto app = std::dynamic_pointer_cast<cCaptureVideoAppSrc>(mVideoCaptureSrc)) {
      s.videoInWidth = app->getVideoWidth();
      s.videoInHeight = app->getVideoHeight();
    }
    if ((s.videoInWidth == 0 || s.videoInHeight == 0) && mVideoSrcMetric) {
      s.videoInWidth = mVideoSrcMetric->getOutResolutionWidth();
      s.videoInHeight = mVideoSrcMetric->getOutResolutionHeight();
    }
  } else if (const cMetricVideoSrc* source =
                 mVideoDeviceSrcMetric ? mVideoDeviceSrcMetric.get() : mVideoSrcMetric.get()) {
    s.videoInWidth = source->getOutResolutionWidth();
    s.videoInHeight = source->getOutResolutionHeight();
  }

  if (mAudioAppSrcMetric) {
    s.audioAppSrc = true;
    s.audioCaptureBuffers = mAudioAppSrcMetric->getNbBuffers();
    s.audioCaptureBytes = mAudioAppSrcMetric->getNbBytes();
  }
  // Copied even when the rate elements are off. The JSON and console texts leave these counters
  // out in that case; the single getters do not check.
  s.videoRateInFrames = mVideoRate.getInFrames();
  s.videoRateOutFrames = mVideoRate.getOutFrames();
  s.videoRateDroppedFrames = mVideoRate.getDroppedFrames();
  s.videoRateDuplicatedFrames = mVideoRate.getDuplicatedFrames();
  s.audioRateInSamples = mAudioRate.getInSamples();
  s.audioRateOutSamples = mAudioRate.getOutSamples();
  s.audioRateDroppedSamples = mAudioRate.getDroppedSamples();

  // The present flag lets readers tell "no streaming metric" from a measured zero.
  if (mStreamingMetric) {
    sStreamingFigures& st = s.streaming;
    st.present = true;
    st.bitrateKbps = mStreamingMetric->getBitrateKbps();
    st.totalBytesSent = mStreamingMetric->getTotalBytesSent();
    // Figures that only SRT provides. The srt flag marks them as filled, and the console text
    // prints its two SRT lines on it.
    if (auto srt = std::dynamic_pointer_cast<cMetricStreamingSrt>(mStreamingMetric)) {
      st.srt = true;
      st.rttMs = srt->mRttMs;
      st.negotiatedLatencyMs = srt->mNegotiatedLatencyMs;
      st.bandwidthMbps = srt->mBandwidthMbps;
      st.sendRateMbps = srt->mSendRateMbps;
      st.packetsSent = srt->mPacketsSent;
      st.packetsSentIncrement = srt->mPacketsSentIncrement;
      st.packetsDropped = srt->mPacketsDropped;
      st.packetsDroppedIncrement = srt->mPacketsDroppedIncrement;
      st.packetsLost = srt->mPacketsLost;
      st.packetsLostIncrement = srt->mPacketsLostIncrement;
      st.packetsRetransmitted = srt->mPacketsRetransmitted;
      st.packetsRetransmittedIncrement = srt->mPacketsRetransmittedIncrement;
    }
  }
  return s;
}

// Joins the measures of a snapshot with the settings and the pipeline status as they are now. The
// same snapshot can thus give other alerts later, for example after metrics have been turned off.
sStreamingAlertFigures cCaptureAndStreamingPipeline::alertFigures(const sStreamingStatsSnapshot& s) {
  sStreamingAlertFigures f;
  f.metricsEnabled = mMetricsEnabled;
  f.videoEnabled = mVideoEnabled;
  f.audioEnabled = mAudioEnabled;
  f.haveVideoEncoding = mVideoEncodingCfg != nullptr;
  f.targetFramerate = mVideoEncodingCfg ? mVideoEncodingCfg->getVideoFramerateDecimal() : 0;
  f.encodedFramesPerSecond = s.videoEncodingFps;
  f.videoCaptureQueueFull = s.videoCaptureQueue.full();
  f.videoEncodingQueueFull = s.videoEncodingQueue.full();
  f.audioEncodingQueueFull = s.audioEncodingQueue.full();
  // Index 5 is the audio and index 2 the video position at the output of the encoding queue, as
  // filled in updateMetrics(). Drift is therefore measured just before the streams leave for the
  // output.
  f.audioEncodingQueuePosition = s.positions[5];
  f.videoEncodingQueuePosition = s.positions[2];
  f.pipelineStatus = getPipelineStatus();
  return f;
}

// The snapshot is allocated and filled before the lock is taken, so the lock covers only the
// change of pointer. A reader that still holds the former snapshot keeps it alive by its own
// reference.
void cCaptureAndStreamingPipeline::publish(sStreamingStatsSnapshot snapshot) {
  auto published = std::make_shared<const sStreamingStatsSnapshot>(std::move(snapshot));
  std::lock_guard<std::mutex> lock(mStatsMutex);
  mSnapshot = std::move(published);
}

// The callers here dereference the result unchecked, so mSnapshot has to hold a snapshot from
// construction on; publish() never stores null.
std::shared_ptr<const sStreamingStatsSnapshot> cCaptureAndStreamingPipeline::statsSnapshot() const {
  std::lock_guard<std::mutex> lock(mStatsMutex);
  return mSnapshot;
}

// One tick. The order matters: the metrics are updated, then copied, then the positions are added,
// then the alerts are worked out from all of it, and only the complete snapshot is published.
void cCaptureAndStreamingPipeline::updateMetrics() {
  if (mMetricsEnabled) {
    updateMetricsVideo();
    updateMetricsAudio();
    updateMetricsStreaming();
  }
  // Done with metrics off as well. The counters then stand still, but positions, drift and
  // streaming status stay current.
  sStreamingStatsSnapshot s = collectFigures();
  // Positions 0 to 2 are video and 3 to 5 audio, each in the order capture, encoding, output of
  // the encoding queue. The getters and formatters use these numbers directly, so a change of
  // order has to be made there too.
  if (mVideoEnabled) {
    s.positions[0] = queryPosition("video-capture-element");
    s.positions[1] = queryPosition("video-encoding-element");
    s.positions[2] = queryPosition("video-encoding-queue-out");
  }
  if (mAudioEnabled) {
    s.positions[3] = queryPosition("audio-capture-element");
    s.positions[4] = queryPosition("audio-encoding-element");
    s.positions[5] = queryPosition("audio-encoding-queue-out");
  }
  s.alerts = computeAlerts(alertFigures(s));
  // Taken out before the snapshot is moved away, as s must not be read after that.
  const sStreamingAlerts alerts = s.alerts;
  publish(std::move(s));
  mStreamingStatus.store(alerts.streamingStatus);
  // Status 2 is a running pipeline with at least one alert. The trace is written on every such
  // tick, not just on the first. A full capture queue with metrics on contributes two parts,
  // "Video encoder too slow, " and "Buffer queue overflowing, ".
  if (alerts.streamingStatus == 2) {
    std::string text = "Bad streaming conditions: ";
    if (alerts.driftAlert) text += "Audio Video drift, ";
    if (alerts.framerateUnderrun) text += "Capture framerate under target framerate, ";
    if (alerts.videoEncoderTooSlow) text += "Video encoder too slow, ";
    if (alerts.networkTooSlow) text += "network too slow, ";
    if (alerts.bufferOverflowing) text += "Buffer queue overflowing, ";
    trace(text + "Please check network state or try different config");
  }
}

// One pass of the control loop. The update comes before the sample handler and the console text,
// which both report what it has just measured. With the console off no text is made here, so
// getStats() keeps the text of the last updateStats().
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

// Keeps one handler: a second call replaces the first, and an empty function turns the reports
// off. It runs inside the control loop's pass, so a slow handler delays the next tick. The member
// is not locked, so set it before the loop runs.
void cCaptureAndStreamingPipeline::addSampleStatsHandle(std::function<void(cCaptureAndStreamingSampleStats)> handler) {
  mSampleStatsHandler = std::move(handler);
}

// Reads the metrics themselves and not the snapshot. That fits its place in innerLoop(), right
// after the update and in the same thread.
void cCaptureAndStreamingPipeline::updateSampleStats() {
  if (!mMetricsEnabled || !mSampleStatsHandler) return;
  cCaptureAndStreamingSampleStats stats;
  // An elapsed time of 12 s with 1 s since the previous update gives the period from 11 s to 12 s.
  // The lower bound of 0 keeps the start from turning negative when the measured interval is the
  // longer of the two.
  const double end = mVideoCaptureIdentity.getElapsedTimeSinceStartChrono();
  // The period is the one the capture identity's rates were measured over.
  const double start = std::max(0.0, end - mVideoCaptureIdentity.getElapsedTimeSincePreviousUpdate());
  stats.setSamplePeriod(std::chrono::duration<double>(start), std::chrono::duration<double>(end));
  stats.setVideoCaptureFps(mVideoCaptureIdentity.getBuffersBySecondLastPeriod());
  stats.setVideoEncodingFps(mVideoEncodingIdentity.getBuffersBySecondLastPeriod());
  // Bytes a second into kilobits a second: 250000 bytes give 2000 kbps.
  stats.setVideoEncodingBitrateKbps(mVideoEncodingIdentity.getBytesBySecondLastPeriod() * 8 / 1000);
  // Left unset without a streaming metric.
  if (mStreamingMetric) stats.setStreamingBitrateKbps(static_cast<double>(mStreamingMetric->getBitrateKbps()));
  mSampleStatsHandler(stats);
}

// Each getter without figures formats those of the last tick.
std::string cCaptureAndStreamingPipeline::getStatsVideoCapture() { return getStatsVideoCapture(*statsSnapshot()); }
// An app source has no rate of its own, so its queue content is reported; the other kinds give a
// rate. Before a source metric is bound the text is empty.
std::string cCaptureAndStreamingPipeline::getStatsVideoCapture(const sStreamingStatsSnapshot& s) const {
  switch (s.videoCapture) {
    case eVideoCaptureFigure::appSrcQueue:
      return num(s.videoCaptureBuffers) + " buffers , " + num(s.videoCaptureBytes) + " bytes";
    case eVideoCaptureFigure::deviceFps:
    case eVideoCaptureFigure::identityFps:
    case eVideoCaptureFigure::sourceFps:
      return num(s.videoCaptureFps) + " fps";
    case eVideoCaptureFigure::none:
      break;
  }
  return "";
}

std::string cCaptureAndStreamingPipeline::getStatsAudioCapture() { return getStatsAudioCapture(*statsSnapshot()); }
// Empty for a source that is not an app source, since nothing is measured there.
std::string cCaptureAndStreamingPipeline::getStatsAudioCapture(const sStreamingStatsSnapshot& s) const {
  if (!s.audioAppSrc) return "";
  return num(s.audioCaptureBuffers) + " buffers, " + num(s.audioCaptureBytes) + " bytes";
}

std::string cCaptureAndStreamingPipeline::getStatsVideoEncoding() { return getStatsVideoEncoding(*statsSnapshot()); }
std::string cCaptureAndStreamingPipeline::getStatsVideoEncoding(const sStreamingStatsSnapshot& s) const {
  return num(s.videoEncodingFps) + " fps";
}

std::string cCaptureAndStreamingPipeline::getVideoResolutionIn() { return getVideoResolutionIn(*statsSnapshot()); }
std::string cCaptureAndStreamingPipeline::getVideoResolutionIn(const sStreamingStatsSnapshot& s) const {
  return resolution(s.videoInWidth, s.videoInHeight);
}

std::string cCaptureAndStreamingPipeline::getVideoResolutionOut() { return getVideoResolutionOut(*statsSnapshot()); }
// The size seen at the input of the encoding queue, which is what leaves the encoder.
std::string cCaptureAndStreamingPipeline::getVideoResolutionOut(const sStreamingStatsSnapshot& s) const {
  return resolution(s.videoEncodingQueue.inWidth, s.videoEncodingQueue.inHeight);
}

std::string cCaptureAndStreamingPipeline::getStatsVideoResolution() {
  return getStatsVideoResolution(*statsSnapshot());
}
// For example "(1920 x 1080)->(1280 x 720)" when the picture is scaled down on its way.
std::string cCaptureAndStreamingPipeline::getStatsVideoResolution(const sStreamingStatsSnapshot& s) const {
  return getVideoResolutionIn(s) + "->" + getVideoResolutionOut(s);
}

namespace {
// Current over greatest number of buffers: 12 held out of 50 gives "12/50 buffers".
std::string level(const sQueueFigures& q) {
  return std::to_string(q.bufferLevel) + "/" + std::to_string(q.maxBuffers) + " buffers";
}
}  // namespace

std::string cCaptureAndStreamingPipeline::getStatsQueuesVideoCapture() {
  return getStatsQueuesVideoCapture(*statsSnapshot());
}
std::string cCaptureAndStreamingPipeline::getStatsQueuesVideoCapture(const sStreamingStatsSnapshot& s) const {
  return level(s.videoCaptureQueue);
}
std::string cCaptureAndStreamingPipeline::getStatsQueuesVideoEnc() { return getStatsQueuesVideoEnc(*statsSnapshot()); }
std::string cCaptureAndStreamingPipeline::getStatsQueuesVideoEnc(const sStreamingStatsSnapshot& s) const {
  return level(s.videoEncodingQueue);
}
std::string cCaptureAndStreamingPipeline::getStatsQueuesAudioCapture() {
  return getStatsQueuesAudioCapture(*statsSnapshot());
}
std::string cCaptureAndStreamingPipeline::getStatsQueuesAudioCapture(const sStreamingStatsSnapshot& s) const {
  return level(s.audioCaptureQueue);
}
std::string cCaptureAndStreamingPipeline::getStatsQueuesAudioEnc() { return getStatsQueuesAudioEnc(*statsSnapshot()); }
std::string cCaptureAndStreamingPipeline::getStatsQueuesAudioEnc(const sStreamingStatsSnapshot& s) const {
  return level(s.audioEncodingQueue);
}

std::string cCaptureAndStreamingPipeline::getStatsRateVideoIn() { return getStatsRateVideoIn(*statsSnapshot()); }
std::string cCaptureAndStreamingPipeline::getStatsRateVideoIn(const sStreamingStatsSnapshot& s) const {
  return num(s.videoRateInFrames);
}
std::string cCaptureAndStreamingPipeline::getStatsRateVideoOut() { return getStatsRateVideoOut(*statsSnapshot()); }
std::string cCaptureAndStreamingPipeline::getStatsRateVideoOut(const sStreamingStatsSnapshot& s) const {
  return num(s.videoRateOutFrames);
}
std::string cCaptureAndStreamingPipeline::getStatsRateVideoDropped() {
  return getStatsRateVideoDropped(*statsSnapshot());
}
std::string cCaptureAndStreamingPipeline::getStatsRateVideoDropped(const sStreamingStatsSnapshot& s) const {
  return num(s.videoRateDroppedFrames);
}
std::string cCaptureAndStreamingPipeline::getStatsRateVideoDupplicate() {
  return getStatsRateVideoDupplicate(*statsSnapshot());
}
std::string cCaptureAndStreamingPipeline::getStatsRateVideoDupplicate(const sStreamingStatsSnapshot& s) const {
  return num(s.videoRateDuplicatedFrames);
}
std::string cCaptureAndStreamingPipeline::getStatsRateAudioIn() { return getStatsRateAudioIn(*statsSnapshot()); }
std::string cCaptureAndStreamingPipeline::getStatsRateAudioIn(const sStreamingStatsSnapshot& s) const {
  return num(s.audioRateInSamples);
}
std::string cCaptureAndStreamingPipeline::getStatsRateAudioOut() { return getStatsRateAudioOut(*statsSnapshot()); }
std::string cCaptureAndStreamingPipeline::getStatsRateAudioOut(const sStreamingStatsSnapshot& s) const {
  return num(s.audioRateOutSamples);
}
std::string cCaptureAndStreamingPipeline::getStatsRateAudioDropped() {
  return getStatsRateAudioDropped(*statsSnapshot());
}
std::string cCaptureAndStreamingPipeline::getStatsRateAudioDropped(const sStreamingStatsSnapshot& s) const {
  return num(s.audioRateDroppedSamples);
}

std::string cCaptureAndStreamingPipeline::getStatsStreamingOut() { return getStatsStreamingOut(*statsSnapshot()); }
// Whole kilobytes of 1000 bytes: 1234567 bytes give "1234". The text is empty without a streaming
// metric, so that no measure is not taken for a measured 0.
std::string cCaptureAndStreamingPipeline::getStatsStreamingOut(const sStreamingStatsSnapshot& s) const {
  return s.streaming.present ? std::to_string(static_cast<int32_t>(s.streaming.totalBytesSent / 1000)) : std::string();
}

std::string cCaptureAndStreamingPipeline::getStatsStreamingBitrate() {
  return getStatsStreamingBitrate(*statsSnapshot());
}
std::string cCaptureAndStreamingPipeline::getStatsStreamingBitrate(const sStreamingStatsSnapshot& s) const {
  return s.streaming.present ? std::to_string(s.streaming.bitrateKbps) : std::string();
}

// Asks for the pipeline's status now, unlike the alert texts after it, which come from the last
// tick.
std::string cCaptureAndStreamingPipeline::getStatsStatusStatus() { return getPipelineStatusString(); }
std::string cCaptureAndStreamingPipeline::getStatsStatusAVDrift() { return getStatsStatusAVDrift(*statsSnapshot()); }
std::string cCaptureAndStreamingPipeline::getStatsStatusAVDrift(const sStreamingStatsSnapshot& s) const {
  return yesNo(s.alerts.driftAlert);
}
std::string cCaptureAndStreamingPipeline::getStatsStatusFramerateUnderrun() {
  return getStatsStatusFramerateUnderrun(*statsSnapshot());
}
std::string cCaptureAndStreamingPipeline::getStatsStatusFramerateUnderrun(const sStreamingStatsSnapshot& s) const {
  return yesNo(s.alerts.framerateUnderrun);
}
std::string cCaptureAndStreamingPipeline::getStatsStatusVideoEncoderTooSlow() {
  return getStatsStatusVideoEncoderTooSlow(*statsSnapshot());
}
std::string cCaptureAndStreamingPipeline::getStatsStatusVideoEncoderTooSlow(const sStreamingStatsSnapshot& s) const {
  return yesNo(s.alerts.videoEncoderTooSlow);
}
std::string cCaptureAndStreamingPipeline::getStatsStatusBufferOverflowing() {
  return getStatsStatusBufferOverflowing(*statsSnapshot());
}
std::string cCaptureAndStreamingPipeline::getStatsStatusBufferOverflowing(const sStreamingStatsSnapshot& s) const {
  return yesNo(s.alerts.bufferOverflowing);
}
std::string cCaptureAndStreamingPipeline::getStatsStatusNetworkTooSlow() {
  return getStatsStatusNetworkTooSlow(*statsSnapshot());
}
std::string cCaptureAndStreamingPipeline::getStatsStatusNetworkTooSlow(const sStreamingStatsSnapshot& s) const {
  return yesNo(s.alerts.networkTooSlow);
}

// Queries the pipeline at the time of the call and not from the snapshot, so it can be ahead of
// the element positions of the last tick. Gives -1 without a pipeline or without an answer.
int64_t cCaptureAndStreamingPipeline::getGstRunningTimePipeline() {
  GstElement* pipeline = mPipeline.load();
  if (!pipeline) return -1;  // nothing to ask
  gint64 position = -1;
  if (!gst_element_query_position(pipeline, GST_FORMAT_TIME, &position)) return -1;
  return position;
}

std::string cCaptureAndStreamingPipeline::getStatsRunningTimePipeline() {
  return timeText(getGstRunningTimePipeline());
}
std::string cCaptureAndStreamingPipeline::getStatsRunningTimeVideoCapture() {
  return getStatsRunningTimeVideoCapture(*statsSnapshot());
}
std::string cCaptureAndStreamingPipeline::getStatsRunningTimeVideoCapture(const sStreamingStatsSnapshot& s) const {
  return timeText(s.positions[0]);
}
std::string cCaptureAndStreamingPipeline::getStatsRunningTimeVideoEnc() {
  return getStatsRunningTimeVideoEnc(*statsSnapshot());
}
std::string cCaptureAndStreamingPipeline::getStatsRunningTimeVideoEnc(const sStreamingStatsSnapshot& s) const {
  return timeText(s.positions[1]);
}
std::string cCaptureAndStreamingPipeline::getStatsRunningTimeVideoEncQueueOut() {
  return getStatsRunningTimeVideoEncQueueOut(*statsSnapshot());
}
std::string cCaptureAndStreamingPipeline::getStatsRunningTimeVideoEncQueueOut(const sStreamingStatsSnapshot& s) const {
  return timeText(s.positions[2]);
}
std::string cCaptureAndStreamingPipeline::getStatsRunningTimeAudioCapture() {
  return getStatsRunningTimeAudioCapture(*statsSnapshot());
}
std::string cCaptureAndStreamingPipeline::getStatsRunningTimeAudioCapture(const sStreamingStatsSnapshot& s) const {
  return timeText(s.positions[3]);
}
std::string cCaptureAndStreamingPipeline::getStatsRunningTimeAudioEnc() {
  return getStatsRunningTimeAudioEnc(*statsSnapshot());
}
std::string cCaptureAndStreamingPipeline::getStatsRunningTimeAudioEnc(const sStreamingStatsSnapshot& s) const {
  return timeText(s.positions[4]);
}
std::string cCaptureAndStreamingPipeline::getStatsRunningTimeAudioEncQueueOut() {
  return getStatsRunningTimeAudioEncQueueOut(*statsSnapshot());
}
std::string cCaptureAndStreamingPipeline::getStatsRunningTimeAudioEncQueueOut(const sStreamingStatsSnapshot& s) const {
  return timeText(s.positions[5]);
}

std::string cCaptureAndStreamingPipeline::getStatsRunningTimeAVDrift() {
  return getStatsRunningTimeAVDrift(*statsSnapshot());
}
// The sign is put in front by hand because timeText() takes unsigned times, so the amount is
// formatted without it. A drift of -150000000 gives "-" and the text for 150 ms; "+" means that
// audio is ahead. Empty unless both positions are above zero, the same test on them as in
// computeAlerts().
std::string cCaptureAndStreamingPipeline::getStatsRunningTimeAVDrift(const sStreamingStatsSnapshot& s) const {
  if (!(s.positions[5] > 0 && s.positions[2] > 0)) return "";
  return std::string(s.alerts.drift < 0 ? "-" : "+") + timeText(std::llabs(s.alerts.drift));
}

// Read from the configuration and not from a snapshot, so this is known before the pipeline runs;
// empty without a configuration.
std::string cCaptureAndStreamingPipeline::getVideoCodec() {
  return mVideoEncodingCfg ? mVideoEncodingCfg->getVideoCodec() : std::string();
}
std::string cCaptureAndStreamingPipeline::getVideoEncoderImplementation() {
  return mVideoEncodingCfg ? mVideoEncodingCfg->getVideoEncoderImplementation() : std::string();
}
std::string cCaptureAndStreamingPipeline::getStreamingProtocol() {
  return mStreamingCfg ? mStreamingCfg->getStreamingProtocol() : std::string();
}

// The output is cleared first, so a caller that ignores the result reads 0 and not an old value.
bool cCaptureAndStreamingPipeline::getVideoRateOutFrames(uint64_t& out) {
  out = 0;
  if (!mMetricsEnabled || !mVideoEnabled) return false;
  out = statsSnapshot()->videoRateOutFrames;
  return true;
}

// Also false without an encoding configuration or with the audio rate off, because
// updateMetricsAudio() then leaves the counters alone and their value would say nothing.
bool cCaptureAndStreamingPipeline::getAudioRateOutSamples(uint64_t& out) {
  out = 0;
  if (!mMetricsEnabled || !mAudioEnabled || !mAudioEncodingCfg || !mAudioEncodingCfg->isAudioRateEnabled())
    return false;
  out = statsSnapshot()->audioRateOutSamples;
  return true;
}

// The four predicates: the alerts' own formulas over the last tick's measures and the
// settings as they are now; the published alerts stay as they are.
bool cCaptureAndStreamingPipeline::isAudioVideoOutOfSync() {
  return computeAlerts(alertFigures(*statsSnapshot())).driftAlert;
}

// Turning metrics off makes this false at once, while lastAlerts() shows the old alert until the
// next tick.
bool cCaptureAndStreamingPipeline::isVideoFramerateUnderun() {
  return computeAlerts(alertFigures(*statsSnapshot())).framerateUnderrun;
}

bool cCaptureAndStreamingPipeline::isVideoEncoderTooSlow() {
  return computeAlerts(alertFigures(*statsSnapshot())).videoEncoderTooSlow;
}

bool cCaptureAndStreamingPipeline::isNetworkTooSlow() {
  return computeAlerts(alertFigures(*statsSnapshot())).networkTooSlow;
}

// Looked at in each innerLoop() pass, so a change takes effect at the next one.
void cCaptureAndStreamingPipeline::showMetricInConsole(bool show) { mShowMetricInConsole = show; }
void cCaptureAndStreamingPipeline::enableJsonMetricFormat(bool json) { mJsonMetricFormat = json; }
void cCaptureAndStreamingPipeline::setStatsConfig(cStatsConfiguration config) { mStatsConfig = config; }

// Both formatters store their result in mStats, so getStats() returns whichever form was made
// last.
void cCaptureAndStreamingPipeline::updateStats() {
  if (mJsonMetricFormat) {
    formatJsonStats();
  } else {
    formatLegacyStats();
  }
}

// A copy made under the lock, since the control loop may replace the text at any time.
std::string cCaptureAndStreamingPipeline::getStats() {
  std::lock_guard<std::mutex> lock(mStatsMutex);
  return mStats;
}

// The text is copied first, so a slow console does not hold the mutex that the getters need. The
// flush makes each tick visible at once when the output goes to a pipe or a file.
void cCaptureAndStreamingPipeline::outputStats() {
  const std::string text = getStats();
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void cCaptureAndStreamingPipeline::formatJsonStats() {
  // An early return leaves the former text in mStats. Streaming status 0 gives no JSON at all; the
  // console form makes no such check.
  if (!mMetricsEnabled || !mStatsConfig.anyEnabled() || mStreamingStatus.load() == 0) return;
  using nlohmann::json;
  // Goes through float and back, so the JSON shows the float's value: 29.97 is written as
  // 29.969999313354492.
  auto f = [](double v) { return static_cast<double>(static_cast<float>(v)); };
  // Builds four keys from a prefix: "encoder" gives encoderQueueBufferLevel and so on. A queue is
  // named after what it feeds, so the capture queue is "encoder" and the encoding queue
  // "streamer".
  auto queue = [](json& j, const char* prefix, const sQueueFigures& q) {
    const std::string p = prefix;
    j[p + "QueueBufferLevel"] = q.bufferLevel;
    j[p + "QueueBufferMax"] = q.maxBuffers;
    j[p + "QueueTimeLevel"] = q.timeLevel;
    j[p + "QueueTimeMax"] = q.maxTimeMs;
  };
  // One snapshot serves the whole text, so its measures belong to the same tick. The pipeline's
  // status and running time are the exception: they are read at this moment.
  const auto s = statsSnapshot();
  json stats;
  stats["time"] = TimeToIsoString(static_cast<long>(std::time(nullptr)));
  stats["pipeline"]["status"] = getPipelineStatusString();
  stats["pipeline"]["runningTime"] = seconds(getGstRunningTimePipeline());
  stats["alerts"]["videoEncoderIsTooSlow"] = yesNo(s->alerts.videoEncoderTooSlow);
  stats["alerts"]["framerateUnderrun"] = yesNo(s->alerts.framerateUnderrun);
  stats["alerts"]["audioVideoOutOfSync"] = yesNo(s->alerts.driftAlert);
  stats["alerts"]["networkIsTooSlow"] = yesNo(s->alerts.networkTooSlow);
  const bool videoRate = mVideoEncodingCfg && mVideoEncodingCfg->isVideoRateEnabled();
  if (mVideoEnabled) {
    json& v = stats["video"];
    v["captureTime"] = seconds(s->positions[0]);
    v["encodingTime"] = seconds(s->positions[1]);
    v["outputQueueTime"] = seconds(s->positions[2]);
    // A device's own rate, else the capture identity's with the video rate on.
    double capture = 0;
    if (s->videoCapture == eVideoCaptureFigure::deviceFps) {
      capture = s->videoCaptureFps;
    } else if (videoRate) {
      capture = s->videoCaptureIdentityFps;
    }
    // Stays 0 for an app source or a plain source while the video rate is off.
    v["captureFramerate"] = f(capture);
    v["encodingFramerate"] = f(s->videoEncodingFps);
    queue(v, "encoder", s->videoCaptureQueue);
    queue(v, "streamer", s->videoEncodingQueue);
    // nbCapturedFrames counts what enters the video rate and nbInputFrames what leaves it. With
    // 100 frames in, 5 dropped and 2 duplicated, nbInputFrames is 97.
    if (videoRate) {
      v["nbCapturedFrames"] = s->videoRateInFrames;
      v["nbDuplicatedFrames"] = s->videoRateDuplicatedFrames;
      v["nbDroppedFrames"] = s->videoRateDroppedFrames;
      v["nbInputFrames"] = s->videoRateOutFrames;
    }
  }
  if (mAudioEnabled) {
    json& a = stats["audio"];
    a["captureTime"] = seconds(s->positions[3]);
    a["encodingTime"] = seconds(s->positions[4]);
    a["outputQueueTime"] = seconds(s->positions[5]);
    queue(a, "encoder", s->audioCaptureQueue);
    queue(a, "streamer", s->audioEncodingQueue);
    if (mAudioEncodingCfg && mAudioEncodingCfg->isAudioRateEnabled()) {
      a["nbCapturedSamples"] = s->audioRateInSamples;
      a["nbDroppedSamples"] = s->audioRateDroppedSamples;
      a["nbSamples"] = s->audioRateOutSamples;
    }
  }
  if (mStatsConfig.isEnableStreamingStatsEnabled() && s->streaming.present) {
    json& st = stats["stream"];
    st["outputBitrateKbps"] = s->streaming.bitrateKbps;
    st["totalkBytesOut"] = static_cast<int32_t>(s->streaming.totalBytesSent / 1000);
    // The amount without its sign: audio 150 ms ahead and audio 150 ms behind both give 0.15. Left
    // out unless both media are enabled.
    if (mVideoEnabled && mAudioEnabled) st["audioVideoDrift"] = seconds(std::llabs(s->alerts.drift));
  }
  json root;
  root["stats"] = std::move(stats);
  std::string text = root.dump();
  // Taken only now that the text is complete. statsSnapshot() takes the same mutex, so a call to
  // it below this line would block for ever.
  std::lock_guard<std::mutex> lock(mStatsMutex);
  mStats = std::move(text);
}

// Puts the status and running time sections together here and leaves the rest to
// exportMetricsAsString(). Sections follow mStatsConfig; with metrics off or no section chosen,
// the former text stays.
void cCaptureAndStreamingPipeline::formatLegacyStats() {
  if (!mMetricsEnabled || !mStatsConfig.anyEnabled()) return;
  const auto s = statsSnapshot();
  const sStreamingAlerts& alerts = s->alerts;
  const int64_t* positions = s->positions;
  std::string t = "\t=================================== Statistics ===================================\n";
  if (mStatsConfig.isOverviewStatusStatsEnabled()) {
    t += "\tStatus:\t\t        pipeline       [" + getPipelineStatusString() + "], streaming [" +
         getStreamingStatusString() + "], AV Drift [" + yesNo(alerts.driftAlert) + "], framerate underrun [" +
         yesNo(alerts.framerateUnderrun) + "], video encoder too slow [" + yesNo(alerts.videoEncoderTooSlow) + "]\n";
  }
  if (mStatsConfig.isRunningTimeStatsEnabled()) {
    t += "\trunning time:\t\tpipeline       [" + timeText(getGstRunningTimePipeline()) + "]";
    if (mVideoEnabled)
      t += "\n\t\t\t\tvideo: capture [" + timeText(positions[0]) + "], encoding [" + timeText(positions[1]) +
           "], output queue [" + timeText(positions[2]) + "]";
    if (mAudioEnabled)
      t += "\n\t\t\t\taudio: capture [" + timeText(positions[3]) + "], encoding [" + timeText(positions[4]) +
           "], output queue [" + timeText(positions[5]) + "]";
    // Empty while a position is unknown, and the drift line is then left out.
    const std::string drift = getStatsRunningTimeAVDrift(*s);
    if (mVideoEnabled && mAudioEnabled && !drift.empty()) {
      // The drift text begins with its sign, so the line reads "[A+...]" when audio is ahead of
      // video and "[A-...]" when it is behind.
      t += "\n\t\t\t\tA/V Drift:     [A" + drift + "]";
      // Written on every pass for as long as the alert stands, in addition to the trace from
      // updateMetrics(), and only when the running time section is on.
      if (alerts.driftAlert) trace("Audio and Video streams are out of sync. current drift = " + drift);
    }
    t += "\n";
  }
  // Hands on the same snapshot, so that both halves of the text describe one tick even if a new
  // snapshot is published in between.
  t += exportMetricsAsString(*s);
  std::lock_guard<std::mutex> lock(mStatsMutex);
  mStats = std::move(t);
}

std::string cCaptureAndStreamingPipeline::exportMetricsAsString() { return exportMetricsAsString(*statsSnapshot()); }

// Appends one section after another. A section needs its switch in mStatsConfig and, where it
// belongs to a medium, that medium enabled; if nothing applies the result is empty.
std::string cCaptureAndStreamingPipeline::exportMetricsAsString(const sStreamingStatsSnapshot& s) {
  std::string t;
  const bool videoRate = mVideoEncodingCfg && mVideoEncodingCfg->isVideoRateEnabled();
  if (mVideoEnabled && mStatsConfig.isVideoCaptureStatsEnabled()) {
    switch (s.videoCapture) {
      case eVideoCaptureFigure::deviceFps:
        t += "\tVideo capture:\t\tfps [" + num(s.videoCaptureFps) + "]\n";
        break;
      case eVideoCaptureFigure::appSrcQueue:
        t += "\tVideo capture:\t\tnum-buffers [" + num(s.videoCaptureBuffers) + "], nb-bytes [" +
             num(s.videoCaptureBytes) + "]\n";
        break;
      case eVideoCaptureFigure::identityFps:
        t += "\tVideo capture:\t\tfps: [" + num(s.videoCaptureFps) + "]\n";
        break;
      case eVideoCaptureFigure::sourceFps:  // this text has no line for a plain source
      case eVideoCaptureFigure::none:
        break;
    }
  }
  if (mAudioEnabled && mStatsConfig.isAudioCaptureStatsEnabled() && s.audioAppSrc) {
    t += "\tAudio capture:\t\tnum-buffers [" + num(s.audioCaptureBuffers) + "], nb-bytes [" + num(s.audioCaptureBytes) +
         "]\n";
  }
  // This line depends on video being enabled and on nothing else: no switch is asked.
  if (mVideoEnabled) t += "\tVideo encoding:\t\tfps: [" + num(s.videoEncodingFps) + "]\n";
  // Same figures as level() but in another form: 12 held out of 50 gives "[12/50] buffers".
  auto queue = [](const sQueueFigures& q) { return "[" + num(q.bufferLevel) + "/" + num(q.maxBuffers) + "] buffers"; };
  if (mStatsConfig.isQueueStatsEnabled()) {
    t += "\tQueues:\t\t\t";
    if (mVideoEnabled)
      t += "video-capture-out " + queue(s.videoCaptureQueue) + ", video-encoding-out " + queue(s.videoEncodingQueue);
    if (mAudioEnabled)
      t += "\n\t\t\t\taudio-capture-out " + queue(s.audioCaptureQueue) + ", audio-encoding-out " +
           queue(s.audioEncodingQueue);
    t += "\n";
  }
  if (mStatsConfig.isRateStatsEnabled()) {
    // The heading and its line end are written even when neither rate is on, so the section can be
    // a bare "Rate:".
    t += "\tRate:";
    if (mVideoEnabled && videoRate)
      t += " \t\t\tvideo: In: [" + num(s.videoRateInFrames) + "], out [" + num(s.videoRateOutFrames) +
           "], dropped = [" + num(s.videoRateDroppedFrames) + "], duplicated = [" + num(s.videoRateDuplicatedFrames) +
           "]";
    if (mAudioEnabled && mAudioEncodingCfg->isAudioRateEnabled())
      t += "\n\t\t\t\taudio: In [" + num(s.audioRateInSamples) + "], out [" + num(s.audioRateOutSamples) +
           "], dropped = [" + num(s.audioRateDroppedSamples) + "]";
    t += "\n";
  }
  const sStreamingFigures& st = s.streaming;
  if (mStatsConfig.isEnableStreamingStatsEnabled() && st.present) {
    t += "\tStreaming:\t\ttotal-kBytes-out [" + num(st.totalBytesSent / 1000) + "], bitrate [" + num(st.bitrateKbps) +
         "] kbps\n";
    // Each packet counter is followed by its increment in brackets: "sent [1200 (+35)]" is a total
    // of 1200 with 35 added.
    if (st.srt) {
      t += "\tSRT:\t\t\tRTT: [" + num(st.rttMs) + "] ms, negotiated-latency [" + num(st.negotiatedLatencyMs) +
           "] ms, estimated-bandwidth [" + num(st.bandwidthMbps) + "] mbps, sending-bitrate [" + num(st.sendRateMbps) +
           "] mbps\n";
      t += "\t\t\t\tpackets: sent [" + num(st.packetsSent) + " (+" + num(st.packetsSentIncrement) + ")], dropped [" +
           num(st.packetsDropped) + " (+" + num(st.packetsDroppedIncrement) + ")], lost [" + num(st.packetsLost) +
           " (+" + num(st.packetsLostIncrement) + ")], resent [" + num(st.packetsRetransmitted) + " (+" +
           num(st.packetsRetransmittedIncrement) + ")]\n";
    }
  }
  return t;
}

// While the pipeline's status is 1, the verdict of the last tick stands. Otherwise that verdict
// may be out of date, so it is replaced: 0 for status 0, and 3 for any other. The new value is
// stored and not just returned, so formatJsonStats() goes by it too.
int32_t cCaptureAndStreamingPipeline::getStreamingStatus() {
  const int32_t status = getPipelineStatus();
  if (status == 1) return mStreamingStatus.load();
  mStreamingStatus.store(status == 0 ? 0 : 3);
  return mStreamingStatus.load();
}

// A copy, so it stays as it is when the next tick publishes.
sStreamingAlerts cCaptureAndStreamingPipeline::lastAlerts() const { return statsSnapshot()->alerts; }

// On failure the output tells the two cases apart: 0 with metrics off, and -1 with metrics on but
// no streaming metric or a pipeline that is not playing. A measured bitrate of 0 comes with the
// result true.
bool cCaptureAndStreamingPipeline::getCurrentStreamingBitrate(int64_t& out) {
  out = 0;
  if (!mMetricsEnabled) return false;
  out = -1;
  const auto s = statsSnapshot();
  if (s->streaming.present && mPlaying.load() != 0) {
    out = s->streaming.bitrateKbps;
    return true;
  }
  return false;
}

}  // namespace qarn::oru
