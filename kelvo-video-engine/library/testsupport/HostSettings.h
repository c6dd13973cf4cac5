/*
 * Builds a ready-made set of capture, encoding and streaming settings and hands it to a pipeline.
 * hostPlayback() creates the whole set for a URL, a test may then change or clear members, and
 * addTo() passes on what is left. Each hostPlayback() call makes new source and encoding objects,
 * so changing them in one set leaves another set's alone.
 */
#pragma once
// Test helper: the host plug-in's settings objects for one stream (app sources fed with
// v210 1920x1080 at 30000/1000 and S32LE stereo 48 kHz, H.264 at 30/1 and 5000 kbit/s,
// AAC), added to a pipeline in the host's order.
#include <memory>
#include <string>

#include "cAutoAppCaptureAndAppStreamingPipeline.h"
#include "cCaptureAudioAppSrc.h"
#include "cCaptureVideoAppSrc.h"
#include "cEncodingAudioAacCfg.h"
#include "cEncodingVideoH264Cfg.h"
#include "cStreamingCfgFactory.h"

namespace qarn::oru::testsupport {

// The encodings are held by base type, so a test can swap in another encoder before addTo().
struct HostSettings {
  std::shared_ptr<cCaptureVideoAppSrc> videoSource;
  std::shared_ptr<cEncodingVideoCfg> videoEncoding;
  std::shared_ptr<cCaptureAudioAppSrc> audioSource;
  std::shared_ptr<cEncodingAudioCfg> audioEncoding;
  std::shared_ptr<cStreamingCfg> streaming;

  // Clearing a source and its encoding gives a stream without that medium; streaming is passed on
  // without a null test, so it must be set. The pipeline receives these same objects, not copies
  // of them.
  void addTo(cCaptureAndStreamingPipelineBase& pipeline) const {
    if (videoSource) pipeline.addVideoCaptureCfg(videoSource);
    if (videoEncoding) pipeline.addVideoEncodingCfg(videoEncoding);
    if (audioSource) pipeline.addAudioCaptureCfg(audioSource);
    if (audioEncoding) pipeline.addAudioEncodingCfg(audioEncoding);
    pipeline.addStreamingCfg(streaming);
  }
};

inline std::shared_ptr<cCaptureVideoAppSrc> hostVideoSource() {
  auto source = std::make_shared<cCaptureVideoAppSrc>();
  source->setVideoFormat("v210");
  source->setResolution(1920, 1080);
  // 30000/1000 is left unreduced; it equals the 30/1 that hostPlayback() gives the encoder.
  source->setFramerate(30000, 1000);
  source->setColorimetry(
      sColorimetry(eColorPrimaryBt709, eTransferFunctionBt709, eMatrixEquationBt709, eColorRange16_235));
  return source;
}

inline std::shared_ptr<cCaptureAudioAppSrc> hostAudioSource(unsigned int channels = 2) {
  auto source = std::make_shared<cCaptureAudioAppSrc>();
  source->setNbChannels(channels);
  source->setSampleRate(48000);
  source->setFormat("S32LE");
  source->setQueueSize(10);
  return source;
}

inline HostSettings hostPlayback(const std::string& url) {
  cStreamingCfgFactory factory;
  // The initialisers follow the member order of HostSettings, so reordering its members means
  // reordering them here.
  HostSettings s{hostVideoSource(), std::make_shared<cEncodingVideoH264Cfg>(), hostAudioSource(),
                 std::make_shared<cEncodingAudioAacCfg>(), factory.create(url)};
  s.audioEncoding->setQueueSize(10);
  s.videoEncoding->setFramerate(30, 1);
  s.videoEncoding->setBitrate(5000);
  return s;
}

}  // namespace qarn::oru::testsupport
