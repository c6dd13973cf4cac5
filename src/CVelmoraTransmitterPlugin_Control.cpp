// The card's control-service operations: the server start and the operations the server
// calls. Every operation runs under the card's operations lock.
#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "CVelmoraTransmitterPlugin.h"
#include "OruTrace.h"
#include "cCaptureAndStreamingPipeline.h"
#include "cCaptureVideoAppSrc.h"
#include "cEncodingAudioAacCfg.h"
#include "cEncodingAudioOpusCfg.h"
#include "cEncodingVideoCfg.h"
#include "cEncodingVideoJpegCfg.h"
#include "cPipelineOru.h"
#include "cStreamingAppCfg.h"
#include "cStreamingPipelineOru.h"
#include "cSystemDescription.h"
#include "cWindowCaptureNative.h"
#include "cWindowListing.h"
#include "oru/os/Clock.h"
#include "parser/JsonParser.h"
#include "websrv/WebSrv.h"

namespace {

void ControlDiagnostic(const std::string& text) { ORU_DIAGNOSTIC(text); }

// Window ids the start operation accepts as a desktop window.
bool IsAvailableWindow(int64_t windowId) { return qarn::oru::cWindowCaptureNative::isWindowCapturable(windowId); }

}  // namespace

bool CVelmoraTransmitterPlugin::InitializeWebSrv() {
  std::lock_guard<std::recursive_mutex> op(opMutex);
  if (webServer || tearingDown.load()) return false;
  webServer = hasControlBasePort
                  ? new WebSrv(WebSrv::PortMap{{"AvidMediaComposer", static_cast<OruDefaultPort>(controlBasePort)}})
                  : new WebSrv();
  webServer->RegisterConfigCB([this](OruConfig& config) { return UpdateConfigCB(config); });
  webServer->RegisterGetStreamInformationsCB(
      [this](std::vector<OruStreamInformationWithPreview>& list) { return GetStreamInformationsCB(list); });
  webServer->RegisterStartStreamCB([this](OruStreamInformationWithId& info) { return StartStreamCB(info); });
  webServer->RegisterStopStreamsCB([this]() { return StopStreamsCB(); });
  webServer->RegisterStatusCB([this](std::vector<OruStatus>& list) { return GetStatusCB(list); });
  webServer->RegisterPreviewsCB([this](OruPreviewsInformation& info) { return GetPreviewsCB(info); });
  webServer->RegisterPluginInformationCB(
      [this](OruPluginInformation& information) { return GetPluginInformationCB(information); });
  webServer->RegisterStatisticsCB([this](std::vector<OruPipelineStatistics>& list) { return StatisticsCB(list); });
  if (webServer->Initialize("127.0.0.1", "AvidMediaComposer") != 0) {
    ControlDiagnostic("Main thread launch failed.");
    return true;
  }
  ControlDiagnostic("Starting web server from main thread.");
  webServer->Start();
  return false;
}

Error CVelmoraTransmitterPlugin::StartStreamCB(OruStreamInformationWithId& info) {
  std::lock_guard<std::recursive_mutex> op(opMutex);
  std::shared_ptr<cStreamingPipelineOru> existing;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    auto it = streams.find(info.windowId);
    if (it != streams.end()) existing = it->second;
  }
  if (existing && existing->isRunning()) return Error(500, "Stream already running, stop it first");
  if (info.windowId != 0 && !IsAvailableWindow(info.windowId)) {
    LaunchErrorStreamingPipeline(info);
    streamsActive.store(true);
    return Error(404, "Window with this ID unavailable to be started or not found");
  }
  WriteServicePipe(true);
  const bool launched = LaunchStreamingPipeline(info);
  std::string specs = qarn::oru::cSystemDescription().getHardwareSpecs();
  OruPipelineStatisticsHardware parsed = hardware;
  if (JsonParser().ParseTo(specs, parsed).code == 200) hardware = parsed;
  if (!launched) return Error(500, "Could not stop start stream");
  lastStreamStartMs.store(static_cast<uint64_t>(static_cast<double>(oru::os::monotonicNs()) / 1000000.0));
  streamsActive.store(true);
  return Error(200, "");
}

Error CVelmoraTransmitterPlugin::StopStreamsCB() {
  std::lock_guard<std::recursive_mutex> op(opMutex);
  if (cooldownActive.load()) {
    ControlDiagnostic("Stop request able to be processed in " + std::to_string(cooldownCountdown.load()) + "frames");
    return Error(500, "Could not process Stop request, webserver on cooldown");
  }
  if (!streamsActive.load()) return Error(500, "Could not stop streaming as no stream is currently active");
  cooldownCountdown.store(cooldownLength.load());
  cooldownActive.store(true);
  std::vector<std::shared_ptr<cStreamingPipelineOru>> running;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    for (const auto& entry : streams)
      if (entry.second && entry.second->isRunning()) running.push_back(entry.second);
  }
  bool stopped = true;
  for (const auto& stream : running) stopped = stream->stop() && stopped;
  WriteServicePipe(false);
  if (!stopped) return Error(500, "Stop Streaming Failed");
  std::shared_ptr<cStreamingPipelineOru> carrying;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    carrying = std::move(audioStream);
  }
  streamsActive.store(false);
  return Error(200, "");
}

// --- Configuration, lists, previews, plug-in information and statistics -----------------

namespace {

const char* const kPluginVersion = "26.2.1";
const char* const kFullscreenLabel = "Fullscreen (Avid Media Composer)";

// Window ids the desktop layer can name: the engine answers nothing for the others.
bool isWindowIdInRange(long long windowId) { return windowId >= 0 && windowId <= 4294967295LL; }

std::string inputLabel(std::size_t index) { return "Input #" + std::to_string(index + 1); }

}  // namespace

Error CVelmoraTransmitterPlugin::UpdateConfigCB(OruConfig& config) {
  std::lock_guard<std::recursive_mutex> op(opMutex);
  const OruVideo& video = config.video;
  if (video.bitrateKbps != 0) {
    configVideoBitrate = video.bitrateKbps;
    videoEncoding->setBitrate(video.bitrateKbps);
  }
  if (video.framerateNum != 0 && video.framerateDenom != 0) {
    // The parser keeps both parts within the signed 32-bit range.
    configRateNum = static_cast<int32_t>(video.framerateNum);
    configRateDen = static_cast<int32_t>(video.framerateDenom);
    {
      std::lock_guard<std::mutex> state(stateMutex);
      streamRateNum = configRateNum;
      streamRateDen = configRateDen;
    }
    videoEncoding->setFramerate(video.framerateNum, video.framerateDenom);
  }
  videoEncoding->setResolution(video.width, video.height);
  videoEncoding->setMaxResolution(video.width, video.height);

  const OruAudio& audio = config.audio;
  if (audio.codec.empty()) return Error();
  if (audio.codec == "aac") {
    audioEncoding = std::make_shared<qarn::oru::cEncodingAudioAacCfg>();
  } else if (audio.codec == "opus") {
    auto opus = std::make_shared<qarn::oru::cEncodingAudioOpusCfg>();
    if (audio.bandwidth == "auto") {
      opus->setBandwidth("fullband");
    } else if (!audio.bandwidth.empty()) {
      opus->setBandwidth(audio.bandwidth);
    }
    if (!audio.bitrateType.empty()) opus->setBitrateType(audio.bitrateType);
    if (audio.frameSize != 0) opus->setFrameSize(audio.frameSize);
    if (!audio.type.empty()) opus->setAudioType(audio.type);
    audioEncoding = opus;
  }
  audioEncoding->setQueueSize(10);
  if (audio.bitrateKbps != 0) audioEncoding->setBitrate(audio.bitrateKbps);
  return Error();
}

Error CVelmoraTransmitterPlugin::GetStreamInformationsCB(std::vector<OruStreamInformationWithPreview>& list) {
  std::lock_guard<std::recursive_mutex> op(opMutex);
  Error result;
  if (!list.empty()) {
    for (auto& record : list) {
      const auto stream = findStream(record.windowId);
      if (!stream) {
        result = Error(404, "a stream with given windowId was not found");
        continue;
      }
      const OruStreamInformation info = stream->getStreamInformation();
      record.roomId = info.roomId;
      record.url = info.url;
      record.audioEnabled = info.audioEnabled;
      OruPreview preview = getPreview(record.windowId);
      record.windowId = preview.windowId;
      record.image = std::move(preview.image);
      record.label = std::move(preview.label);
    }
  } else {
    for (const auto& entry : streamEntries()) {
      const OruStreamInformation info = entry.second->getStreamInformation();
      OruStreamInformationWithPreview record;
      static_cast<OruStreamInformation&>(record) = info;
      OruPreview preview = getPreview(entry.first);
      record.image = std::move(preview.image);
      record.label = std::move(preview.label);
      list.push_back(std::move(record));
    }
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto label = labels.find(list[i].windowId);
    if (label != labels.end()) {
      list[i].label = label->second;
    } else if (list[i].label.empty()) {
      list[i].label = inputLabel(i);
    }
  }
  return result;
}

Error CVelmoraTransmitterPlugin::GetStatusCB(std::vector<OruStatus>& list) {
  std::lock_guard<std::recursive_mutex> op(opMutex);
  Error result;
  if (!list.empty()) {
    for (auto& record : list) {
      const auto stream = findStream(record.windowId);
      if (stream) {
        record = stream->getStatus();
      } else {
        GenerateEmptyStatus(record);
        result = Error(404, "One or more stream with given ID was not found");
      }
    }
  } else {
    for (const auto& entry : streamEntries()) {
      OruStatus status = entry.second->getStatus();
      if (!status.url.empty()) list.push_back(std::move(status));
    }
    if (list.empty()) {
      if (const auto idle = findStream(0)) {
        list.push_back(idle->getStatus());
      } else {
        OruStatus status;
        status.roomId = "0";
        status.outputBitrateKbps = 0;
        status.status = "not-started";
        list.push_back(std::move(status));
      }
    }
  }
  for (auto& record : list) {
    if (record.windowId != 0 && !qarn::oru::cWindowCaptureNative::isWindowCapturable(record.windowId)) {
      record.status = "error";
      record.outputBitrateKbps = -1;
      record.audioEnabled = false;
    }
    if (!hostActive) record.status = "inactive";
  }
  return result;
}

Error CVelmoraTransmitterPlugin::GetPreviewsCB(OruPreviewsInformation& info) {
  std::lock_guard<std::recursive_mutex> op(opMutex);
  Error result;
  auto& list = info.previews;
  const auto byWindowId = [](const OruPreview& a, const OruPreview& b) { return a.windowId < b.windowId; };
  if (!list.empty()) {
    for (auto& record : list) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (record.windowId != 0 && !qarn::oru::cWindowListing::isAvailableWindow(record.windowId)) {
        result = Error(404, "Specified window ID not available");
        continue;
      }
      record = getPreview(record.windowId);
      const auto label = labels.find(record.windowId);
      if (label != labels.end()) record.label = label->second;
    }
    std::stable_sort(list.begin(), list.end(), byWindowId);
    return result;
  }
  list.push_back(getPreview(0));
  if (const auto listing = qarn::oru::cWindowListing::getWindowListing(0, "", true, true, true)) {
    for (auto& window : *listing) {
      OruPreview record;
      record.windowId = window.first;
      record.image = window.second.getWindowPreview(false);
      list.push_back(std::move(record));
    }
  }
  std::stable_sort(list.begin(), list.end(), byWindowId);
  if (list.size() > 1) list[1].label = kFullscreenLabel;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].label.empty()) list[i].label = inputLabel(i);
    labels[list[i].windowId] = list[i].label;
  }
  return result;
}

Error CVelmoraTransmitterPlugin::GetPluginInformationCB(OruPluginInformation& information) {
  information.version = kPluginVersion;
  information.id = "Avid";
  information.runner = "Avid Media Composer";
  information.description = "Velmora Transmitter Plugin for Avid Media Composer";
  information.requirements = "Avid Media Composer 2021+";
  return Error();
}

Error CVelmoraTransmitterPlugin::StatisticsCB(std::vector<OruPipelineStatistics>& list) {
  std::lock_guard<std::recursive_mutex> op(opMutex);
  list = oruWebStatisticsAllPipelines();
  return Error();
}

OruPreview CVelmoraTransmitterPlugin::getPreview(long long windowId) {
  std::lock_guard<std::recursive_mutex> op(opMutex);
  OruPreview preview;
  preview.windowId = windowId;
  if (windowId != 0) {
    if (isWindowIdInRange(windowId)) {
      preview.image = qarn::oru::cWindowListing::getWindowPreview(windowId, true, 1).getWindowPreview(false);
    }
    return preview;
  }
  preview.label = "Playback";
  LaunchPlaybackSnapshotPipeline();
  std::shared_ptr<cPipelineOru> snapshot;
  {
    std::lock_guard<std::mutex> state(stateMutex);
    snapshot = snapshotPipeline;
  }
  std::atomic<bool> done{false};
  std::string image;
  const std::function<void()> hook = previewWorkerHook;
  std::thread worker([&] {
    // Nothing may leave the worker: a failed snapshot is an empty picture.
    try {
      if (hook) hook();
      if (snapshot) image = snapshot->getAppSinkSampleRaw();
    } catch (const std::exception& e) {
      image.clear();
      ControlDiagnostic(std::string("Playback preview failed: ") + e.what());
    } catch (...) {
      image.clear();
      ControlDiagnostic("Playback preview failed.");
    }
    done = true;
  });
  try {
    while (!done) {
      SendVideoFrameToPipeline(snapshot);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  } catch (...) {
    worker.join();
    throw;
  }
  worker.join();
  preview.image = std::move(image);
  return preview;
}

bool CVelmoraTransmitterPlugin::LaunchPlaybackSnapshotPipeline() {
  std::lock_guard<std::recursive_mutex> op(opMutex);
  std::shared_ptr<cPipelineOru> previous;
  {
    std::lock_guard<std::mutex> state(stateMutex);
    previous = std::move(snapshotPipeline);
  }
  previous.reset();  // a running snapshot stops with its wrapper
  RefreshPlaybackInfo();
  uint32_t frameWidth = 0, frameHeight = 0;
  int32_t rateNum = 0, rateDen = 1, bytes = 0;
  {
    std::lock_guard<std::mutex> state(stateMutex);
    frameWidth = width;
    frameHeight = height;
    rateNum = streamRateNum;
    rateDen = streamRateDen;
    bytes = frameBytes;
  }
  auto source = std::make_shared<qarn::oru::cCaptureVideoAppSrc>();
  source->setVideoFormat("v210");
  source->setResolution(frameWidth, frameHeight);
  source->setFramerate(rateNum, rateDen);
  auto pipeline = std::make_shared<cPipelineOru>(source, std::make_shared<qarn::oru::cEncodingVideoJpegCfg>(), nullptr,
                                                 nullptr, std::make_shared<qarn::oru::cStreamingAppCfg>());
  // Frames of another size than this one are not pushed into the snapshot.
  pipeline->setWidth(frameWidth);
  pipeline->setHeight(frameHeight);
  pipeline->setFrameBytes(bytes);
  pipeline->setStartTimeInMs(static_cast<uint64_t>(static_cast<double>(oru::os::monotonicNs()) / 1000000.0));
  const bool started = pipeline->build() && pipeline->start();
  if (!started) ControlDiagnostic("Failed to start PlaybackSnapshot pipeline.");
  std::lock_guard<std::mutex> state(stateMutex);
  snapshotPipeline = std::move(pipeline);
  return started;
}

void CVelmoraTransmitterPlugin::GenerateEmptyStatus(OruStatus& status) {
  status.status = "error";
  status.outputBitrateKbps = -1;
  status.url.clear();
  status.roomId.clear();
  status.audioEnabled = false;
}

void CVelmoraTransmitterPlugin::oruWebStatisticsPipeline(OruPipelineStatistics& record, std::string label,
                                                         qarn::oru::cCaptureAndStreamingPipeline* pipeline) {
  std::lock_guard<std::recursive_mutex> op(opMutex);
  record.windowLabel = std::move(label);
  if (pipeline) {
    qarn::oru::cCaptureAndStreamingPipeline& p = *pipeline;
    // Every figure of the tick from the same published figures; the pipeline status and
    // the pipeline's running time are read from the pipeline now.
    const auto snapshot = p.statsSnapshot();
    const qarn::oru::sStreamingStatsSnapshot& s = *snapshot;
    auto& status = record.status;
    status.status = p.getStatsStatusStatus();
    status.avDrift = p.getStatsStatusAVDrift(s);
    status.framerateUnderrun = p.getStatsStatusFramerateUnderrun(s);
    status.videoEncoderTooSlow = p.getStatsStatusVideoEncoderTooSlow(s);
    status.bufferQueueOverflowing = p.getStatsStatusBufferOverflowing(s);
    status.networkTooSlow = p.getStatsStatusNetworkTooSlow(s);
    auto& running = record.runningtime;
    running.pipeline = p.getStatsRunningTimePipeline();
    running.video.capture = p.getStatsRunningTimeVideoCapture(s);
    running.video.encoding = p.getStatsRunningTimeVideoEnc(s);
    running.video.encodingOut = p.getStatsRunningTimeVideoEncQueueOut(s);
    running.audio.capture = p.getStatsRunningTimeAudioCapture(s);
    running.audio.encoding = p.getStatsRunningTimeAudioEnc(s);
    running.audio.encodingOut = p.getStatsRunningTimeAudioEncQueueOut(s);
    running.avDrift = p.getStatsRunningTimeAVDrift(s);
    auto& video = record.video;
    video.videoCapture = p.getStatsVideoCapture(s);
    video.videoInResolution = p.getVideoResolutionIn(s);
    video.videoEncoding = p.getStatsVideoEncoding(s);
    video.videoOutResolution = p.getVideoResolutionOut(s);
    video.videoCodecImplementation = p.getVideoEncoderImplementation() + "/" + p.getVideoCodec();
    record.audio.audioCapture = p.getStatsAudioCapture(s);
    auto& queues = record.queues;
    queues.video.buffersCaptureOut = p.getStatsQueuesVideoCapture(s);
    queues.video.buffersEncodingOut = p.getStatsQueuesVideoEnc(s);
    queues.audio.buffersCaptureOut = p.getStatsQueuesAudioCapture(s);
    queues.audio.buffersEncodingOut = p.getStatsQueuesAudioEnc(s);
    auto& rate = record.rate;
    rate.video.in = p.getStatsRateVideoIn(s);
    rate.video.out = p.getStatsRateVideoOut(s);
    rate.video.dropped = p.getStatsRateVideoDropped(s);
    rate.video.duplicated = p.getStatsRateVideoDupplicate(s);
    rate.audio.in = p.getStatsRateAudioIn(s);
    rate.audio.out = p.getStatsRateAudioOut(s);
    rate.audio.dropped = p.getStatsRateAudioDropped(s);
    record.streaming.totalKbytes = p.getStatsStreamingOut(s);
    record.streaming.bitrateKbps = p.getStatsStreamingBitrate(s);
  }
  record.hardware = hardware;
  auto& config = record.pluginConfig;
  config.pluginVersion = kPluginVersion;
  config.bitrateKbps = configVideoBitrate;
  config.framerateNum = static_cast<uint32_t>(configRateNum);
  config.framerateDenom = static_cast<uint32_t>(configRateDen);
  if (pipeline) config.protocol = pipeline->getStreamingProtocol();
}

std::vector<OruPipelineStatistics> CVelmoraTransmitterPlugin::oruWebStatisticsAllPipelines() {
  std::lock_guard<std::recursive_mutex> op(opMutex);
  const auto recordOf = [this](int64_t windowId, const std::shared_ptr<cStreamingPipelineOru>& stream) {
    OruPipelineStatistics record;
    const OruStreamInformation info = stream->getStreamInformation();
    record.pluginConfig.url = info.url;
    record.pluginConfig.roomId = info.roomId;
    const auto label = labels.find(windowId);
    oruWebStatisticsPipeline(record, label != labels.end() ? label->second : "Unknown", stream->getEnginePipeline());
    return record;
  };
  std::vector<OruPipelineStatistics> result;
  for (const auto& entry : streamEntries()) {
    if (!entry.second->isRunning()) continue;
    result.push_back(recordOf(entry.first, entry.second));
    if (entry.first == 0 && result.size() > 1) {
      // The host's playback comes first; the record it displaces moves to the end.
      std::swap(result.front(), result.back());
    }
  }
  if (result.empty()) {
    if (const auto idle = findStream(0)) result.push_back(recordOf(0, idle));
  }
  return result;
}

std::shared_ptr<cStreamingPipelineOru> CVelmoraTransmitterPlugin::findStream(int64_t windowId) {
  std::lock_guard<std::mutex> state(stateMutex);
  const auto it = streams.find(windowId);
  return it == streams.end() ? nullptr : it->second;
}

std::vector<std::pair<int64_t, std::shared_ptr<cStreamingPipelineOru>>> CVelmoraTransmitterPlugin::streamEntries() {
  std::lock_guard<std::mutex> state(stateMutex);
  std::vector<std::pair<int64_t, std::shared_ptr<cStreamingPipelineOru>>> entries;
  entries.reserve(streams.size());
  for (const auto& entry : streams) {
    if (entry.second) entries.emplace_back(entry.first, entry.second);
  }
  return entries;
}

std::shared_ptr<qarn::oru::cEncodingVideoCfg> CVelmoraTransmitterPlugin::testVideoEncoding() {
  std::lock_guard<std::recursive_mutex> op(opMutex);
  return videoEncoding;
}

std::shared_ptr<qarn::oru::cEncodingAudioCfg> CVelmoraTransmitterPlugin::testAudioEncoding() {
  std::lock_guard<std::recursive_mutex> op(opMutex);
  return audioEncoding;
}

std::vector<int64_t> CVelmoraTransmitterPlugin::testStreamOrder() {
  std::vector<int64_t> order;
  for (const auto& entry : streamEntries()) order.push_back(entry.first);
  return order;
}

void CVelmoraTransmitterPlugin::testSetPreviewWorkerHook(std::function<void()> hook) {
  std::lock_guard<std::recursive_mutex> op(opMutex);
  previewWorkerHook = std::move(hook);
}

void CVelmoraTransmitterPlugin::testSetFinalStopHook(std::function<void()> hook) {
  std::lock_guard<std::recursive_mutex> op(opMutex);
  finalStopHook = std::move(hook);
}
