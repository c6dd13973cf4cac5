#pragma once

#include <gst/gst.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "cAppCaptureAndStreamingPipeline.h"

namespace qarn::oru {

// Feeds the app sources itself when a capture source is an auto-app source: one thread per
// medium pulls buffers from the source at the source's own rate, stamps them and pushes
// them into the app source. With no auto-app source it does exactly what the class above
// it does and starts no thread.
//
// Threads: build, start, stop and the destructor run on the owner's thread,
// restartWithinThread on the control thread (it joins the pushing threads there), the
// data-request handlers on the app sources' streaming threads, the loops on their own
// threads. The flags they share are atomic; there is no lock.
class cAutoAppCaptureAndStreamingPipeline : public cAppCaptureAndStreamingPipeline {
 public:
  cAutoAppCaptureAndStreamingPipeline();
  ~cAutoAppCaptureAndStreamingPipeline() override;

  bool build() override;
  bool start() override;
  bool stop() override;
  bool restartWithinThread() override;

  bool startVideoPushingThread();
  bool startAudioPushingThread();
  bool stopVideoPushingThread();
  bool stopAudioPushingThread();

  // Counters of the other medium the pushing threads keep in step with; null (the
  // default) for none. The counter must outlive the pipeline's pushing threads.
  void syncWithAudioAppSrc(const long* counter);
  void syncWithVideoAppSrc(const long* counter);

  bool isCaptureVideoAutoAppSrc();
  // Frames pushed by the video pushing thread since it last started.
  uint64_t getVideoTimestamp() const;

  // The app sources' data-request handlers; `pipeline` is this pipeline.
  static void needVideoDataHandler(GstElement* appsrc, guint length, gpointer pipeline);
  static void enoughVideoDataHandler(GstElement* appsrc, gpointer pipeline);
  static void needAudioDataHandler(GstElement* appsrc, guint length, gpointer pipeline);
  static void enoughAudioDataHandler(GstElement* appsrc, gpointer pipeline);

  // The stamps of the pushing loops: video frames at numerator/denominator frames per
  // second, audio blocks of 1024 samples at `rate` samples per second (rates not zero).
  static uint64_t videoFramePeriod(unsigned int numerator, unsigned int denominator);
  static uint64_t videoFramePts(uint64_t frame, unsigned int numerator, unsigned int denominator);
  static uint64_t videoFrameDuration(unsigned int numerator, unsigned int denominator);
  static uint64_t audioBlockPts(uint64_t samples, unsigned int rate);
  static uint64_t audioBlockDuration(unsigned int rate);
  // Nanoseconds from the audio loop's start at which block `blocks` is due.
  static uint64_t audioBlockDueOffset(uint64_t blocks, unsigned int rate);

 protected:
  void setVideoCallbacks();
  void setAudioCallbacks();

  // The rates the loops divide by, checked before anything is built or started; false
  // with the diagnostic written when an auto-app medium has a zero rate.
  bool videoRateUsable(bool writeDiagnostic);
  bool audioRateUsable(bool writeDiagnostic);

  // The loops, given the rates checked when their thread was started.
  void pushVideoData(unsigned int numerator, unsigned int denominator);
  void pushAudioData(unsigned int rate);

  std::atomic<int32_t> mVideoPushing{0};
  std::atomic<int32_t> mAudioPushing{0};
  // Written by the owner's thread or the control thread, one after the other.
  std::atomic<std::thread*> mVideoPushingThread{nullptr};
  std::atomic<std::thread*> mAudioPushingThread{nullptr};
  std::atomic<int32_t> mVideoDataWanted{0};
  std::atomic<int32_t> mAudioDataWanted{0};
  std::atomic<uint64_t> mVideoFrameCount{0};
  const long* mAudioSyncCounter = nullptr;
  const long* mVideoSyncCounter = nullptr;
};

}  // namespace qarn::oru
