// The host's whole sequence against the real module: load, register, start up, construct,
// select, take the device control, set up video and audio, sync-start, pump frames and
// audio at the host's rate, play the companion's part over HTTP (a stream of window 0
// with audio to a local SRT receiver), stop, release, shut down, and check what every
// party saw. Each step's failure is collected with the step's name.
#pragma once

#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "PluginModule.h"
#include "ReceiverProcess.h"
#include "ServicePipeReader.h"
#include "SimAudioCallbacks.h"
#include "SimErrLog.h"
#include "SimFramePool.h"
#include "SimHost.h"
#include "SimNotification.h"

namespace hostsim {

struct ScenarioOptions {
  std::string modulePath;
  std::string receiverProgram;   // sim_receiver
  std::string companionProgram;  // the fake companion, set as the quit and open commands
  std::string name = "full";     // full, rate-change, size-change, slow-host, teardown
  int seconds = 10;              // streaming time
  int cycles = 0;                // repeated start/stop cycles instead of one run (0: none)
  // stream: the companion's start and stop of window 0 (the cool-down waited out); host: the
  // host's sync start, ten frames and stop; device: a whole device control each cycle.
  std::string cycleKind = "host";
};

class Scenario {
 public:
  explicit Scenario(ScenarioOptions options);
  ~Scenario();

  // Prepares the process before the module is loaded, while it has no other threads:
  // a temporary HOME with the preference folder, the companion settings and its record.
  // False (with failures) when that cannot be done.
  bool prepareEnvironment();
  // Runs the sequence (or the cycles); the summary (figures, pipe lines, receiver figures,
  // failures).
  nlohmann::json run();
  const std::vector<std::string>& failures() const { return m_failures; }

 private:
  void fail(const std::string& step, const std::string& what);
  bool check(bool condition, const std::string& step, const std::string& what);

  bool loadAndStartUp();          // A1-A7
  bool takeControl();             // A8
  void setUpVideoAndAudio();      // B9-C15
  void startStreams();            // D16-D19
  void playCompanion(nlohmann::json& summary);  // E20-E23
  void beSlow(nlohmann::json& summary);         // a top of frame the host holds up
  void changeRate(nlohmann::json& summary);     // 720p50 while streaming
  void tearDownUnderLoad(int port, nlohmann::json& summary);
  void stopStreams();             // F24-F25
  void releaseControl();          // F26-F27
  void shutDown();                // F28-F30
  void verdicts(nlohmann::json& summary);       // G
  void runCycles(nlohmann::json& summary);

  ScenarioOptions m_options;
  std::string m_home;
  std::string m_companionLog;
  std::vector<std::string> m_failures;

  std::unique_ptr<ServicePipeReader> m_pipe;
  std::unique_ptr<PluginModule> m_module;
  ACFPtr<SimHost> m_host;
  ACFPtr<SimErrLog> m_errlog;
  ACFPtr<SimNotification> m_notification;
  ACFPtr<SimAudioCallbacks> m_audioCallbacks;
  std::unique_ptr<SimFramePool> m_pool;
  ReceiverProcess m_receiver;
  nlohmann::json m_receiverFigures;

  ACFPtr<IACFSingleton> m_singleton;
  ACFPtr<HWSDK::IPlugin_Setup> m_setup;
  ACFPtr<HWcommon::IHw_InstanceEnumeration> m_instances;
  ACFPtr<HWSDK::IHw_Control> m_control;
  ACFPtr<HWSDK::IVideo_Stream> m_video;
  ACFPtr<HWSDK::IAudio_Stream> m_audio;
  ACFPtr<HWSDK::IHw_Sharing> m_sharing;
  ACFPtr<HWSDK::IHw_Check> m_check;

  std::atomic<bool> m_pumping{false};
  std::thread m_pump;
};

}  // namespace hostsim
