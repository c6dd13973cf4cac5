/*
 * Plays a host application against a loaded plug-in module and reports what went wrong.
 * prepareEnvironment() has to succeed before run(), which then loads the module, takes the device
 * control, sets up video and audio, streams, and undoes it all in reverse order. Failed checks are
 * collected in m_failures and mostly do not stop the run. A separate pump thread feeds video
 * buffers between startStreams() and stopStreams(), while the calling thread plays the companion
 * application over HTTP. With a cycle count set, runCycles() repeats part of the sequence and
 * measures growth instead.
 */
#include "Scenario.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "ControlClient.h"
#include "ProcessFigures.h"
#include "SimObject.h"
#include "TestPorts.h"
#include "hostsdk/HWSDK.h"
#include "parser/PortPreference.h"

namespace hostsim {

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// A missing file reads as an empty string, which lets verdicts() poll a log that may not exist
// yet.
std::string readFile(const std::string& path) {
  std::ifstream file(path);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The records between "<pre>" and "</pre>" of the statistics page.
json statisticsRecords(const std::string& page) {
  const auto open = page.find("<pre>");
  const auto close = page.find("</pre>");
  // Missing or reversed tags give null and bad JSON gives a discarded value; both fail the
  // caller's is_array() test.
  if (open == std::string::npos || close == std::string::npos || close < open) return nullptr;
  // The 5 is the length of "<pre>". With the tags at 10 and 30, the text is the 15 characters from
  // 15 to 29.
  return json::parse(page.substr(open + 5, close - open - 5), nullptr, false);
}

// The condition is tested at least once, and once more after the limit, so something that came
// true during the last sleep still counts.
template <class Condition>
bool within(std::chrono::milliseconds limit, Condition condition) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return condition();
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

}  // namespace

Scenario::Scenario(ScenarioOptions options) : m_options(std::move(options)) {}

// The pump must be joined first: destroying a joinable std::thread ends the program. The folder is
// removed only if one was made, and errors in removing it are ignored.
Scenario::~Scenario() {
  m_pumping.store(false);
  if (m_pump.joinable()) m_pump.join();
  if (!m_home.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(m_home, ec);
  }
}

// Writes m_failures without a lock, so it belongs to the thread that runs the scenario; the pump
// and preview threads do not call it.
void Scenario::fail(const std::string& step, const std::string& what) { m_failures.push_back(step + ": " + what); }

// Hands the condition back, so a caller can stop where the later steps depend on it and otherwise
// just record the failure.
bool Scenario::check(bool condition, const std::string& step, const std::string& what) {
  if (!condition) fail(step, what);
  return condition;
}

// Sets environment variables for the whole process, so it has to come before the module is loaded.
// It also creates m_pipe, which playCompanion() and verdicts() use without a null test.
bool Scenario::prepareEnvironment() {
  // An array and not a pointer to a literal, because mkdtemp() writes the chosen name into it.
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
  // A value the caller has already set is kept.
  if (!getenv("ORU_SIM_CONTROL_BASE_PORT")) setenv("ORU_SIM_CONTROL_BASE_PORT", "0", 1);
  m_pipe = std::make_unique<ServicePipeReader>();
  if (m_pipe->path().empty()) {
    fail("environment", "no service pipe");
    return false;
  }
  setenv("ORU_SIM_SERVICE_PIPE", m_pipe->path().c_str(), 1);
  return true;
}

// Returns false only where there is nothing to go on with: no module, no singleton, missing parts
// or no selected instance. Other failed checks are recorded and the start-up continues.
bool Scenario::loadAndStartUp() {
  std::string error;
  m_module = PluginModule::load(m_options.modulePath, &error);
  if (!m_module) {
    fail("A1", error);
    return false;
  }
  const EntryPoints& entry = m_module->entryPoints();
  m_host = new SimHost;
  m_errlog = new SimErrLog;
  m_notification = new SimNotification;
  m_audioCallbacks = new SimAudioCallbacks(SimAudioCallbacks::Content::kSine, 2, 1024);
  m_pool = std::make_unique<SimFramePool>(8, 1280, 720);

  ACFPtr<IACFPluginDefinition> pluginDefinition;
  check(entry.registerPlugin(m_host.get(), pluginDefinition.out()) == ACF_OK, "A2", "ACFRegisterPlugin");
  ACFPtr<IACFComponentDefinition> componentDefinition;
  check(entry.registerComponent(m_host.get(), 0, componentDefinition.out()) == ACF_OK, "A3", "ACFRegisterComponent");
  check(entry.startup(m_host.get()) == ACF_OK, "A4", "ACFStartup");
  const auto component = m_host->factory().lastComponentDefinition();
  ACFPtr<IACFUnknown> unknown;
  // The ids in the first init record of the component the host's factory saw last are the key
  // under which the singleton is looked up.
  if (component && !component->inits().empty()) {
    const auto init = component->inits().front();
    unknown = m_host->singletons().Lookup(init.compId, init.clsid);
  }
  if (!check(bool(unknown), "A4", "no singleton registered")) return false;
  unknown->QueryInterface(IID_IACFSingleton, m_singleton.outVoid());
  unknown->QueryInterface(IID_IPlugin_Setup, m_setup.outVoid());
  unknown->QueryInterface(IID_IHw_InstanceEnumeration, m_instances.outVoid());
  // The three QueryInterface results are judged here together, by their pointers and not by their
  // return codes.
  if (!check(m_singleton && m_setup && m_instances, "A5", "the main component's parts")) return false;
  // The status is asked for only after Init() succeeded. The expected value is 2 here and 4 after
  // Term() in shutDown().
  check(m_singleton->Init() == ACF_OK && m_singleton->GetStatus() == 2, "A5", "Init / GetStatus");
  check(m_setup->Construct(m_errlog.get()) == ACF_OK, "A6", "Construct");
  check(m_instances->GetNumHwInstances() == 1, "A7", "one hardware instance");
  return check(m_instances->SelectHwInstance("Velmora Plus", 0) == ACF_OK, "A7", "SelectHwInstance");
}

// Counterpart of releaseControl(). The parts are further interfaces asked of the same control, and
// a non-null m_control later tells run() that there is still something to release.
bool Scenario::takeControl() {
  if (!check(m_setup->GetHwControl(m_control.out()) == ACF_OK && m_control, "A8", "GetHwControl")) return false;
  m_control->QueryInterface(IID_IVideo_Stream, m_video.outVoid());
  m_control->QueryInterface(IID_IAudio_Stream, m_audio.outVoid());
  m_control->QueryInterface(IID_IHw_Sharing, m_sharing.outVoid());
  m_control->QueryInterface(IID_IHw_Check, m_check.outVoid());
  return check(m_video && m_audio && m_sharing && m_check, "A8", "the device control's parts");
}

void Scenario::setUpVideoAndAudio() {
  check(m_control->SetNotificationCallback(m_notification.get()) == ACF_OK, "B9", "SetNotificationCallback");
  // Taken before ConfigureStream() so that the check below is for exactly one more notification,
  // whatever was counted earlier; device cycles come through here repeatedly.
  const uint64_t initialised = m_notification->count(HWSDK::kNotify_PlaybackInitialized);
  {
    // The enumerator holds the control: it and every format go before the control does.
    ACFPtr<HWSDK::IVideo_FormatEnumerator> formats;
    ACFPtr<HWSDK::IVideo_BasicFormat> chosen;
    unsigned int formatCount = 0;
    if (check(m_video->EnumVideoFormat(formats.out()) == ACF_OK && formats, "B10", "EnumVideoFormat")) {
      check(formats->GetFormatCount(&formatCount) == ACF_OK && formatCount == 56, "B10", "56 formats");
      for (unsigned int i = 0; i < formatCount; ++i) {  // the enumerator reports no end
        ACFPtr<HWSDK::IVideo_BasicFormat> format;
        if (formats->NextFormat(format.out()) != ACF_OK || !format) continue;
        // The loop goes on to the last format, but the first match is kept.
        if (!chosen && format->GetWidth() == 1280 && format->GetWholeFrameRate() == 25) chosen = format;
      }
    }
    // Without a matching format SetOutputFormat() is skipped and the set-up goes on, so the
    // failure shows up in the report.
    if (check(bool(chosen), "B10", "no 1280 x 720 at 25 fps")) {
      check(m_video->SetOutputFormat(chosen.get()) == ACF_OK, "B11", "SetOutputFormat");
    }
  }
  check(m_control->ConfigureStream(HWSDK::kStreamType_Video, HWSDK::kStreamMode_PlayStreaming) == ACF_OK, "B12",
        "ConfigureStream");
  check(m_notification->count(HWSDK::kNotify_PlaybackInitialized) == initialised + 1, "B12", "0x3001 once");
  check(m_notification->WaitTof(m_notification->tofCount() + 2, 5000), "B12", "tops of frame");

  {
    ACFPtr<HWSDK::IAudio_SampleRateEnumerator> rates;
    unsigned int rateCount = 0;
    HWSDK::AudioSampleRate rate{};
    check(m_audio->EnumSampleRates(rates.out()) == ACF_OK && rates && rates->GetSampleRateCount(&rateCount) == ACF_OK &&
              rateCount == 1 && rates->NextSampleRate(&rate) == ACF_OK && rate == 18,
          "C13", "one sample rate, 18");
    m_audio->SetSampleRate(rate);
  }
  // The starting values differ from the expected ones (recordLength -1 against 0, the channel
  // counts 0 against 2), so the check proves that the call wrote them.
  int playLength = 0, playChannels = 0, recordLength = -1, recordChannels = 0;
  check(m_audio->ConfigureAudioPlayRecordBuffers(6144, &playLength, 0, &playChannels, 0, &recordLength, 0,
                                                 &recordChannels, 48000.0, 40000) == ACF_OK &&
            playLength == 6144 && recordLength == 0 && playChannels == 2 && recordChannels == 2,
        "C14", "ConfigureAudioPlayRecordBuffers");
  // The callbacks are handed over before they are started.
  check(m_audio->InitializeCallbacks(m_audioCallbacks.get()) == ACF_OK, "C15", "InitializeCallbacks");
  check(m_audio->StartPlayRecCallbacks() == ACF_OK, "C15", "StartPlayRecCallbacks");
}

// Queues up to three buffers, starts audio and video together, then leaves the supply to the pump
// thread. Each call needs a stopStreams() before the next one: assigning to a std::thread that is
// still joinable ends the program.
void Scenario::startStreams() {
  for (int i = 0; i < 3; ++i) {
    SimVideoBuffer* buffer = m_pool->acquire();
    if (!buffer) break;
    check(m_video->SendVideoToPlayback(buffer) == ACF_OK, "D16", "SendVideoToPlayback");
    // Gives up the reference from acquire() whether or not the send succeeded; verdicts() compares
    // the buffers taken with those returned.
    buffer->Release();
  }
  check(m_control->RegisterStreamForSyncStart(HWSDK::kStreamType_Audio, HWSDK::kStreamMode_PlayStreaming) == ACF_OK &&
            m_control->RegisterStreamForSyncStart(HWSDK::kStreamType_Video, HWSDK::kStreamMode_PlayStreaming) ==
                ACF_OK,
        "D17", "RegisterStreamForSyncStart");
  // The card's own count, from the last top of frame's parameters (a new card starts again).
  const auto last = m_notification->lastTop();
  const uint64_t countBefore = last ? last->count : 0;
  unsigned long long tof = 0;
  check(m_control->SyncStartRegisteredStreams(0, &tof) == ACF_OK, "D18", "SyncStartRegisteredStreams");
  // The start must fall one to five tops of frame after the last one seen: after count 100, the
  // values 101 to 105 pass. With no top of frame yet, 1 to 5 pass.
  check(tof >= countBefore + 1 && tof <= countBefore + 5, "D18", "start top of frame " + std::to_string(tof));
  m_pumping.store(true);
  m_pump = std::thread([this] {
    uint64_t seen = m_notification->tofCount();
    while (m_pumping.load()) {
      // The limit of 200 brings the loop back to m_pumping even when no top of frame comes, so
      // stopStreams() is not left waiting in join().
      if (!m_notification->WaitTof(seen, 200)) continue;
      seen = m_notification->tofCount();
      // Tops up to three buffers in flight: with one still out, two are sent. An empty pool ends
      // the round until the next top of frame. The flag is tested here too, so a stop takes effect
      // between two buffers.
      while (m_pumping.load() && m_pool->inFlight() < 3) {
        SimVideoBuffer* buffer = m_pool->acquire();
        if (!buffer) break;
        m_video->SendVideoToPlayback(buffer);
        buffer->Release();
      }
    }
  });
}

// Goes through the companion's session in order: find the port, ask for information, start, let it
// stream, query, stop. An early return leaves the streams running; run() stops them as long as
// m_control is set.
void Scenario::playCompanion(json& summary) {
  const int port = publishedPort("AvidMediaComposer", 5000);
  summary["controlPort"] = port;
  if (!check(port > 0, "E20", "no port in the preference file")) return;
  const auto information = httpRequest(port, "GET", "pluginInformation");
  const auto info = json::parse(information.body, nullptr, false);
  check(information.status == 200 && info.is_object() && info.size() == 5, "E20",
        "pluginInformation: " + std::to_string(information.status) + " " + information.error);
  const int srtPort = oru::test::freeUdpPort();
  std::string receiverError;
  // The receiver's own run time is 60 s longer than the streaming time, which leaves room for the
  // requests around it.
  if (!check(m_receiver.start(m_options.receiverProgram, srtPort, m_options.seconds + 60, &receiverError), "E21",
             receiverError)) {
    return;
  }
  const json start = {{"roomId", "main"},
                      {"url", "srt://127.0.0.1:" + std::to_string(srtPort) + "?streamid=main"},
                      {"windowId", 0},
                      {"audioEnabled", true}};
  const auto started = httpRequest(port, "POST", "start", start.dump());
  check(started.status == 200, "E21", "start: " + std::to_string(started.status) + " " + started.body);
  // The wait comes first in the condition, so front() is only called once a line has arrived.
  check(m_pipe->waitForLines(1, 5s) && m_pipe->lines().front() == "START", "E21", "START in the pipe");
  // Half the streaming time in milliseconds: 10 seconds give 5000. The change scenarios stream one
  // half before the change and one after it.
  const auto half = std::chrono::milliseconds(500 * m_options.seconds);
  if (m_options.name == "rate-change") {
    std::this_thread::sleep_for(half);
    changeRate(summary);
    check(m_pipe->waitForLines(2, 10s), "R1", "no second START after the rate change");
    std::this_thread::sleep_for(half);
  } else if (m_options.name == "size-change") {
    std::this_thread::sleep_for(half);
    // Only the pool's picture size changes; the pump sends the new size with the next buffers it
    // acquires, and no call on the control announces it.
    m_pool->resize(960, 540);
    check(m_pipe->waitForLines(2, 10s), "Z1", "no second START after the size change");
    std::this_thread::sleep_for(half);
  } else if (m_options.name == "teardown") {
    std::this_thread::sleep_for(half);
    // The control is released in there, so the queries and the stop request below are left out and
    // only the receiver remains to be ended.
    tearDownUnderLoad(port, summary);
    m_receiverFigures = m_receiver.stop();
    return;
  } else {
    std::this_thread::sleep_for(std::chrono::seconds(m_options.seconds));
  }
  const auto previews = httpRequest(port, "GET", "previews");
  check(previews.status == 200 && previews.body.find("Playback") != std::string::npos, "E22",
        "previews " + std::to_string(previews.status));
  const auto status = httpRequest(port, "GET", "status");
  check(status.status == 200, "E22", "status " + std::to_string(status.status));
  const auto stats = httpRequest(port, "GET", "stats");
  const json records = statisticsRecords(stats.body);
  check(stats.status == 200 && records.is_array() && !records.empty(), "E22", "stats");
  if (records.is_array() && !records.empty()) summary["stats"] = records.front();
  const auto stopped = httpRequest(port, "POST", "stop");
  check(stopped.status == 200, "E23", "stop: " + std::to_string(stopped.status) + " " + stopped.body);
  // "full" expects START and STOP; the change scenarios expect START, START and STOP, hence 3.
  check(m_pipe->waitForLines(m_options.name == "full" ? 2 : 3, 5s), "E23", "STOP in the pipe");
  const auto again = httpRequest(port, "POST", "stop");
  // With nothing running any more, a stop has to be answered with 500.
  check(again.status == 500, "E23", "second stop: " + std::to_string(again.status));
  m_receiverFigures = m_receiver.stop();
}

// The host's new frame rate: 720p50 set up again while the stream runs.
void Scenario::changeRate(json& summary) {
  // Marks where the records of this change begin, for the gap measurement below. The pump thread
  // keeps running through the whole change.
  const size_t before = m_notification->tops().size();
  // Both streams are registered before the one stop call, and the same holds for the start further
  // down, so audio and video change state together.
  check(m_control->RegisterStreamForStop(HWSDK::kStreamType_Video) == ACF_OK &&
            m_control->RegisterStreamForStop(HWSDK::kStreamType_Audio) == ACF_OK &&
            m_control->StopRegisteredStreams() == ACF_OK,
        "R1", "stop for the rate change");
  {
    // The inner block lets go of the enumerator and the formats before the stream is configured
    // again.
    ACFPtr<HWSDK::IVideo_FormatEnumerator> formats;
    ACFPtr<HWSDK::IVideo_BasicFormat> chosen;
    unsigned int count = 0;
    if (m_video->EnumVideoFormat(formats.out()) == ACF_OK && formats && formats->GetFormatCount(&count) == ACF_OK) {
      for (unsigned int i = 0; i < count; ++i) {
        ACFPtr<HWSDK::IVideo_BasicFormat> format;
        if (formats->NextFormat(format.out()) != ACF_OK || !format) continue;
        if (!chosen && format->GetWidth() == 1280 && format->GetWholeFrameRate() == 50) chosen = format;
      }
    }
    check(chosen && m_video->SetOutputFormat(chosen.get()) == ACF_OK, "R1", "SetOutputFormat 720p50");
  }
  check(m_control->ConfigureStream(HWSDK::kStreamType_Video, HWSDK::kStreamMode_PlayStreaming) == ACF_OK, "R1",
        "ConfigureStream");
  unsigned long long tof = 0;
  check(m_control->RegisterStreamForSyncStart(HWSDK::kStreamType_Audio, HWSDK::kStreamMode_PlayStreaming) == ACF_OK &&
            m_control->RegisterStreamForSyncStart(HWSDK::kStreamType_Video, HWSDK::kStreamMode_PlayStreaming) ==
                ACF_OK &&
            m_control->SyncStartRegisteredStreams(0, &tof) == ACF_OK,
        "R1", "sync start at 50 fps");
  // The relaunch runs on the card's relaunch worker: the tops of frame keep coming.
  check(m_notification->WaitTof(m_notification->tofCount() + 50, 5000), "R2", "tops of frame at 50 fps");
  const auto tops = m_notification->tops();
  uint64_t largestGapNs = 0;
  // Starts at before + 1, so both ends of each gap lie after the mark: with 40 earlier records the
  // first gap is between records 40 and 41.
  for (size_t i = before + 1; i < tops.size(); ++i) {
    largestGapNs = std::max<uint64_t>(largestGapNs, tops[i].arrivalNs - tops[i - 1].arrivalNs);
  }
  summary["largestTopOfFrameGapMs"] = static_cast<double>(largestGapNs) / 1e6;
  // Ten frames of 20 ms: a gap of 150 ms passes, one of 200 ms fails.
  check(largestGapNs < 10 * 20'000'000ull, "R2",
        "largest top-of-frame gap " + std::to_string(largestGapNs / 1000000) + " ms");
}

// The host stops and releases the device while previews are asked for and a size change
// has just asked for a relaunch.
void Scenario::tearDownUnderLoad(int port, json& summary) {
  // The flag and the counters live on this stack frame and the preview thread refers to them, so
  // it has to be joined before the function returns.
  std::atomic<bool> asking{true};
  std::atomic<int> answered{0}, closed{0};
  std::thread previews([&] {
    while (asking.load()) {
      const auto answer = httpRequest(port, "GET", "previews");
      (answer.status == 0 ? closed : answered).fetch_add(1);
    }
  });
  m_pool->resize(960, 540);
  std::this_thread::sleep_for(100ms);
  // Stops and releases while requests are still coming in. Afterwards m_control is null, which
  // makes run() skip its own stop and release.
  stopStreams();
  releaseControl();
  asking.store(false);
  previews.join();
  summary["previewsAnswered"] = answered.load();
  summary["previewsClosed"] = closed.load();
  // Either outcome of a request is acceptable here, a status or a connection without an answer.
  // The check only makes sure that at least one request was completed.
  check(answered.load() + closed.load() > 0, "T1", "no preview request ran");
}

void Scenario::beSlow(json& summary) {
  // 45 ms inside one top of frame: more than a 40 ms frame late.
  const uint64_t slowAt = m_notification->tofCount() + 5;
  m_notification->delayAt(slowAt, 45'000'000);
  check(m_notification->WaitTof(slowAt + 10, 5000), "S1", "tops of frame after the slow one");
  unsigned int underruns = 0;
  check(m_video->GetVideoUnderrunCount(&underruns) == ACF_OK && underruns >= 1, "S1",
        "underruns " + std::to_string(underruns));
  // Stored before the stop, because the variable is used again for the count after it.
  summary["underruns"] = underruns;
  // Stops the streams itself, so run() goes straight on to the release. The stop is also part of
  // the test: the underrun count has to be 0 again after it.
  stopStreams();
  check(m_video->GetVideoUnderrunCount(&underruns) == ACF_OK && underruns == 0, "S2",
        "underruns after the stop " + std::to_string(underruns));
}

// Both streams are registered and then stopped by one call. The pump is ended after that, so
// buffers may still be sent while the card is stopping.
void Scenario::stopStreams() {
  check(m_control->RegisterStreamForStop(HWSDK::kStreamType_Video) == ACF_OK &&
            m_control->RegisterStreamForStop(HWSDK::kStreamType_Audio) == ACF_OK,
        "F24", "RegisterStreamForStop");
  check(m_control->StopRegisteredStreams() == ACF_OK, "F24", "StopRegisteredStreams");
  m_pumping.store(false);
  // After the join no second thread uses m_video, which releaseControl() resets.
  if (m_pump.joinable()) m_pump.join();
}

// Undoes takeControl() and the audio start. It expects stopped streams and a non-null control.
void Scenario::releaseControl() {
  check(m_audio->StopPlayRecCallbacks() == ACF_OK, "F25", "StopPlayRecCallbacks");
  HWSDK::ResetStatus resetStatus{};
  check(m_control->Reset(HWSDK::kResetType_Buffer, &resetStatus) == ACF_OK, "F25", "Reset");
  check(m_sharing->ReleaseHardware() == ACF_OK, "F26", "ReleaseHardware");
  // The parts are let go before Disconnect() and the control after it, so that resetting m_control
  // really drops the last reference.
  m_video.reset();
  m_audio.reset();
  m_sharing.reset();
  m_check.reset();
  check(m_setup->Disconnect() == ACF_OK, "F27", "Disconnect");
  m_control.reset();  // the last reference: the control and its card go
}

// Checks both answers of the unload query. The scenario's own three pointers go first; the host
// still holds the singleton, so the module must refuse. Once releaseAll() has dropped it, the
// module must agree, and only then is the shutdown entry point called.
void Scenario::shutDown() {
  const EntryPoints& entry = m_module->entryPoints();
  check(m_singleton->Term() == ACF_OK && m_singleton->GetStatus() == 4, "F28", "Term");
  m_singleton.reset();
  m_setup.reset();
  m_instances.reset();
  check(entry.canUnloadNow(m_host.get()) == ACF_E_FAIL, "F29", "unload refused while the singleton lives");
  m_host->releaseAll();
  check(entry.canUnloadNow(m_host.get()) == ACF_OK, "F29", "unload allowed");
  check(entry.shutdown() == ACF_OK, "F30", "ACFShutdown");
}

// Judges the whole run from the records kept by the host objects, the pipe and the receiver. It
// runs after shutDown(), so what the teardown itself wrote is included.
void Scenario::verdicts(json& summary) {
  const std::string& name = m_options.name;
  // The slow-host scenario does not play the companion, so its list of expected pipe lines stays
  // empty.
  const bool streamed = name != "slow-host";
  const bool relaunched = name == "rate-change" || name == "size-change";
  const auto lines = m_pipe->lines();
  summary["pipe"] = lines;
  if (name == "teardown") {
    // The relaunch may or may not have come through before the teardown, so only the first and
    // last lines are fixed.
    check(lines.size() >= 2 && lines.front() == "START" && lines.back() == "STOP", "G", "pipe lines");
  } else {
    std::vector<std::string> expected;
    if (streamed) expected = relaunched ? std::vector<std::string>{"START", "START", "STOP"}
                                        : std::vector<std::string>{"START", "STOP"};
    check(lines == expected, "G", "pipe lines");
  }
  check(m_pool->violations().empty(), "G", "frame pool: " + m_pool->describeViolations());
  check(m_pool->acquired() == m_pool->returned(), "G",
        "buffers " + std::to_string(m_pool->acquired()) + " out, " + std::to_string(m_pool->returned()) + " back");
  const auto tops = m_notification->tops();
  bool countsRise = !tops.empty();
  // Counts of 7, 8, 9 pass; 7, 9 or 7, 7 fail, and so does a run without a single top of frame.
  for (size_t i = 1; i < tops.size(); ++i) countsRise = countsRise && tops[i].count == tops[i - 1].count + 1;
  check(countsRise, "G", "top-of-frame counts rise by one");
  check(m_audioCallbacks->calls(SimAudioCallbacks::Op::kFirstCallback) == 1, "G", "one first audio callback");
  const auto quit = m_options.companionProgram + "\tquit\tvelmora-plus\n";
  // The log entry may appear after the shutdown has returned, so the file is read again until the
  // line is there or 10 s have passed.
  check(within(10s, [&] { return readFile(m_companionLog).find(quit) != std::string::npos; }), "G",
        "the companion was not asked to quit");
  check(within(10s, [] { return zombieChildren() == 0; }), "G", "a child was left unreaped");
  std::vector<std::string> unexpected;
  for (const auto& e : m_errlog->entries()) {
    // Whole texts are compared, including the line break at the end of the first one. Performance
    // entries are let through by their kind; anything else is listed in the failure.
    const bool expectedText = e.kind == SimErrLog::Kind::kText && (e.text == "Simulating Hardware RELEASE\n" ||
                                                                   e.text == "VelmoraPlugin - StartPlayRecCallbacks");
    const bool performance = e.kind == SimErrLog::Kind::kSample || e.kind == SimErrLog::Kind::kIntervalStart ||
                             e.kind == SimErrLog::Kind::kIntervalStop;
    if (!expectedText && !performance) unexpected.push_back(e.file + ": " + e.text);
  }
  check(unexpected.empty(), "G", "unexpected error-log entries: " + json(unexpected).dump());

  summary["framesSent"] = m_pool->acquired();
  summary["topsOfFrame"] = tops.size();
  summary["audioSamplesDelivered"] = m_audioCallbacks->samplesDelivered();
  summary["receiver"] = m_receiverFigures;
  // From here on the receiver's figures are judged. Slow-host has none, and a teardown breaks the
  // stream off at no fixed point.
  if (!streamed || name == "teardown") return;
  if (relaunched && m_receiverFigures.is_object()) {
    // The default of 0 makes a missing figure fail just like a wrong one.
    check(m_receiverFigures.value("videoFrames", 0) > 0, "G", "no frames at the receiver");
    // One connection for the first launch and one for the relaunch.
    check(m_receiverFigures.value("connections", 0) == 2, "G", "receiver connections");
    if (name == "size-change") {
      check(m_receiverFigures.value("width", 0) == 960 && m_receiverFigures.value("height", 0) == 540, "G",
            "receiver picture size after the change");
    }
    check(m_receiverFigures.value("error", "") == "", "G", "receiver error " + m_receiverFigures.value("error", ""));
    return;
  }
  if (m_receiverFigures.is_object()) {
    // Four fifths of the frames that 25 fps would give: 10 seconds need at least 200 of 250.
    const int wanted = static_cast<int>(0.8 * 25 * m_options.seconds);
    const int frames = m_receiverFigures.value("videoFrames", 0);
    check(frames >= wanted, "G", "receiver frames " + std::to_string(frames) + " < " + std::to_string(wanted));
    check(m_receiverFigures.value("width", 0) == 1280 && m_receiverFigures.value("height", 0) == 720, "G",
          "receiver picture size");
    check(m_receiverFigures.value("lumaLevels", 0) >= 2, "G", "receiver luma levels do not change");
    check(m_receiverFigures.value("audioSamples", 0) > 0, "G", "no audio at the receiver");
    // Accepts 950 to 1050 Hz. A missing value counts as 0 and fails.
    check(std::fabs(m_receiverFigures.value("toneHz", 0.0) - 1000.0) <= 50.0, "G", "tone not 1 kHz");
    check(m_receiverFigures.value("connections", 0) == 1, "G", "receiver connections");
    check(m_receiverFigures.value("streamIds", json::array()) == json::array({"main"}), "G", "stream id");
  } else {
    // Also reached by a change scenario whose receiver printed no figures.
    fail("G", "no receiver figures");
  }
}

// Repeats one kind of work and samples the process between rounds. "device" takes and releases the
// control each time; "stream" keeps the card running and starts and stops the stream over HTTP;
// any other kind starts and stops the card's streams on one control. Growth is measured against
// the first round.
void Scenario::runCycles(json& summary) {
  const bool device = m_options.cycleKind == "device";
  const bool stream = m_options.cycleKind == "stream";
  int port = 0;
  json start;
  if (stream) {
    startStreams();
    port = publishedPort("AvidMediaComposer", 5000);
    const int srtPort = oru::test::freeUdpPort();
    std::string receiverError;
    if (!check(port > 0, "cycles", "no port in the preference file") ||
        !check(m_receiver.start(m_options.receiverProgram, srtPort, 24 * 3600, &receiverError), "cycles",
               receiverError)) {
      return;
    }
    start = {{"roomId", "main"},
             {"url", "srt://127.0.0.1:" + std::to_string(srtPort) + "?streamid=main"},
             {"windowId", 0},
             {"audioEnabled", true}};
  }
  json samples = json::array();
  struct Baseline {
    long rss;
    int fds;
    int threads;
    int live;
  } base{};
  long rssAt100 = -1;
  // Cycle 0 comes on top of the requested number: 200 cycles make 201 rounds. The first recorded
  // failure ends the loop, since later figures would say little.
  for (int cycle = 0; cycle <= m_options.cycles && m_failures.empty(); ++cycle) {
    if (stream) {
      // Instrumented builds start and stop pipelines slowly: a longer bound than the host's.
      const auto started = httpRequest(port, "POST", "start", start.dump(), 30000);
      check(started.status == 200, "cycle " + std::to_string(cycle),
            "start " + std::to_string(started.status) + " " + started.body + started.error);
      std::this_thread::sleep_for(300ms);
      const auto stopped = httpRequest(port, "POST", "stop", "", 30000);
      check(stopped.status == 200, "cycle " + std::to_string(cycle),
            "stop " + std::to_string(stopped.status) + " " + stopped.body + stopped.error);
      // The cool-down: a start is refused until it has passed.
      std::this_thread::sleep_for(2100ms);
    } else {
      // Without a control nothing below could run; takeControl() has already recorded why.
      if (device && !takeControl()) break;
      if (device) setUpVideoAndAudio();
      startStreams();
      m_notification->WaitTof(m_notification->tofCount() + 10, 2000);  // ten frames
      stopStreams();
      if (device) releaseControl();
    }
    // The host's own records (notifications, log entries, factory calls, pipe lines) would
    // grow with the run and hide the module's figures.
    m_notification->clearRecords();
    // All four records are emptied before the figures are taken, in the warm-up cycle too, so
    // baseline and samples are measured in the same state.
    m_errlog->clear();
    m_host->factory().clearCalls();
    m_pipe->clearLines();
    if (cycle == 0) {  // the warm-up cycle sets the baseline
      // Memory, threads and descriptors that are set up once on first use are part of the baseline
      // and do not show up as growth.
      base = {residentKilobytes(), openDescriptors(), threadCount(), liveObjects()};
      continue;
    }
    if (cycle == 100) rssAt100 = residentKilobytes();
    // With 250 cycles, samples are taken at 100, 200 and 250.
    if (cycle % 100 == 0 || cycle == m_options.cycles) {
      const json sample = {{"cycle", cycle},           {"VmRSS", residentKilobytes()},
                           {"VmHWM", peakResidentKilobytes()}, {"fds", openDescriptors()},
                           {"threads", threadCount()}, {"liveObjects", liveObjects()},
                           {"poolSize", m_pool->freeCount() + m_pool->inFlight()},
                           {"heapInUse", heapInUseKilobytes()}, {"heapHeld", heapHeldKilobytes()}};
      std::fprintf(stderr, "hostsim: %s\n", sample.dump().c_str());
      samples.push_back(sample);
    }
  }
  summary["cycles"] = samples;
  summary["baseline"] = {{"VmRSS", base.rss}, {"fds", base.fds}, {"threads", base.threads}, {"liveObjects", base.live}};
  // Deltas of the last cycle to the warm-up cycle, before the final stop.
  if (!samples.empty()) {
    // No samples exist when a failure ended the loop early, and the deltas are then left out.
    const json& last = samples.back();
    summary["deltas"] = {{"VmRSS", last["VmRSS"].get<long>() - base.rss},
                         {"fds", last["fds"].get<int>() - base.fds},
                         {"threads", last["threads"].get<int>() - base.threads},
                         {"liveObjects", last["liveObjects"].get<int>() - base.live}};
  }
  // Beside the raw figure: what stays resident once the allocator has returned its free pages.
  summary["VmRSSAfterTrim"] = trimmedResidentKilobytes();
  // Leaves out the first 100 cycles. With 500 cycles, 50000 KB at cycle 100 and 50800 KB at the
  // end, the slope is 800 / 400 = 2 KB per cycle.
  if (rssAt100 >= 0 && m_options.cycles > 100 && !samples.empty()) {
    summary["rssSlopeKbPerCycle"] = static_cast<double>(samples.back()["VmRSS"].get<long>() - rssAt100) /
                                    static_cast<double>(m_options.cycles - 100);
  }
  if (stream) {
    // This kind started the card's streams once before the loop, so they are stopped once after
    // it.
    stopStreams();
    m_receiverFigures = m_receiver.stop();
    summary["receiver"] = m_receiverFigures;
  }
}

// Chooses between the cycle run and a single scenario and always gets to the clean-up at the end,
// even when the start-up fails; the summary then carries the reason in "failures".
json Scenario::run() {
  json summary;
  summary["scenario"] = m_options.cycles > 0 ? "cycles-" + m_options.cycleKind : m_options.name;
  const auto started = std::chrono::steady_clock::now();
  // Device cycles take the control themselves in each round, so it is not taken here for them. A
  // failed load or start-up skips the whole block.
  if (loadAndStartUp() && (m_options.cycles > 0 && m_options.cycleKind == "device" ? true : takeControl())) {
    if (m_options.cycles > 0) {
      if (m_options.cycleKind != "device") setUpVideoAndAudio();
      runCycles(summary);
      // Null after device cycles, which have already released it in their last round.
      if (m_control) releaseControl();
      shutDown();
    } else {
      setUpVideoAndAudio();
      startStreams();
      if (m_options.name == "slow-host") {
        beSlow(summary);
      } else {
        playCompanion(summary);
        // Null after the teardown scenario, which stopped and released everything itself.
        if (m_control) stopStreams();
      }
      if (m_control) releaseControl();
      shutDown();
      verdicts(summary);
    }
  }
  summary["seconds"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // The host's own objects go after the module was shut down. Any object still counted after that
  // is held by a reference that was not given back.
  m_pool.reset();
  m_notification.reset();
  m_audioCallbacks.reset();
  m_errlog.reset();
  m_host.reset();
  summary["liveHostObjects"] = liveObjects();
  check(liveObjects() == 0, "G", std::to_string(liveObjects()) + " host objects still alive");
  // Written last, so that the live-object check just above is included.
  summary["failures"] = m_failures;
  return summary;
}

}  // namespace hostsim
