#pragma once

#include <gst/gst.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "cAutoAppCaptureAndAppStreamingPipeline.h"
#include "cCaptureAudioAppSrc.h"
#include "cCaptureVideoSrc.h"
#include "cEncodingAudioCfg.h"
#include "cEncodingVideoCfg.h"
#include "cStreamingCfg.h"

// One engine pipeline of the plug-in with the settings it is built from, the running flag
// and the time stamps of the frames and audio blocks the card pushes into it. The wrapper
// alone owns its engine pipeline.
//
// Threads: build, start and stop run on whoever holds the card's operations lock; the
// flags, times and launched size are atomic, so the top-of-frame thread reads and writes
// them while a stream is being replaced.
class cPipelineOru {
 public:
  cPipelineOru(std::shared_ptr<qarn::oru::cCaptureVideoSrc> videoSource,
               std::shared_ptr<qarn::oru::cEncodingVideoCfg> videoEncoding,
               std::shared_ptr<qarn::oru::cCaptureAudioAppSrc> audioSource,
               std::shared_ptr<qarn::oru::cEncodingAudioCfg> audioEncoding,
               std::shared_ptr<qarn::oru::cStreamingCfg> streaming);
  // Virtual: holders keep streams through this type, and a stream deleted through it
  // must still run its own destructor.
  virtual ~cPipelineOru();
  cPipelineOru(const cPipelineOru&) = delete;
  cPipelineOru& operator=(const cPipelineOru&) = delete;

  // Hands the five settings (empty ones included) to the engine with its console metrics
  // off, then builds; the engine's answer.
  bool build();
  // On success: running, both time stamps 0.
  bool start();
  // On success: not running, both time stamps 0.
  virtual bool stop();

  bool isRunning() const;
  bool isAudioEnabled() const;
  bool isVideoEnabled() const;
  std::string getStats();
  // The engine's app sources (not owned by the caller; null before a build).
  GstElement* getVideoAppSrc();
  GstElement* getAudioAppSrc();

  unsigned long long getStartTimeInMs() const;
  void setStartTimeInMs(unsigned long long ms);
  unsigned long long getVideoTimestamp() const;
  void setVideoTimestamp(unsigned long long ns);
  unsigned long long getAudioTimestamp() const;
  void setAudioTimestamp(unsigned long long ns);

  // The size of the host frames the stream was launched with: the card compares each
  // frame with it and pushes this many bytes.
  uint32_t getWidth() const;
  void setWidth(uint32_t width);
  uint32_t getHeight() const;
  void setHeight(uint32_t height);
  int32_t getFrameBytes() const;
  void setFrameBytes(int32_t bytes);

  // Base64 text of one app-sink sample (the engine stops the pipeline after it).
  std::string getAppSinkSampleRaw();
  // The description last given to the engine's parser ("" before a build).
  std::string getPipelineDescription() const;
  // The engine pipeline itself, for its statistics getters.
  qarn::oru::cAutoAppCaptureAndAppStreamingPipeline* getEnginePipeline() const;

 protected:
  void markStopped();

  std::shared_ptr<qarn::oru::cCaptureVideoSrc> mVideoSource;
  std::shared_ptr<qarn::oru::cEncodingVideoCfg> mVideoEncoding;
  std::shared_ptr<qarn::oru::cCaptureAudioAppSrc> mAudioSource;
  std::shared_ptr<qarn::oru::cEncodingAudioCfg> mAudioEncoding;
  std::shared_ptr<qarn::oru::cStreamingCfg> mStreaming;
  const bool mShowMetricInConsole = false;
  std::atomic<bool> mRunning{false};
  std::atomic<unsigned long long> mStartTimeMs{0};
  std::atomic<unsigned long long> mVideoTimestamp{0};
  std::atomic<unsigned long long> mAudioTimestamp{0};
  std::atomic<uint32_t> mWidth{0};
  std::atomic<uint32_t> mHeight{0};
  std::atomic<int32_t> mFrameBytes{0};
  std::unique_ptr<qarn::oru::cAutoAppCaptureAndAppStreamingPipeline> mPipeline;
};
