#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cCaptureAudioSrc.h"
#include "cCaptureVideoSrc.h"
#include "cEncodingAudioCfg.h"
#include "cEncodingVideoCfg.h"
#include "cPipeline.h"
#include "cRetryHandler.h"
#include "cStreamingCfg.h"

namespace qarn::oru {

// Holds the settings objects of one capture, encoding and streaming pipeline, reconciles
// them, joins their fragments into one description, launches it and routes the bus
// errors by the name of the element that raised them.
class cCaptureAndStreamingPipelineBase : public cPipeline {
 public:
  cCaptureAndStreamingPipelineBase();
  ~cCaptureAndStreamingPipelineBase() override;

  bool build() override;
  bool start() override;

  virtual bool handle_gst_pipeline_message_error_streaming(GstMessage* message);
  virtual bool handle_gst_pipeline_message_error_video_capture(GstMessage* message);
  virtual bool addStreamingCfg(std::shared_ptr<cStreamingCfg> streaming);
  virtual int32_t getStreamingStatus() = 0;

  bool addVideoCaptureCfg(std::shared_ptr<cCaptureVideoSrc> source);
  bool addAudioCaptureCfg(std::shared_ptr<cCaptureAudioSrc> source);
  bool addVideoEncodingCfg(std::shared_ptr<cEncodingVideoCfg> encoding);
  bool addAudioEncodingCfg(std::shared_ptr<cEncodingAudioCfg> encoding);

  bool getVideoEnabled() const;
  bool getAudioEnabled() const;
  std::string getStreamingStatusString();
  void resetErrorState();
  bool retryVideoCapture();
  void checkOpusEncodeRtspMaxChannels();
  void passLimitScaleFlagToEncoder();
  void passForcedSampleRateFlagToEncoder();

  // The last description given to the parser ("" before the first build).
  std::string getPipelineDescription() const;
  int32_t getTerminationStatus() const;
  // The settings objects as the pipeline holds them (empty when not given).
  std::shared_ptr<cCaptureVideoSrc> getVideoCaptureCfg() const;
  std::shared_ptr<cEncodingVideoCfg> getVideoEncodingCfg() const;
  std::shared_ptr<cCaptureAudioSrc> getAudioCaptureCfg() const;
  std::shared_ptr<cEncodingAudioCfg> getAudioEncodingCfg() const;
  std::shared_ptr<cStreamingCfg> getStreamingCfg() const;
  bool getVideoCaptureError() const;
  bool getStreamingError() const;

 protected:
  void handle_gst_pipeline_message(GstMessage* message) override;
  bool innerLoop() override;

  // The reconcile steps, then the join of the fragments.
  void reconcileSettings();
  std::string joinDescription() const;

  std::shared_ptr<cCaptureVideoSrc> mVideoCaptureSrc;
  std::shared_ptr<cCaptureAudioSrc> mAudioCaptureSrc;
  std::shared_ptr<cEncodingVideoCfg> mVideoEncodingCfg;
  std::shared_ptr<cEncodingAudioCfg> mAudioEncodingCfg;
  std::shared_ptr<cStreamingCfg> mStreamingCfg;
  std::atomic<int32_t> mStreamingStatus{0};
  bool mVideoEnabled = false;
  bool mAudioEnabled = false;
  bool mAppVideo = false;
  bool mAppAudio = false;
  bool mAutoAppVideo = false;
  bool mAutoAppAudio = false;
  std::atomic<bool> mVideoCaptureError{false};
  std::atomic<bool> mStreamingError{false};
  std::shared_ptr<cRetryHandler> mVideoCaptureRetryHandler;
  std::shared_ptr<cRetryHandler> mStreamingRetryHandler;
  std::string mPipelineDescription;
};

}  // namespace qarn::oru
