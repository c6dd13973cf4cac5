#include "Scenario.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "ControlClient.h"
#include "PluginModule.h"
#include "ProcessFigures.h"
#include "ReceiverProcess.h"
#include "ServicePipeReader.h"
#include "SimAudioCallbacks.h"
#include "SimErrLog.h"
#include "SimFramePool.h"
#include "SimHost.h"
#include "SimNotification.h"
#include "SimObject.h"
#include "TestPorts.h"
#include "hostsdk/HWSDK.h"
#include "parser/PortPreference.h"

namespace hostsim {

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

std::string readFile(const std::string& path) {
  std::ifstream file(path);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The records between "<pre>" and "</pre>" of the statistics page.
json statisticsRecords(const std::string& page) {
  const auto open = page.find("<pre>");
  const auto close = page.find("</pre>");
  if (open == std::string::npos || close == std::string::npos || close < open) return nullptr;
  return json::parse(page.substr(open + 5, close - open - 5), nullptr, false);
}

}  // namespace

void Scenario::fail(const std::string& step, const std::string& what) { m_failures.push_back(step + ": " + what); }

bool Scenario::check(bool condition, const std::string& step, const std::string& what) {
  if (!condition) fail(step, what);
  return condition;
}

bool Scenario::prepareEnvironment() {
  char pattern[] = "/tmp/hostsim_home_XXXXXX";
  if (!mkdtemp(pattern)) {
    fail("environment", "no temporary HOME");
    return false;
  }
  m_home = pattern;
  setenv("HOME", m_home.c_str(), 1);
  // The control service writes its port into this folder; nothing in the plug-in makes it.
  std::error_code ec;
  std::filesystem::create_directories(m_home + "/Library/Application Support/" + kOruPreferenceFolder, ec);
  if (ec) {
    fail("environment", "no preference folder: " + ec.message());
    return false;
  }
  m_companionLog = m_home + "/companion.log";
  setenv("ORU_SIM_FAKE_COMPANION_LOG", m_companionLog.c_str(), 1);
  setenv("ORU_SIM_COMPANION_OPEN", (m_options.companionProgram + " open velmora-plus").c_str(), 1);
  setenv("ORU_SIM_COMPANION_QUIT", (m_options.companionProgram + " quit velmora-plus").c_str(), 1);
  if (!getenv("ORU_SIM_CONTROL_BASE_PORT")) setenv("ORU_SIM_CONTROL_BASE_PORT", "0", 1);
  return true;
}

json Scenario::run() {
  json summary;
  summary["scenario"] = m_options.name;
  const auto started = std::chrono::steady_clock::now();

  ServicePipeReader pipe;
  if (!check(!pipe.path().empty(), "pipe", "no service pipe")) return summary;
  setenv("ORU_SIM_SERVICE_PIPE", pipe.path().c_str(), 1);

  // A: load.
  std::string error;
  auto module = PluginModule::load(m_options.modulePath, &error);
  if (!module) {
    fail("load", error);
    summary["failures"] = m_failures;
    return summary;
  }
  const EntryPoints& entry = module->entryPoints();
  ACFPtr<SimHost> host(new SimHost);
  ACFPtr<SimErrLog> errlog(new SimErrLog);
  ACFPtr<SimNotification> notification(new SimNotification);
  ACFPtr<SimAudioCallbacks> audioCallbacks(new SimAudioCallbacks(SimAudioCallbacks::Content::kSine, 2, 1024));
  auto framePool = std::make_unique<SimFramePool>(8, 1280, 720);
  SimFramePool& pool = *framePool;
  ReceiverProcess receiver;
  json receiverFigures;
  std::atomic<bool> pumping{false};
  std::thread pump;

  {
    ACFPtr<IACFPluginDefinition> pluginDefinition;
    check(entry.registerPlugin(host.get(), pluginDefinition.out()) == ACF_OK, "A2", "ACFRegisterPlugin");
    ACFPtr<IACFComponentDefinition> componentDefinition;
    check(entry.registerComponent(host.get(), 0, componentDefinition.out()) == ACF_OK, "A3", "ACFRegisterComponent");
    check(entry.startup(host.get()) == ACF_OK, "A4", "ACFStartup");
    const auto component = host->factory().lastComponentDefinition();
    ACFPtr<IACFUnknown> unknown;
    if (component && !component->inits().empty()) {
      const auto init = component->inits().front();
      unknown = host->singletons().Lookup(init.compId, init.clsid);
    }
    if (!check(bool(unknown), "A4", "no singleton registered")) {
      summary["failures"] = m_failures;
      return summary;
    }
    ACFPtr<IACFSingleton> singleton;
    ACFPtr<HWSDK::IPlugin_Setup> setup;
    ACFPtr<HWcommon::IHw_InstanceEnumeration> instances;
    unknown->QueryInterface(IID_IACFSingleton, singleton.outVoid());
    unknown->QueryInterface(IID_IPlugin_Setup, setup.outVoid());
    unknown->QueryInterface(IID_IHw_InstanceEnumeration, instances.outVoid());
    unknown.reset();
    if (!check(singleton && setup && instances, "A5", "the main component's parts")) {
      summary["failures"] = m_failures;
      return summary;
    }
    check(singleton->Init() == ACF_OK && singleton->GetStatus() == 2, "A5", "Init / GetStatus");
    check(setup->Construct(errlog.get()) == ACF_OK, "A6", "Construct");
    check(instances->GetNumHwInstances() == 1, "A7", "one hardware instance");
    check(instances->SelectHwInstance("Velmora Plus", 0) == ACF_OK, "A7", "SelectHwInstance");

    ACFPtr<HWSDK::IHw_Control> control;
    if (!check(setup->GetHwControl(control.out()) == ACF_OK && control, "A8", "GetHwControl")) {
      summary["failures"] = m_failures;
      return summary;
    }
    ACFPtr<HWSDK::IVideo_Stream> video;
    ACFPtr<HWSDK::IAudio_Stream> audio;
    ACFPtr<HWSDK::IHw_Sharing> sharing;
    ACFPtr<HWSDK::IHw_Check> hwCheck;
    control->QueryInterface(IID_IVideo_Stream, video.outVoid());
    control->QueryInterface(IID_IAudio_Stream, audio.outVoid());
    control->QueryInterface(IID_IHw_Sharing, sharing.outVoid());
    control->QueryInterface(IID_IHw_Check, hwCheck.outVoid());
    check(video && audio && sharing && hwCheck, "A8", "the device control's parts");

    // B: video.
    check(control->SetNotificationCallback(notification.get()) == ACF_OK, "B9", "SetNotificationCallback");
    ACFPtr<HWSDK::IVideo_FormatEnumerator> formats;
    ACFPtr<HWSDK::IVideo_BasicFormat> chosen;
    unsigned int formatCount = 0;
    if (check(video->EnumVideoFormat(formats.out()) == ACF_OK && formats, "B10", "EnumVideoFormat")) {
      check(formats->GetFormatCount(&formatCount) == ACF_OK && formatCount == 56, "B10", "56 formats");
      for (unsigned int i = 0; i < formatCount; ++i) {
        ACFPtr<HWSDK::IVideo_BasicFormat> format;
        if (formats->NextFormat(format.out()) != ACF_OK || !format) continue;
        if (!chosen && format->GetWidth() == 1280 && format->GetWholeFrameRate() == 25) chosen = format;
      }
    }
    if (check(bool(chosen), "B10", "no 1280 x 720 at 25 fps")) {
      check(video->SetOutputFormat(chosen.get()) == ACF_OK, "B11", "SetOutputFormat");
    }
    check(control->ConfigureStream(HWSDK::kStreamType_Video, HWSDK::kStreamMode_PlayStreaming) == ACF_OK, "B12",
          "ConfigureStream");
    check(notification->count(HWSDK::kNotify_PlaybackInitialized) == 1 &&
              notification->count(HWSDK::kNotify_PlaybackReady) == 1,
          "B12", "0x3001 and 0x3004 once");
    check(notification->WaitTof(3, 5000), "B12", "tops of frame");

    // C: audio.
    ACFPtr<HWSDK::IAudio_SampleRateEnumerator> rates;
    unsigned int rateCount = 0;
    HWSDK::AudioSampleRate rate{};
    check(audio->EnumSampleRates(rates.out()) == ACF_OK && rates && rates->GetSampleRateCount(&rateCount) == ACF_OK &&
              rateCount == 1 && rates->NextSampleRate(&rate) == ACF_OK && rate == 18,
          "C13", "one sample rate, 18");
    audio->SetSampleRate(rate);
    int playLength = 0, playChannels = 0, recordLength = -1, recordChannels = 0;
    check(audio->ConfigureAudioPlayRecordBuffers(6144, &playLength, 0, &playChannels, 0, &recordLength, 0,
                                                 &recordChannels, 48000.0, 40000) == ACF_OK &&
              playLength == 6144 && recordLength == 0 && playChannels == 2 && recordChannels == 2,
          "C14", "ConfigureAudioPlayRecordBuffers");
    check(audio->InitializeCallbacks(audioCallbacks.get()) == ACF_OK, "C15", "InitializeCallbacks");
    check(audio->StartPlayRecCallbacks() == ACF_OK, "C15", "StartPlayRecCallbacks");

    // D: start.
    for (int i = 0; i < 3; ++i) {
      SimVideoBuffer* buffer = pool.acquire();
      if (!buffer) break;
      check(video->SendVideoToPlayback(buffer) == ACF_OK, "D16", "SendVideoToPlayback");
      buffer->Release();
    }
    check(control->RegisterStreamForSyncStart(HWSDK::kStreamType_Audio, HWSDK::kStreamMode_PlayStreaming) == ACF_OK &&
              control->RegisterStreamForSyncStart(HWSDK::kStreamType_Video, HWSDK::kStreamMode_PlayStreaming) ==
                  ACF_OK,
          "D17", "RegisterStreamForSyncStart");
    const uint64_t countBefore = notification->tofCount();
    unsigned long long tof = 0;
    check(control->SyncStartRegisteredStreams(0, &tof) == ACF_OK, "D18", "SyncStartRegisteredStreams");
    check(tof >= countBefore + 1 && tof <= countBefore + 5, "D18", "start top of frame " + std::to_string(tof));
    pumping.store(true);
    pump = std::thread([&] {
      uint64_t seen = notification->tofCount();
      while (pumping.load()) {
        if (!notification->WaitTof(seen, 200)) continue;
        seen = notification->tofCount();
        while (pumping.load() && pool.inFlight() < 3) {
          SimVideoBuffer* buffer = pool.acquire();
          if (!buffer) break;
          video->SendVideoToPlayback(buffer);
          buffer->Release();
        }
      }
    });

    // E: the companion's part.
    const int port = publishedPort("AvidMediaComposer", 5000);
    summary["controlPort"] = port;
    if (check(port > 0, "E20", "no port in the preference file")) {
      const auto information = httpRequest(port, "GET", "pluginInformation");
      const auto info = json::parse(information.body, nullptr, false);
      check(information.status == 200 && info.is_object() && info.size() == 5, "E20",
            "pluginInformation: " + std::to_string(information.status) + " " + information.error);
      const int srtPort = oru::test::freeUdpPort();
      std::string receiverError;
      if (check(receiver.start(m_options.receiverProgram, srtPort, m_options.seconds + 60, &receiverError), "E21",
                receiverError)) {
        const json start = {{"roomId", "main"},
                            {"url", "srt://127.0.0.1:" + std::to_string(srtPort) + "?streamid=main"},
                            {"windowId", 0},
                            {"audioEnabled", true}};
        const auto started = httpRequest(port, "POST", "start", start.dump());
        check(started.status == 200, "E21", "start: " + std::to_string(started.status) + " " + started.body);
        check(pipe.waitForLines(1, 5s) && pipe.lines().front() == "START", "E21", "START in the pipe");
        std::this_thread::sleep_for(std::chrono::seconds(m_options.seconds));
        const auto status = httpRequest(port, "GET", "status");
        check(status.status == 200, "E22", "status " + std::to_string(status.status));
        const auto stats = httpRequest(port, "GET", "stats");
        const json records = statisticsRecords(stats.body);
        check(stats.status == 200 && records.is_array() && !records.empty(), "E22", "stats");
        if (records.is_array() && !records.empty()) summary["stats"] = records.front();
        const auto stopped = httpRequest(port, "POST", "stop");
        check(stopped.status == 200, "E23", "stop: " + std::to_string(stopped.status) + " " + stopped.body);
        check(pipe.waitForLines(2, 5s), "E23", "STOP in the pipe");
        const auto again = httpRequest(port, "POST", "stop");
        check(again.status == 500, "E23", "second stop: " + std::to_string(again.status));
        receiverFigures = receiver.stop();
      }
    }

    // F: release.
    check(control->RegisterStreamForStop(HWSDK::kStreamType_Video) == ACF_OK &&
              control->RegisterStreamForStop(HWSDK::kStreamType_Audio) == ACF_OK,
          "F24", "RegisterStreamForStop");
    check(control->StopRegisteredStreams() == ACF_OK, "F24", "StopRegisteredStreams");
    pumping.store(false);
    if (pump.joinable()) pump.join();
    check(audio->StopPlayRecCallbacks() == ACF_OK, "F25", "StopPlayRecCallbacks");
    HWSDK::ResetStatus resetStatus{};
    check(control->Reset(HWSDK::kResetType_Buffer, &resetStatus) == ACF_OK, "F25", "Reset");
    check(sharing->ReleaseHardware() == ACF_OK, "F26", "ReleaseHardware");
    chosen.reset();
    formats.reset();
    rates.reset();
    video.reset();
    audio.reset();
    sharing.reset();
    hwCheck.reset();
    check(setup->Disconnect() == ACF_OK, "F27", "Disconnect");
    control.reset();  // the last reference: the control and its card go
    check(singleton->Term() == ACF_OK && singleton->GetStatus() == 4, "F28", "Term");
    singleton.reset();
    setup.reset();
    instances.reset();
    check(entry.canUnloadNow(host.get()) == ACF_E_FAIL, "F29", "unload refused while the singleton lives");
    host->releaseAll();
    check(entry.canUnloadNow(host.get()) == ACF_OK, "F29", "unload allowed");
    check(entry.shutdown() == ACF_OK, "F30", "ACFShutdown");
  }

  // G: what every party saw.
  const auto lines = pipe.lines();
  summary["pipe"] = lines;
  check(lines == std::vector<std::string>{"START", "STOP"}, "G", "pipe lines");
  check(pool.violations().empty(), "G", "frame pool: " + pool.describeViolations());
  check(pool.acquired() == pool.returned(), "G",
        "buffers " + std::to_string(pool.acquired()) + " out, " + std::to_string(pool.returned()) + " back");
  const auto tops = notification->tops();
  bool countsRise = !tops.empty();
  for (size_t i = 1; i < tops.size(); ++i) countsRise = countsRise && tops[i].count == tops[i - 1].count + 1;
  check(countsRise, "G", "top-of-frame counts rise by one");
  check(audioCallbacks->calls(SimAudioCallbacks::Op::kFirstCallback) == 1, "G", "one first audio callback");
  const auto quit = m_options.companionProgram + "\tquit\tvelmora-plus\n";
  bool quitSeen = false;
  for (int i = 0; i < 500 && !quitSeen; ++i) {
    quitSeen = readFile(m_companionLog).find(quit) != std::string::npos;
    if (!quitSeen) std::this_thread::sleep_for(20ms);
  }
  check(quitSeen, "G", "the companion was not asked to quit");
  bool noZombie = false;
  for (int i = 0; i < 500 && !noZombie; ++i) {
    noZombie = zombieChildren() == 0;
    if (!noZombie) std::this_thread::sleep_for(20ms);
  }
  check(noZombie, "G", "a child was left unreaped");
  std::vector<std::string> unexpected;
  for (const auto& e : errlog->entries()) {
    if (e.kind == SimErrLog::Kind::kText &&
        (e.text == "Simulating Hardware RELEASE\n" || e.text == "VelmoraPlugin - StartPlayRecCallbacks")) {
      continue;
    }
    if (e.kind == SimErrLog::Kind::kSample || e.kind == SimErrLog::Kind::kIntervalStart ||
        e.kind == SimErrLog::Kind::kIntervalStop) {
      continue;
    }
    unexpected.push_back(e.file + ": " + e.text);
  }
  check(unexpected.empty(), "G", "unexpected error-log entries: " + json(unexpected).dump());

  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  summary["framesSent"] = pool.acquired();
  summary["topsOfFrame"] = tops.size();
  summary["audioSamplesDelivered"] = audioCallbacks->samplesDelivered();
  summary["seconds"] = elapsed;
  summary["receiver"] = receiverFigures;
  if (receiverFigures.is_object()) {
    const int wanted = static_cast<int>(0.8 * 25 * m_options.seconds);
    check(receiverFigures.value("videoFrames", 0) >= wanted, "G",
          "receiver frames " + std::to_string(receiverFigures.value("videoFrames", 0)) + " < " +
              std::to_string(wanted));
    check(receiverFigures.value("width", 0) == 1280 && receiverFigures.value("height", 0) == 720, "G",
          "receiver picture size");
    check(receiverFigures.value("lumaLevels", 0) >= 2, "G", "receiver luma levels do not change");
    check(receiverFigures.value("audioSamples", 0) > 0, "G", "no audio at the receiver");
    check(std::fabs(receiverFigures.value("toneHz", 0.0) - 1000.0) <= 50.0, "G", "tone not 1 kHz");
    check(receiverFigures.value("connections", 0) == 1, "G", "receiver connections");
    check(receiverFigures.value("streamIds", json::array()) == json::array({"main"}), "G", "stream id");
  } else {
    fail("G", "no receiver figures");
  }
  framePool.reset();
  notification.reset();
  audioCallbacks.reset();
  errlog.reset();
  host.reset();
  summary["liveHostObjects"] = liveObjects();
  check(liveObjects() == 0, "G", std::to_string(liveObjects()) + " host objects still alive");
  summary["failures"] = m_failures;
  std::error_code ec;
  std::filesystem::remove_all(m_home, ec);
  return summary;
}

}  // namespace hostsim
