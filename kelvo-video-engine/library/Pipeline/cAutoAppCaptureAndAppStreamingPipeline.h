#pragma once

#include <string>

#include "cAutoAppCaptureAndStreamingPipeline.h"

namespace qarn::oru {

// The pipeline the system instantiates; adds the retrieval of one sample from an app
// sink output (window previews and snapshots).
class cAutoAppCaptureAndAppStreamingPipeline : public cAutoAppCaptureAndStreamingPipeline {
 public:
  cAutoAppCaptureAndAppStreamingPipeline();
  ~cAutoAppCaptureAndAppStreamingPipeline() override;

  bool build() override;
  bool buildAppSink();
  static GstFlowReturn newSampleCallback(GstElement* appsink, std::atomic<bool>* received);

  // One sample's buffer (owned by the caller) or null; waits at most 100 sleeps of
  // timeoutMs / 100 ms, none when timeoutMs < 100.
  GstBuffer* getAppSinkSample(bool stopAfter, int timeoutMs);
  // getAppSinkSample(true, 2000); the bytes Base64-encoded, or raw when base64 is false,
  // with size their count (size untouched when no sample came).
  std::string getAppSinkSampleRaw(unsigned long& size, bool base64);

 protected:
  GstElement* mAppSink = nullptr;
};

}  // namespace qarn::oru
