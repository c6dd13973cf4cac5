/*
 * Pulls video frames and audio blocks from auto-app sources, one thread per medium, stamps them
 * and pushes them into the app sources. build refuses zero rates and registers handlers that open
 * and close a per-medium gate, tested by the loops before they pull. start launches the loops
 * after the base pipeline has started; stop and restartWithinThread clear the pushing flags and
 * join the threads. A failed retrieval in either loop sets the shared mMustRestart, which the
 * video loop turns into an element error. Stamps follow from the count of buffers pushed, due
 * times from the steady clock.
 */
#include "cAutoAppCaptureAndStreamingPipeline.h"

#include <chrono>
#include <string>

#include <oru/race_annotations.h>
#include "OruTrace.h"
#include "cCaptureAppCallback.h"
#include "cCaptureAudioAppSrc.h"
#include "cCaptureAutoAppSrc.h"
#include "cCaptureVideoAppSrc.h"

namespace qarn::oru {

namespace {

constexpr uint64_t kNanosecondsPerSecond = 1000000000ULL;
// Every retrieved audio buffer is taken to hold this many samples: the loop does not measure it,
// so stamps and due times are right only for blocks of this size.
constexpr uint64_t kAudioBlockSamples = 1024;
constexpr auto kVideoPollSleep = std::chrono::nanoseconds(500000);
constexpr auto kAudioPassSleep = std::chrono::nanoseconds(1000000);

uint64_t steadyNowNs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// The counters are written by another thread without our knowledge of how: read them
// whole, without tearing, and without ordering anything else.
long loadCounter(const long* counter) { return __atomic_load_n(counter, __ATOMIC_RELAXED); }

template <typename Handler>
cCaptureAppCallback::tAppSrcCallback asAppSrcCallback(Handler handler) {
  // The holder keeps a generic function pointer; the app source's signal gets it back in
  // the handler's own form.
  return reinterpret_cast<cCaptureAppCallback::tAppSrcCallback>(handler);
}

void joinAndDelete(std::atomic<std::thread*>& field) {
  // The exchange hands the thread to one caller; a second finds null and returns. Must not run on
  // the thread being joined, which would wait for itself.
  std::thread* thread = field.exchange(nullptr);
  if (thread == nullptr) return;
  if (thread->joinable()) thread->join();
  delete thread;
}

}  // namespace

cAutoAppCaptureAndStreamingPipeline::cAutoAppCaptureAndStreamingPipeline() = default;

cAutoAppCaptureAndStreamingPipeline::~cAutoAppCaptureAndStreamingPipeline() {
  // The control thread restarts the pushing threads: it is ended before they are.
  endControlLoop();
  // Cleared before the joins, since the loops run until they read 0 or break. Both threads use
  // this object, so they must have ended before its members go.
  mVideoPushing.store(0);
  mAudioPushing.store(0);
  joinAndDelete(mAudioPushingThread);
  joinAndDelete(mVideoPushingThread);
}

uint64_t cAutoAppCaptureAndStreamingPipeline::videoFramePeriod(unsigned int numerator, unsigned int denominator) {
  // Whole nanoseconds, rounded down: 30000/1001 gives 33366666. The video loop adds this up for
  // due times only; the stamps do not use it.
  return static_cast<uint64_t>(denominator) * kNanosecondsPerSecond / numerator;
}

uint64_t cAutoAppCaptureAndStreamingPipeline::videoFramePts(uint64_t frame, unsigned int numerator,
                                                            unsigned int denominator) {
  // Scaled from the frame number, so rounding does not add up: frame 90 at 30000/1001 is
  // 3003000000 ns, while 90 added periods would give 3002999940.
  return gst_util_uint64_scale(frame, static_cast<uint64_t>(denominator) * GST_SECOND, numerator);
}

uint64_t cAutoAppCaptureAndStreamingPipeline::videoFrameDuration(unsigned int numerator, unsigned int denominator) {
  return gst_util_uint64_scale(1, static_cast<uint64_t>(denominator) * GST_SECOND, numerator);
}

// samples is the count before the block: at 48000 the fourth block has 3072 and is stamped
// 64000000 ns, though three rounded durations of 21333333 add up to 63999999.
uint64_t cAutoAppCaptureAndStreamingPipeline::audioBlockPts(uint64_t samples, unsigned int rate) {
  // Scaled without the intermediate product, which leaves 64 bits after days of audio.
  return gst_util_uint64_scale(samples, GST_SECOND, rate);
}

uint64_t cAutoAppCaptureAndStreamingPipeline::audioBlockDuration(unsigned int rate) {
  return gst_util_uint64_scale(kAudioBlockSamples, GST_SECOND, rate);
}

uint64_t cAutoAppCaptureAndStreamingPipeline::audioBlockDueOffset(uint64_t blocks, unsigned int rate) {
  // Computed afresh from the block count, in double so the product cannot wrap. At 48000, block 1
  // is due after 21333333 ns and block 3 after 64000000.
  return static_cast<uint64_t>(static_cast<double>(blocks) * 1000000000.0 * static_cast<double>(kAudioBlockSamples) /
                               static_cast<double>(rate));
}

bool cAutoAppCaptureAndStreamingPipeline::videoRateUsable(bool writeDiagnostic) {
  if (!mAutoAppVideo) return true;
  auto* source = dynamic_cast<cCaptureVideoAppSrc*>(mVideoCaptureSrc.get());
  const unsigned int numerator = source != nullptr ? source->getVideoFramerateNum() : 0;
  const unsigned int denominator = source != nullptr ? source->getFramerateDenom() : 0;
  if (numerator != 0 && denominator != 0) return true;
  if (writeDiagnostic) {
    ORU_DIAGNOSTIC("Invalid frame rate " + std::to_string(numerator) + "/" + std::to_string(denominator) +
                   ": pushing threads not started");
  }
  return false;
}

bool cAutoAppCaptureAndStreamingPipeline::audioRateUsable(bool writeDiagnostic) {
  if (!mAutoAppAudio) return true;
  const unsigned int rate = mAudioCaptureSrc ? mAudioCaptureSrc->getSampleRate() : 0;
  if (rate != 0) return true;
  if (writeDiagnostic) {
    ORU_DIAGNOSTIC("Invalid sample rate " + std::to_string(rate) + ": pushing threads not started");
  }
  return false;
}

bool cAutoAppCaptureAndStreamingPipeline::build() {
  // A zero rate would reach a division in the loops and a zero fraction in the caps:
  // nothing is made.
  if (!videoRateUsable(true) || !audioRateUsable(true)) {
    mTerminationStatus.store(eOruStatusParseFailed);
    return false;
  }
  // The handlers go into the capture source before the base build, which connects the app sources'
  // signals.
  if (mAutoAppVideo) {
    setAppVideoEnabled(true);
    setVideoCallbacks();
  }
  if (mAutoAppAudio) {
    setAppAudioEnabled(true);
    setAudioCallbacks();
  }
  return cAppCaptureAndStreamingPipeline::build();
}

void cAutoAppCaptureAndStreamingPipeline::setVideoCallbacks() {
  auto* holder = dynamic_cast<cCaptureAppCallback*>(mVideoCaptureSrc.get());
  if (holder == nullptr) return;
  holder->setNeedDataCallback(asAppSrcCallback(&needVideoDataHandler), this);
  holder->setEnoughDataCallback(asAppSrcCallback(&enoughVideoDataHandler), this);
}

void cAutoAppCaptureAndStreamingPipeline::setAudioCallbacks() {
  auto* holder = dynamic_cast<cCaptureAppCallback*>(mAudioCaptureSrc.get());
  if (holder == nullptr) return;
  holder->setNeedDataCallback(asAppSrcCallback(&needAudioDataHandler), this);
  holder->setEnoughDataCallback(asAppSrcCallback(&enoughAudioDataHandler), this);
}

void cAutoAppCaptureAndStreamingPipeline::needVideoDataHandler(GstElement*, guint, gpointer pipeline) {
  auto* self = static_cast<cAutoAppCaptureAndStreamingPipeline*>(pipeline);
  // exchange returns the former value, so repeated requests trace once, at the change from 0 to 1.
  // The handler only opens the gate; the pushing thread does the pulling.
  if (self->mVideoDataWanted.exchange(1) == 0 && sinkEnabled()) self->trace("Enable Video capture");
}

void cAutoAppCaptureAndStreamingPipeline::enoughVideoDataHandler(GstElement*, gpointer pipeline) {
  auto* self = static_cast<cAutoAppCaptureAndStreamingPipeline*>(pipeline);
  if (self->mVideoDataWanted.exchange(0) != 0 && sinkEnabled()) self->trace("Disabled Video capture");
}

void cAutoAppCaptureAndStreamingPipeline::needAudioDataHandler(GstElement*, guint, gpointer pipeline) {
  auto* self = static_cast<cAutoAppCaptureAndStreamingPipeline*>(pipeline);
  if (self->mAudioDataWanted.exchange(1) == 0 && sinkEnabled()) self->trace("Enable Audio capture");
}

void cAutoAppCaptureAndStreamingPipeline::enoughAudioDataHandler(GstElement*, gpointer pipeline) {
  auto* self = static_cast<cAutoAppCaptureAndStreamingPipeline*>(pipeline);
  if (self->mAudioDataWanted.exchange(0) != 0 && sinkEnabled()) self->trace("Disabled Audio capture");
}

bool cAutoAppCaptureAndStreamingPipeline::start() {
  if (!videoRateUsable(true) || !audioRateUsable(true)) {
    mTerminationStatus.store(eOruStatusStartFailed);
    return false;
  }
  if (!cCaptureAndStreamingPipelineBase::start()) return false;
  if (mAutoAppVideo) startVideoPushingThread();
  if (mAutoAppAudio) startAudioPushingThread();
  return true;
}

bool cAutoAppCaptureAndStreamingPipeline::stop() {
  if (!cPipeline::stop()) return false;
  if (mAutoAppVideo) stopVideoPushingThread();
  if (mAutoAppAudio) stopAudioPushingThread();
  return true;
}

bool cAutoAppCaptureAndStreamingPipeline::restartWithinThread() {
  bool ok = true;
  // Both stops join, so this must not be called from a pushing thread. The loops keep the app
  // source pointer they fetched at their start, so they are ended before the pipeline restarts.
  if (mAutoAppVideo) ok = stopVideoPushingThread();
  if (mAutoAppAudio) ok = ok && stopAudioPushingThread();
  const bool restarted = cPipeline::restartWithinThread();
  if (mAutoAppVideo) {
    // The restart is tried whatever the stops returned, but pushing resumes only if they and the
    // restart succeeded; audio also needs the video start to have succeeded.
    ok = (ok && restarted) ? startVideoPushingThread() : false;
  } else {
    ok = ok && restarted;
  }
  if (mAutoAppAudio) return ok ? startAudioPushingThread() : false;
  return ok;
}

bool cAutoAppCaptureAndStreamingPipeline::startVideoPushingThread() {
  if (mVideoPushing.load() != 0 || !mAutoAppVideo) return false;
  if (!videoRateUsable(true)) return false;
  // Claimed once: the owner's start and a restart on the control thread never both start one.
  int32_t idle = 0;
  if (!mVideoPushing.compare_exchange_strong(idle, 1)) return false;
  auto* source = dynamic_cast<cCaptureVideoAppSrc*>(mVideoCaptureSrc.get());
  const unsigned int numerator = source->getVideoFramerateNum();
  const unsigned int denominator = source->getFramerateDenom();
  trace("Start video pushing thread (auto)");
  mVideoPushingThread =
      new std::thread(&cAutoAppCaptureAndStreamingPipeline::pushVideoData, this, numerator, denominator);
  return true;
}

bool cAutoAppCaptureAndStreamingPipeline::startAudioPushingThread() {
  if (mAudioPushing.load() != 0 || !mAutoAppAudio) return false;
  if (!audioRateUsable(true)) return false;
  int32_t idle = 0;
  if (!mAudioPushing.compare_exchange_strong(idle, 1)) return false;
  const unsigned int rate = mAudioCaptureSrc->getSampleRate();
  trace("Start audio pushing thread (auto)");
  mAudioPushingThread = new std::thread(&cAutoAppCaptureAndStreamingPipeline::pushAudioData, this, rate);
  return true;
}

bool cAutoAppCaptureAndStreamingPipeline::stopVideoPushingThread() {
  if (mVideoPushing.load() == 0 || !mAutoAppVideo) return false;
  trace("Stop video pushing thread (auto)");
  // The flag stays 1 when the loop has left through a break, so a thread that ended by itself is
  // still joined and deleted here.
  mVideoPushing.store(0);
  joinAndDelete(mVideoPushingThread);
  return true;
}

bool cAutoAppCaptureAndStreamingPipeline::stopAudioPushingThread() {
  if (mAudioPushing.load() == 0 || !mAutoAppAudio) return false;
  mAudioPushing.store(0);
  joinAndDelete(mAudioPushingThread);
  return true;
}

// Each loop copies its counter pointer once at its start, so a pointer set later takes effect only
// when the thread is next started.
void cAutoAppCaptureAndStreamingPipeline::syncWithAudioAppSrc(const long* counter) { mAudioSyncCounter = counter; }

void cAutoAppCaptureAndStreamingPipeline::syncWithVideoAppSrc(const long* counter) { mVideoSyncCounter = counter; }

bool cAutoAppCaptureAndStreamingPipeline::isCaptureVideoAutoAppSrc() {
  return mVideoCaptureSrc && mVideoCaptureSrc->isAutoAppCapture();
}

// A number of frames, not a time: it reads 90 after 90 pushes and keeps its value after the loop
// ends, until a new loop resets it.
uint64_t cAutoAppCaptureAndStreamingPipeline::getVideoTimestamp() const { return mVideoFrameCount.load(); }

void cAutoAppCaptureAndStreamingPipeline::pushVideoData(unsigned int numerator, unsigned int denominator) {
  GstElement* appsrc = getVideoAppSrc();
  auto* source = dynamic_cast<cCaptureAutoAppSrc*>(mVideoCaptureSrc.get());
  if (appsrc == nullptr || source == nullptr) return;
  const long* syncCounter = mAudioSyncCounter;
  const uint64_t period = videoFramePeriod(numerator, denominator);
  const uint64_t duration = videoFrameDuration(numerator, denominator);
  uint64_t next = steadyNowNs();
  uint64_t frame = 0;
  mVideoFrameCount.store(0);

  while (mVideoPushing.load() != 0) {
    if (syncCounter != nullptr) {
      const int64_t counter = loadCounter(syncCounter);
      const int64_t ahead = static_cast<int64_t>(frame) - counter;
      // Video may be level with the counter or one ahead: at frame 5 a counter of 5 or 4 goes on,
      // while 6 or 3 ends the loop.
      if (ahead != 0 && ahead != 1) break;
    }
    if (steadyNowNs() < next) {
      std::this_thread::sleep_for(kVideoPollSleep);
      continue;
    }
    if (mVideoDataWanted.load() == 0) {
      if (sinkEnabled()) trace("pipeline is not ready to capture video frame");
      continue;
    }
    if (mMustRestart.load()) {
      // Posted on the app source: the error routing hands it to the video capture policy.
      GST_ELEMENT_ERROR(appsrc, RESOURCE, NOT_FOUND, ("Couldn't retrieve video data."), (nullptr));
      break;
    }
    GstBuffer* buffer = source->retrieveData();
    if (buffer == nullptr) {
      // Not reported here: next has not moved, so while data is wanted the following pass reaches
      // the mMustRestart branch, posts the error and leaves the loop.
      mMustRestart.store(true);
      continue;
    }
    // The source may ask for a restart along with a good buffer: that buffer is still pushed, and
    // the error follows on a later pass.
    if (source->mustRestart()) mMustRestart.store(true);
    // Writable: this thread alone stamps it, and the stamps travel with the buffer.
    buffer = gst_buffer_make_writable(buffer);
    ORU_TSAN_ACQUIRE(buffer);
    GST_BUFFER_PTS(buffer) = videoFramePts(frame, numerator, denominator);
    GST_BUFFER_DURATION(buffer) = duration;
    GstFlowReturn result = GST_FLOW_OK;
    ORU_TSAN_RELEASE(buffer);
    g_signal_emit_by_name(appsrc, "push-buffer", buffer, &result);
    // The push-buffer action signal takes its own reference, unlike gst_app_src_push_buffer, so
    // this one has to be dropped or each frame would leak.
    gst_buffer_unref(buffer);
    // The count and next move only after a push: a pause leaves no gap in the stamps, and frames
    // that fell due meanwhile follow without a sleep until next has caught up.
    ++frame;
    mVideoFrameCount.store(frame);
    next += period;
  }
}

void cAutoAppCaptureAndStreamingPipeline::pushAudioData(unsigned int rate) {
  GstElement* appsrc = getAudioAppSrc();
  auto* source = dynamic_cast<cCaptureAutoAppSrc*>(mAudioCaptureSrc.get());
  if (appsrc == nullptr || source == nullptr) return;
  const long* syncCounter = mVideoSyncCounter;
  const uint64_t duration = audioBlockDuration(rate);
  const uint64_t start = steadyNowNs();
  uint64_t next = start;
  uint64_t blocks = 0;
  uint64_t samples = 0;

  while (mAudioPushing.load() != 0) {
    if (syncCounter != nullptr) {
      const int64_t ahead = static_cast<int64_t>(blocks) - loadCounter(syncCounter);
      // Audio may be up to three blocks ahead: with 7 blocks pushed, a counter of 4 to 7 goes on,
      // while 3 or 8 ends the loop.
      if (ahead < 0 || ahead > 3) break;
    }
    if (steadyNowNs() >= next) {
      if (mAudioDataWanted.load() != 0 && !mMustRestart.load()) {
        GstBuffer* buffer = source->retrieveData();
        if (buffer != nullptr) {
          if (source->mustRestart()) mMustRestart.store(true);
          // As for video: stamped by this thread alone before the push.
          buffer = gst_buffer_make_writable(buffer);
          ORU_TSAN_ACQUIRE(buffer);
          GST_BUFFER_PTS(buffer) = audioBlockPts(samples, rate);
          GST_BUFFER_DURATION(buffer) = duration;
          GstFlowReturn result = GST_FLOW_OK;
          ORU_TSAN_RELEASE(buffer);
          g_signal_emit_by_name(appsrc, "push-buffer", buffer, &result);
          if (result != GST_FLOW_OK && sinkEnabled()) trace("AUDIO PUSH ERROR");
          gst_buffer_unref(buffer);
          ++blocks;
          // A late block does not shift the schedule, as due times count from start; after a delay
          // the overdue blocks go out one per pass, with the pass sleep between them.
          next = start + audioBlockDueOffset(blocks, rate);
          samples += kAudioBlockSamples;
        } else {
          mMustRestart.store(true);
        }
      } else if (sinkEnabled()) {
        trace("pipeline is not ready to capture audio frame");
      }
    }
    std::this_thread::sleep_for(kAudioPassSleep);
  }
}

}  // namespace qarn::oru
