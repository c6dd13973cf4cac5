#include "cStreamingPipelineOru.h"

#include <utility>

cStreamingPipelineOru::cStreamingPipelineOru(std::shared_ptr<qarn::oru::cCaptureVideoSrc> videoSource,
                                             std::shared_ptr<qarn::oru::cEncodingVideoCfg> videoEncoding,
                                             std::shared_ptr<qarn::oru::cCaptureAudioAppSrc> audioSource,
                                             std::shared_ptr<qarn::oru::cEncodingAudioCfg> audioEncoding,
                                             const OruStreamInformationWithId& info)
    : cPipelineOru(std::move(videoSource), std::move(videoEncoding),
                   info.audioEnabled ? std::move(audioSource) : nullptr,
                   info.audioEnabled ? std::move(audioEncoding) : nullptr, nullptr),
      mRoomId(info.roomId),
      mUrl(info.url),
      mAudioEnabled(info.audioEnabled),
      mWindowId(info.windowId) {
  mStreaming = mStreamingCfgFactory.create(mUrl);
}

cStreamingPipelineOru::cStreamingPipelineOru(const OruStreamInformationWithId& info)
    : cPipelineOru(nullptr, nullptr, nullptr, nullptr, nullptr),
      mRoomId(info.roomId),
      mUrl(info.url),
      mAudioEnabled(info.audioEnabled),
      mWindowId(info.windowId) {}

bool cStreamingPipelineOru::stop() {
  if (!cPipelineOru::stop()) return false;
  std::lock_guard<std::mutex> lock(mInfoMutex);
  mRoomId = "0";
  mUrl.clear();
  return true;
}

std::string cStreamingPipelineOru::getStringStatus() {
  const std::string status = mPipeline->getStreamingStatusString();
  if (status == "good") return "connected";
  if (status == "bad") return "warning";
  return status;
}

OruStreamInformation cStreamingPipelineOru::getStreamInformation() const {
  OruStreamInformation info;
  {
    std::lock_guard<std::mutex> lock(mInfoMutex);
    info.roomId = mRoomId;
    info.url = mUrl;
  }
  info.audioEnabled = mAudioEnabled;
  info.windowId = mWindowId;
  return info;
}

OruStatus cStreamingPipelineOru::statusWithInformation() const {
  OruStatus status;
  static_cast<OruStreamInformation&>(status) = getStreamInformation();
  return status;
}

OruStatus cStreamingPipelineOru::getStatus() {
  OruStatus status = statusWithInformation();
  if (isRunning()) {
    int64_t bitrate = -1;
    mPipeline->getCurrentStreamingBitrate(bitrate);
    status.outputBitrateKbps = bitrate;
    const std::string text = getStringStatus();
    status.status = text == "not-started" ? "connected" : text;
  } else {
    status.outputBitrateKbps = 0;
    status.status = "not-started";
  }
  return status;
}
