// The card's control-service operations: the server start and the operations the server
// calls. Every operation runs under the card's operations lock.
#include <mutex>

#include "CVelmoraTransmitterPlugin.h"
#include "OruTrace.h"
#include "cStreamingPipelineOru.h"
#include "cSystemDescription.h"
#include "cWindowCaptureNative.h"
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
  webServer->RegisterStartStreamCB([this](OruStreamInformationWithId& info) { return StartStreamCB(info); });
  webServer->RegisterStopStreamsCB([this]() { return StopStreamsCB(); });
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
