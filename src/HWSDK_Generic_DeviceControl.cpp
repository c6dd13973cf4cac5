#include "HWSDK_Generic_DeviceControl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "CVelmoraTransmitterPlugin.h"
#include "HWSDK_Generic_Enumerators.h"
#include "HWSDK_Generic_VersionedDevice.h"
#include "HostCallGuard.h"
#include "hostsdk/HWC_Basics_Utils.h"
#include "oru/os/oru_os.h"

namespace {
// The error log's file name for this source; the host's log readers rely on its spelling.
constexpr const char kLogFile[] = "src/HWSDK_Generic_DeviceControl";
constexpr const char kFamilyName[] = "VelmoraPlusFamily";
constexpr int kChannels = 2;
std::atomic<Generic_DeviceControl::CardMaker> g_cardMaker{nullptr};
}  // namespace

// A failure written to the host's error log: "Error Code: " and the code's name, or the
// name of the variable that held it.
#define LOG_CODE(code) Plugin_LogErr((code), kLogFile, __LINE__, "Error Code: " #code)
#define LOG_VARIABLE(variable) Plugin_LogErr((variable), kLogFile, __LINE__, "Error Code: " #variable)

AcfResult StreamConfigurations::RegisterToStart(HWSDK::StreamType type, HWSDK::StreamMode mode) {
  if (!IsValidStreamType(type) || !IsValidStreamMode(mode)) {
    return Plugin_LogErr(ACF_E_INVALIDARG, kLogFile, __LINE__, "Error Code: ACF_E_INVALIDARG");
  }
  m_entries[type].mode = mode;
  m_entries[type].registeredToStart = 1;
  return ACF_OK;
}

AcfResult StreamConfigurations::MarkAsStarting(HWSDK::StreamType type) {
  if (!IsValidStreamType(type)) {
    return Plugin_LogErr(ACF_E_INVALIDARG, kLogFile, __LINE__, "Error Code: ACF_E_INVALIDARG");
  }
  if (!m_entries[type].registeredToStart) {
    return Plugin_LogErr(ACF_E_UNEXPECTED, kLogFile, __LINE__, "Error Code: ACF_E_UNEXPECTED");
  }
  m_entries[type].started = 1;
  m_entries[type].registeredToStart = 0;
  return ACF_OK;
}

AcfResult StreamConfigurations::RegisterToStop(HWSDK::StreamType type) {
  if (!IsValidStreamType(type)) {
    return Plugin_LogErr(ACF_E_INVALIDARG, kLogFile, __LINE__, "Error Code: ACF_E_INVALIDARG");
  }
  m_entries[type].registeredToStop = 1;
  return ACF_OK;
}

AcfResult StreamConfigurations::MarkAsStopped(HWSDK::StreamType type) {
  if (!IsValidStreamType(type)) {
    return Plugin_LogErr(ACF_E_INVALIDARG, kLogFile, __LINE__, "Error Code: ACF_E_INVALIDARG");
  }
  m_entries[type].started = 0;
  m_entries[type].registeredToStop = 0;
  return ACF_OK;
}

const StreamConfigurations::Entry& StreamConfigurations::checkedEntry(HWSDK::StreamType in_eStream,
                                                                      const char* function) const {
  if (!IsValidStreamType(in_eStream)) {
    HWcommon::FatalCheckFailed("IsValidStreamType(in_eStream)", kLogFile, __LINE__, function);
  }
  return m_entries[in_eStream];
}

bool StreamConfigurations::IsRegisteredToStart(HWSDK::StreamType in_eStream) const {
  return checkedEntry(in_eStream, __func__).registeredToStart != 0;
}

bool StreamConfigurations::IsStopped(HWSDK::StreamType in_eStream) const {
  return checkedEntry(in_eStream, __func__).started == 0;
}

bool StreamConfigurations::IsRegisteredToStop(HWSDK::StreamType in_eStream) const {
  return checkedEntry(in_eStream, __func__).registeredToStop != 0;
}

bool StreamConfigurations::IsSingleFramePlayMode(HWSDK::StreamType in_eStream) const {
  return checkedEntry(in_eStream, __func__).mode == HWSDK::kStreamMode_PlaySingleFrame;
}

// ---------------------------------------------------------------------------------------
// GenericErrorLog
// ---------------------------------------------------------------------------------------

GenericErrorLog::GenericErrorLog(HWSDK::IErrLog* log) : m_log(log) {}

AcfResult GenericErrorLog::LogError(unsigned int code, const char* file, int line, const char* format, ...) {
  if (m_log) {
    va_list args;
    va_start(args, format);
    LogError_vaList(code, file, line, format, args);
    va_end(args);
  }
  return static_cast<AcfResult>(code);
}

AcfResult GenericErrorLog::LogError_vaList(unsigned int code, const char* file, int line, const char* format,
                                           va_list args) {
  char text[1024] = {};
  const int32_t written = hwc_c_snprintf_va(text, 1023, -1, format, args);
  size_t length = written > 0 ? std::min<size_t>(static_cast<size_t>(written), std::strlen(text)) : 0;
  if (length < sizeof text - 1) text[length++] = '\n';
  text[length] = '\0';
  return m_log->LogError(static_cast<AcfResult>(code), file, line, text);
}

AcfResult GenericErrorLog::FatalAssertionOccured(unsigned int code, const char* file, int line, const char* text) {
  if (!m_log) return static_cast<AcfResult>(code);
  return m_log->FatalAssertion(static_cast<AcfResult>(code), file, line, text);
}

AcfResult GenericErrorLog::TakeSample(int* sample, const char* name, int value) {
  return m_log->TakeSample(sample, name, value);
}

AcfResult GenericErrorLog::StartInterval(int* interval, const char* name) {
  return m_log->StartInterval(interval, name);
}

AcfResult GenericErrorLog::StopInterval(int* interval) { return m_log->StopInterval(interval); }

// ---------------------------------------------------------------------------------------
// Creation, identity and lifetime
// ---------------------------------------------------------------------------------------

AcfResult Generic_DeviceControl::AcquireDeviceControl(HWcommon::IHw_Instance* instance, HWSDK::IErrLog* errLog,
                                                      IACFUnknown* host, HWSDK::IHw_Control** out) {
  if (!errLog) return ACF_E_POINTER;
  return GuardHostCall([&]() -> AcfResult {
    if (!host || !instance || !out) return LOG_CODE(ACF_E_POINTER);
    *out = nullptr;
    const char* family = instance->GetFamilyName();
    if (!family || std::strcmp(family, kFamilyName) != 0) return LOG_CODE(ACF_E_INVALIDARG);
    auto* control = new (std::nothrow) Generic_DeviceControl(instance, errLog, host);
    if (!control) return LOG_CODE(ACF_E_OUTOFMEMORY);
    AcfResult l_acfResult = GuardHostCall([&] { return control->LoadHardware(); });
    if (ACFSUCCEEDED(l_acfResult)) l_acfResult = control->QueryInterface(IID_IHw_Control, reinterpret_cast<void**>(out));
    if (ACFFAILED(l_acfResult)) {
      LOG_VARIABLE(l_acfResult);
      delete control;
      return l_acfResult;
    }
    return l_acfResult;
  });
}

Generic_DeviceControl::Generic_DeviceControl(HWcommon::IHw_Instance* instance, HWSDK::IErrLog* errLog,
                                             IACFUnknown* host)
    : m_errorLog(errLog), m_instance(instance), m_host(host) {
  m_pool.SetStepValue(2);
  m_resources.SetStepValue(2);
  if (m_host && ACFFAILED(m_host->QueryInterface(IID_IACFComponentFactory, m_factory.outVoid()))) m_factory.reset();
}

Generic_DeviceControl::~Generic_DeviceControl() {
  // The card first: its teardown ends its threads and the control service, and hands its
  // queued frames back, before the pool and the host's interfaces go.
  m_card.reset();
  while (m_pool.GetCount() > 0) {
    CGenericVideoBuffer* wrapper = m_pool[0];
    m_pool.DeleteElem(0);
    if (wrapper) wrapper->Release();
  }
  for (uint64_t i = 0; i < m_resources.GetCount(); ++i) {
    if (m_resources[i]) m_resources[i]->Release();
  }
  m_instance.reset();
  m_pool.Clear();
  m_resources.Clear();
  m_factory.reset();
  m_host.reset();
  m_sink.reset();
}

void Generic_DeviceControl::SetCardMakerForTests(CardMaker maker) { g_cardMaker.store(maker); }

AcfResult Generic_DeviceControl::LoadHardware() {
  if (!m_card) {
    const CardMaker maker = g_cardMaker.load();
    m_card.reset(maker ? maker(m_errorLog, m_host.get()) : new CVelmoraTransmitterPlugin(m_errorLog, m_host.get()));
  }
  const AcfResult resources = LoadVersionedResources();
  if (ACFFAILED(resources)) return resources;
  {
    std::lock_guard<std::mutex> lock(m_poolMutex);
    if (!m_pool.EnsureReserve(kInitialWrappers)) return LOG_CODE(ACF_E_OUTOFMEMORY);
    for (uint64_t i = 0; i < kInitialWrappers; ++i) {
      auto* wrapper = new CGenericVideoBuffer;
      m_pool.InsertElem(m_pool.GetCount(), wrapper);
    }
  }
  if (!m_streams) {
    m_streams.reset(new (std::nothrow) StreamConfigurations());
    if (!m_streams) return LOG_CODE(ACF_E_OUTOFMEMORY);
  }
  return ACF_OK;
}

AcfResult Generic_DeviceControl::LoadVersionedResources() {
  if (!m_card) return LOG_CODE(ACF_E_UNEXPECTED);
  if (m_resources.GetCount() > 0) return ACF_OK;
  for (unsigned int index = 0; index < CGenericVersionedResource::GetNumOfVersionedResources(); ++index) {
    HWSDK::IHw_VersionedResource* resource = nullptr;
    const AcfResult l_acfErr =
        CGenericVersionedResource::GetVersionedResource(index, m_card.get(), m_host.get(), &resource);
    if (ACFFAILED(l_acfErr)) return LOG_VARIABLE(l_acfErr);
    if (!m_resources.InsertElem(m_resources.GetCount(), resource)) {
      resource->Release();
      return LOG_CODE(ACF_E_OUTOFMEMORY);
    }
  }
  return ACF_OK;
}

AcfResult Generic_DeviceControl::QueryInterface(const _acfUID& iid, void** out) {
  if (!out) return ACF_E_POINTER;
  *out = nullptr;
  if (iid == IID_IHw_Control || iid == IID_IACFUnknown) {
    *out = static_cast<HWSDK::IHw_Control*>(this);
  } else if (iid == IID_IVideo_Stream) {
    *out = static_cast<HWSDK::IVideo_Stream*>(this);
  } else if (iid == IID_IAudio_Stream) {
    *out = static_cast<HWSDK::IAudio_Stream*>(this);
  } else if (iid == IID_IHw_Capabilities) {
    *out = static_cast<HWSDK::IHw_Capabilities*>(this);
  } else if (iid == IID_IHw_Check) {
    *out = static_cast<HWSDK::IHw_Check*>(this);
  } else if (iid == IID_IHw_Sharing) {
    *out = static_cast<HWSDK::IHw_Sharing*>(this);
  } else if (iid == IID_ILTC_Input) {
    *out = static_cast<HWSDK::ILTC_Input*>(this);
  } else if (iid == IID_ILTC_Output) {
    *out = static_cast<HWSDK::ILTC_Output*>(this);
  } else if (iid == IID_IACFComponentFactory) {
    return GuardHostCall([&] {
      std::lock_guard<std::recursive_mutex> lock(m_ctrlMutex);
      if (!m_factory) {
        const AcfResult asked = m_host->QueryInterface(IID_IACFComponentFactory, m_factory.outVoid());
        if (ACFFAILED(asked)) return asked;
      }
      m_factory->AddRef();
      *out = m_factory.get();
      return ACF_OK;
    });
  } else {
    return ACF_E_NOINTERFACE;
  }
  AddRef();
  return ACF_OK;
}

uint32_t Generic_DeviceControl::AddRef() { return static_cast<uint32_t>(m_refCount.fetch_add(1) + 1); }

uint32_t Generic_DeviceControl::Release() {
  const int32_t left = m_refCount.fetch_sub(1) - 1;
  if (left == 0) delete this;
  return static_cast<uint32_t>(left);
}

// ---------------------------------------------------------------------------------------
// IHw_Control
// ---------------------------------------------------------------------------------------

AcfResult Generic_DeviceControl::SetNotificationCallback(HWSDK::IHWSDKNotification* sink) {
  return GuardHostCall([&] {
    if (!sink) {
      if (m_card) m_card->CloseCard();
      return ACF_E_POINTER;
    }
    if (!m_card) return LOG_CODE(ACF_E_UNEXPECTED);
    {
      std::lock_guard<std::mutex> lock(m_sinkMutex);
      m_sink = sink;
    }
    if (ACFFAILED(m_card->SetNotificationCallback(sink))) return LOG_CODE(ACF_E_UNEXPECTED);
    return ACF_OK;
  });
}

ACFPtr<HWSDK::IHWSDKNotification> Generic_DeviceControl::CurrentSink() {
  std::lock_guard<std::mutex> lock(m_sinkMutex);
  return m_sink;
}

AcfResult Generic_DeviceControl::GetHwInstance(HWcommon::IHw_Instance** out) {
  if (!out) return ACF_E_POINTER;
  return GuardHostCall([&] {
    std::lock_guard<std::recursive_mutex> lock(m_ctrlMutex);
    m_instance->AddRef();
    *out = m_instance.get();
    return ACF_OK;
  });
}

AcfResult Generic_DeviceControl::GetHardwareCapabilities(HWSDK::IHw_Capabilities** out) {
  if (!out) return LOG_CODE(ACF_E_POINTER);
  return QueryInterface(IID_IHw_Capabilities, reinterpret_cast<void**>(out));
}

AcfResult Generic_DeviceControl::OpenYourControlPanel(unsigned long long, unsigned long long value2) {
  return GuardHostCall([&] {
    if (value2 == 64) {
      const auto argv = oru::os::companionArgv(true);
      if (!argv.empty()) oru::os::spawnProgram(argv, true);
    }
    // Does nothing while the card holds its control server, which it always does.
    if (m_card) m_card->InitializeWebSrv();
    return ACF_OK;
  });
}

AcfResult Generic_DeviceControl::ConfigureStream(HWSDK::StreamType type, HWSDK::StreamMode mode) {
  return GuardHostCall([&] {
    if (type == HWSDK::kStreamType_Video && mode != HWSDK::kStreamMode_None) {
      const AcfResult result = VideoInit(mode);
      if (ACFFAILED(result)) return result;
    }
    return ACF_OK;
  });
}

AcfResult Generic_DeviceControl::RegisterStreamForSyncStart(HWSDK::StreamType type, HWSDK::StreamMode mode) {
  return GuardHostCall([&] {
    std::lock_guard<std::recursive_mutex> lock(m_ctrlMutex);
    if (!m_streams) return LOG_CODE(ACF_E_POINTER);
    const AcfResult result = m_streams->RegisterToStart(type, mode);
    return ACFFAILED(result) ? result : ACF_OK;
  });
}

unsigned long long Generic_DeviceControl::FirstPossibleTopOfFrame(unsigned long long count, double frameMs,
                                                                  double estimateMs) {
  return count + 2 + (frameMs * 0.5 + 1.0 > estimateMs ? 1 : 0);
}

AcfResult Generic_DeviceControl::FirstPossibleTOFToStartOn(unsigned long long* out) {
  if (!out) return LOG_CODE(ACF_E_POINTER);
  if (!m_card) return LOG_CODE(ACF_E_UNEXPECTED);
  const double frameMs = m_card->Get1FrameInMs();
  double estimateMs = 0.0;
  if (!m_card->GetEstimatedTimeToNextTOF(&estimateMs)) return LOG_CODE(ACF_E_FAIL);
  *out = FirstPossibleTopOfFrame(m_card->GetTopOfFrameCount(), frameMs, estimateMs);
  return ACF_OK;
}

AcfResult Generic_DeviceControl::SyncStartRegisteredStreams(unsigned long long in_tofCountToStartOn,
                                                            unsigned long long* tofUsed) {
  return GuardHostCall([&] {
    std::lock_guard<std::recursive_mutex> lock(m_ctrlMutex);
    if (!m_streams || !tofUsed) return LOG_CODE(ACF_E_POINTER);
    *tofUsed = 0;
    unsigned long long first = 0;
    const AcfResult possible = FirstPossibleTOFToStartOn(&first);
    if (ACFFAILED(possible)) return possible;
    const unsigned long long start = std::max(in_tofCountToStartOn, first);
    for (HWSDK::StreamType type : {HWSDK::kStreamType_Audio, HWSDK::kStreamType_Video}) {
      if (!m_streams->IsRegisteredToStart(type) || !m_streams->IsStopped(type)) continue;
      // Set starting before the start call: a failed start leaves the entry started.
      AcfResult result = m_streams->MarkAsStarting(type);
      if (ACFFAILED(result)) return result;
      result = type == HWSDK::kStreamType_Audio ? AudioStart(start) : VideoStart(start);
      if (ACFFAILED(result)) return result;
    }
    *tofUsed = start;
    return ACF_OK;
  });
}

AcfResult Generic_DeviceControl::RegisterStreamForStop(HWSDK::StreamType type) {
  return GuardHostCall([&] {
    std::lock_guard<std::recursive_mutex> lock(m_ctrlMutex);
    if (!m_streams) return LOG_CODE(ACF_E_POINTER);
    const AcfResult result = m_streams->RegisterToStop(type);
    return ACFFAILED(result) ? result : ACF_OK;
  });
}

AcfResult Generic_DeviceControl::StopRegisteredStreams() {
  return GuardHostCall([&] {
    std::lock_guard<std::recursive_mutex> lock(m_ctrlMutex);
    if (!m_streams) return LOG_CODE(ACF_E_POINTER);
    AcfResult videoResult = ACF_OK;
    AcfResult audioResult = ACF_OK;
    if (m_streams->IsRegisteredToStop(HWSDK::kStreamType_Video)) {
      videoResult = VideoStop();
      if (ACFSUCCEEDED(videoResult)) m_streams->MarkAsStopped(HWSDK::kStreamType_Video);
    }
    if (m_streams->IsRegisteredToStop(HWSDK::kStreamType_Audio)) {
      audioResult = AudioStop();
      if (ACFSUCCEEDED(audioResult)) m_streams->MarkAsStopped(HWSDK::kStreamType_Audio);
    }
    if (ACFFAILED(videoResult)) return videoResult;
    if (ACFFAILED(audioResult)) return audioResult;
    return ACF_OK;
  });
}

AcfResult Generic_DeviceControl::LockedToName(IACFString** out) {
  if (!out) return ACF_E_INVALIDARG;
  return GuardHostCall([&] {
    std::lock_guard<std::recursive_mutex> lock(m_ctrlMutex);
    if (!m_factory) return ACF_E_UNEXPECTED;
    ACFPtr<IACFString> name;
    const AcfResult made = m_factory->CreateInstance(ACFCompID_ACFString, nullptr, IID_IACFString, name.outVoid());
    if (ACFFAILED(made)) return made;
    static constexpr char kName[] = "Generic Source";
    name->SetText(1, kName, sizeof kName - 1);
    *out = name.detach();
    return ACF_OK;
  });
}

AcfResult Generic_DeviceControl::GetStartDelayInFrames(unsigned int* out) {
  if (!out) return LOG_CODE(ACF_E_POINTER);
  *out = 12;
  return ACF_OK;
}

AcfResult Generic_DeviceControl::Reset(HWSDK::ResetType type, HWSDK::ResetStatus* status) {
  if (!status) return ACF_E_POINTER;
  return GuardHostCall([&] {
    if (type == HWSDK::kResetType_Buffer && m_card) m_card->LockAndCleanVideoPbQueue();
    *status = HWSDK::kResetStatus_Done;
    return ACF_OK;
  });
}

// ---------------------------------------------------------------------------------------
// IHw_Sharing
// ---------------------------------------------------------------------------------------

AcfResult Generic_DeviceControl::AcquireHardware() {
  return GuardHostCall([&] {
    if (m_card) {
      m_card->SetHWSWToggle(true);
      m_card->InitializeWebSrv();
    }
    m_acquisitionCount.fetch_add(1);
    m_hardwareAcquired.store(1);
    return ACF_OK;
  });
}

AcfResult Generic_DeviceControl::ReleaseHardware() {
  return GuardHostCall([&] {
    Plugin_Log("Simulating Hardware RELEASE\n");
    if (m_card) {
      m_card->SetHWSWToggle(false);
      m_card->StopDualAudioPipeline();
    }
    m_hardwareAcquired.store(0);
    return ACF_OK;
  });
}

// ---------------------------------------------------------------------------------------
// IVideo_Stream and the frame wrappers
// ---------------------------------------------------------------------------------------

AcfResult Generic_DeviceControl::GetVideoBufferWrapper(CGenericVideoBuffer** out) {
  if (!out) return LOG_CODE(ACF_E_INVALIDARG);
  CGenericVideoBuffer* taken = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_poolMutex);
    // Idle: not in use and held by the pool alone. A wrapper the card is handing back
    // (in use already cleared, its reference not yet dropped) is not taken.
    for (uint64_t i = 0; i < m_pool.GetCount() && !taken; ++i) {
      CGenericVideoBuffer* wrapper = m_pool[i];
      if (wrapper && !wrapper->IsInUse() && wrapper->GetRefCount() == 1) taken = wrapper;
    }
    if (!taken) {
      if (m_pool.GetCount() >= kMaxWrappers) taken = nullptr;
      else if ((taken = new (std::nothrow) CGenericVideoBuffer) != nullptr &&
               !m_pool.InsertElem(m_pool.GetCount(), taken)) {
        taken->Release();
        taken = nullptr;
      }
    }
    if (taken) {
      taken->SetInUse(true);
      taken->AddRef();  // the caller's
    }
  }
  if (!taken) return LOG_CODE(ACF_E_OUTOFMEMORY);
  // Hands back a buffer still attached (none for an idle wrapper); the caller's reference
  // keeps the wrapper from being taken again meanwhile.
  taken->NotifyDone();
  *out = taken;
  return ACF_OK;
}

AcfResult Generic_DeviceControl::SendVideo(HWSDK::IVideo_Buffer* buffer, bool playback) {
  return GuardHostCall([&] {
    if (!buffer || !m_card) return LOG_CODE(ACF_E_UNEXPECTED);
    CGenericVideoBuffer* wrapper = nullptr;
    const AcfResult l_acfErr = GetVideoBufferWrapper(&wrapper);
    if (ACFFAILED(l_acfErr) || !wrapper) return LOG_VARIABLE(l_acfErr);
    wrapper->Attach(buffer);
    // The card takes no capture buffer: such a wrapper stays in use, its buffer attached,
    // until the control is destroyed.
    const bool queued =
        playback ? m_card->QueueBufferForVideoPlayback(wrapper) : m_card->QueueBufferForVideoCapture(wrapper);
    wrapper->Release();
    return queued ? ACF_OK : LOG_CODE(ACF_E_UNEXPECTED);
  });
}

AcfResult Generic_DeviceControl::SendVideoToPlayback(HWSDK::IVideo_Buffer* buffer) { return SendVideo(buffer, true); }

AcfResult Generic_DeviceControl::SendVideoToCapture(HWSDK::IVideo_Buffer* buffer) { return SendVideo(buffer, false); }

AcfResult Generic_DeviceControl::GetVideoOverrunCount(unsigned int* out) {
  if (!m_card) return LOG_CODE(ACF_E_UNEXPECTED);
  if (!out) return LOG_CODE(ACF_E_POINTER);
  *out = m_card->GetOverrunFrameCount();
  return ACF_OK;
}

AcfResult Generic_DeviceControl::GetVideoUnderrunCount(unsigned int* out) {
  if (!m_card) return LOG_CODE(ACF_E_UNEXPECTED);
  if (!out) return LOG_CODE(ACF_E_POINTER);
  *out = m_card->GetUnderrunFrameCount();
  return ACF_OK;
}

AcfResult Generic_DeviceControl::GetCurrentVideoInputName(IACFString**) { return ACF_OK; }

AcfResult Generic_DeviceControl::EnumVideoFormat(HWSDK::IVideo_FormatEnumerator** out) {
  if (!out) return LOG_CODE(ACF_E_POINTER);
  if (!m_card) return LOG_CODE(ACF_E_UNEXPECTED);
  *out = nullptr;
  return GuardHostCall([&] {
    auto* enumerator = new (std::nothrow) Generic_FBFEnum;
    if (!enumerator) return LOG_CODE(ACF_E_OUTOFMEMORY);
    enumerator->SetSamplePlugin(m_card.get());
    enumerator->SetDeviceControl(this);
    enumerator->InternalQueryInterface(IID_IVideo_FormatEnumerator, reinterpret_cast<void**>(out));
    if (!*out) {
      delete enumerator;
      return ACF_OK;
    }
    (*out)->NextFormat(nullptr);
    return ACF_OK;
  });
}

AcfResult Generic_DeviceControl::SetInputFormat(const HWSDK::IVideo_BasicFormat* format) {
  return GuardHostCall([&] {
    std::lock_guard<std::recursive_mutex> lock(m_ctrlMutex);
    m_currentFormat = GenericFormat{};
    if (!HWSDKVideoFormatToGenericFormat(format, &m_currentFormat)) return LOG_CODE(ACF_E_UNEXPECTED);
    return ACF_OK;
  });
}

AcfResult Generic_DeviceControl::SetOutputFormat(const HWSDK::IVideo_BasicFormat* format) {
  return GuardHostCall([&] {
    std::lock_guard<std::recursive_mutex> lock(m_ctrlMutex);
    m_currentFormat = GenericFormat{};
    const bool converted = HWSDKVideoFormatToGenericFormat(format, &m_currentFormat);
    // A known video format without a frame-buffer format is refused quietly; the pair
    // stays (video format, 4).
    if (m_currentFormat.videoFormat != kGenericVideoFormat_Unknown &&
        m_currentFormat.frameBufferFormat == kGenericFrameBufferFormat_None) {
      return ACF_FALSE;
    }
    if (!converted) return LOG_CODE(ACF_E_UNEXPECTED);
    m_currentFormat = GenericFormat{};
    if (!HWSDKVideoFormatToGenericFormat(format, &m_currentFormat)) return LOG_CODE(ACF_E_UNEXPECTED);
    return ACF_OK;
  });
}

AcfResult Generic_DeviceControl::WaitForNextTopOfFrame(unsigned long long* microseconds) {
  return GuardHostCall([&] {
    if (!m_card) return LOG_CODE(ACF_E_UNEXPECTED);
    unsigned long waited = 0;
    const bool set = m_card->WaitForNextTopOfFrame(&waited);
    if (microseconds) *microseconds = waited;
    return set ? ACF_OK : LOG_CODE(ACF_E_FAIL);
  });
}

// ---------------------------------------------------------------------------------------
// Video helpers
// ---------------------------------------------------------------------------------------

AcfResult Generic_DeviceControl::VideoInit(HWSDK::StreamMode mode) {
  std::lock_guard<std::recursive_mutex> lock(m_ctrlMutex);
  if (!m_card) return ACF_E_UNEXPECTED;
  if (m_videoStarted) return ACF_E_VIDEO_RUNNING;
  if (m_currentFormat.videoFormat == kGenericVideoFormat_Unknown) {
    m_currentFormat = GenericFormat{kGenericVideoFormat_525x59_94, kGenericFrameBufferFormat_YCbCr8bits};
  }
  GenericVideoFormat cardFormat = kGenericVideoFormat_Unknown;
  GenericFrameBufferFormat cardBufferFormat = kGenericFrameBufferFormat_None;
  bool cardPlayback = false;
  m_card->GetCurrentFormat(&cardFormat, &cardBufferFormat, &cardPlayback);
  const bool capture = mode == HWSDK::kStreamMode_Capture || mode == HWSDK::kStreamMode_PlayAndCapture;
  const GenericMode cardMode = capture ? kGenericMode_Capture : kGenericMode_Playback;
  const bool playback = !capture;
  // The card's mode is compared too: after a refused capture set-up the card keeps mode 1
  // with the same format, and playback must set it up again.
  if (cardFormat == m_currentFormat.videoFormat && cardBufferFormat == m_currentFormat.frameBufferFormat &&
      cardPlayback == playback && m_card->GetCurrentMode() == cardMode) {
    return ACF_OK;
  }
  const int result =
      m_card->Initialize(cardMode, m_currentFormat.videoFormat, m_currentFormat.frameBufferFormat, playback);
  // The card refuses with a positive answer too: every refusal reaches the log.
  if (result != 0) LOG_VARIABLE(result);
  return ACF_OK;
}

AcfResult Generic_DeviceControl::AudioInit(HWSDK::StreamMode) {
  if (!m_card) return LOG_CODE(ACF_E_UNEXPECTED);
  return ACF_OK;
}

AcfResult Generic_DeviceControl::VideoStart(unsigned long long tof) {
  std::lock_guard<std::recursive_mutex> lock(m_ctrlMutex);
  if (!m_card) return LOG_CODE(ACF_E_UNEXPECTED);
  if (m_videoStarted) return ACF_OK;
  m_card->OpenCard();
  const bool singleFrame = m_streams && m_streams->IsSingleFramePlayMode(HWSDK::kStreamType_Video);
  if (m_card->Start(static_cast<unsigned long>(tof), singleFrame) != 0) return LOG_CODE(ACF_E_FAIL);
  m_videoStarted = true;
  return ACF_OK;
}

AcfResult Generic_DeviceControl::VideoStop() {
  std::lock_guard<std::recursive_mutex> lock(m_ctrlMutex);
  if (!m_card) return LOG_CODE(ACF_E_UNEXPECTED);
  if (m_videoStarted) {
    if (m_card->Stop() != 0) return LOG_CODE(ACF_E_FAIL);
    m_videoStarted = false;
  }
  return ACF_OK;
}

AcfResult Generic_DeviceControl::AudioStart(unsigned long long tof) {
  if (!m_card) return LOG_CODE(ACF_E_UNEXPECTED);
  const long answer = m_card->StartAudio(static_cast<long long>(tof));
  return answer < 0 ? static_cast<AcfResult>(answer) : ACF_OK;
}

AcfResult Generic_DeviceControl::AudioStop() {
  if (!m_card) return LOG_CODE(ACF_E_UNEXPECTED);
  const AcfResult err = static_cast<AcfResult>(m_card->StopAudio());
  if (ACFFAILED(err)) return LOG_VARIABLE(err);
  return ACF_OK;
}

AcfResult Generic_DeviceControl::GetVideo_FormatByIndex(unsigned int index, HWSDK::IVideo_BasicFormat** out) {
  if (!out) return LOG_CODE(ACF_E_INVALIDARG);
  return GuardHostCall([&] {
    ACFPtr<HWSDK::IVideo_BasicFormat> format;
    const AcfResult made =
        m_factory->CreateInstance(ACFCompID_HWSDKVideoFormat, nullptr, IID_IVideo_BasicFormat, format.outVoid());
    if (ACFFAILED(made)) return made;
    const GenericFormat pair = m_card->GetFormatFromSupportedFormats(index);
    if (!format || !GenericFormatToHWSDKVideoFormat(pair, format.get())) return LOG_CODE(ACF_E_UNEXPECTED);
    *out = format.detach();
    return ACF_OK;
  });
}

AcfResult Generic_DeviceControl::GetDeviceEnumerator(const _acfUID& iid, void** out) {
  if (!out) return LOG_CODE(ACF_E_INVALIDARG);
  if (iid != IID_IHw_VersionedResourceEnumerator) return LOG_CODE(ACF_E_OUTOFMEMORY);
  auto* enumerator = new (std::nothrow) Generic_VersionedResourceEnum;
  if (!enumerator) return LOG_CODE(ACF_E_OUTOFMEMORY);
  AcfResult l_acfErr = enumerator->SetDeviceControl(this);
  if (ACFSUCCEEDED(l_acfErr)) l_acfErr = enumerator->InternalQueryInterface(iid, out);
  if (ACFFAILED(l_acfErr)) {
    delete enumerator;
    return LOG_VARIABLE(l_acfErr);
  }
  return ACF_OK;
}

AcfResult Generic_DeviceControl::GetVersionedResourceCount(unsigned int* out) {
  if (!out) return LOG_CODE(ACF_E_POINTER);
  *out = static_cast<unsigned int>(m_resources.GetCount());
  return ACF_OK;
}

AcfResult Generic_DeviceControl::GetVersionedResourceByIndex(unsigned int index,
                                                             HWSDK::IHw_VersionedResource** out) {
  if (!out) return LOG_CODE(ACF_E_INVALIDARG);
  if (index >= m_resources.GetCount()) return LOG_CODE(ACF_FALSE);
  HWSDK::IHw_VersionedResource* resource = m_resources[index];
  resource->AddRef();
  *out = resource;
  return ACF_OK;
}

// ---------------------------------------------------------------------------------------
// IAudio_Stream
// ---------------------------------------------------------------------------------------

AcfResult Generic_DeviceControl::GetCurrentAudioInputName(IACFString**) { return ACF_OK; }

AcfResult Generic_DeviceControl::GetInputSignalPresence(unsigned short, int* present) {
  if (!present) return ACF_E_POINTER;
  *present = 1;
  return ACF_OK;
}

AcfResult Generic_DeviceControl::GetCurrentNumInputChannels(unsigned int* out) {
  if (!out) return ACF_E_POINTER;
  *out = kChannels;
  return ACF_OK;
}

AcfResult Generic_DeviceControl::GetMeasuredInputSampleRate(double* out) {
  if (!out) return ACF_E_POINTER;
  *out = 48000.0;
  return ACF_OK;
}

AcfResult Generic_DeviceControl::GetCurrentNumOutputChannels(unsigned int* out) {
  if (out) *out = kChannels;
  return ACF_OK;
}

AcfResult Generic_DeviceControl::GetCurrentOutputSampleRate(HWSDK::AudioSampleRate* out) {
  if (!out) return LOG_CODE(ACF_E_POINTER);
  return LOG_CODE(ACF_E_UNEXPECTED);
}

AcfResult Generic_DeviceControl::EnumSampleRates(HWSDK::IAudio_SampleRateEnumerator** out) {
  if (!out) return LOG_CODE(ACF_E_INVALIDARG);
  auto* enumerator = new (std::nothrow) Generic_AudioSampleRateEnum;
  if (!enumerator) return LOG_CODE(ACF_E_OUTOFMEMORY);
  const AcfResult result = enumerator->SetSamplePlugin(m_card.get());
  if (ACFFAILED(result)) {
    delete enumerator;
    return LOG_VARIABLE(result);
  }
  if (ACFFAILED(enumerator->InternalQueryInterface(IID_IAudio_SampleRateEnumerator, reinterpret_cast<void**>(out)))) {
    delete enumerator;
    return LOG_CODE(ACF_E_NOINTERFACE);
  }
  return ACF_OK;
}

AcfResult Generic_DeviceControl::SetSampleRate(HWSDK::AudioSampleRate) { return ACF_OK; }

AcfResult Generic_DeviceControl::InitializeCallbacks(HWSDK::IAudio_Callbacks* callbacks) {
  return GuardHostCall([&] {
    if (!m_card) return LOG_CODE(ACF_E_UNEXPECTED);
    if (callbacks) m_audioCallbacks.store(callbacks);
    m_card->SetAudioCallback(callbacks ? &Generic_DeviceControl::AudioPlayRecCallback : nullptr, this);
    // Forgotten only once the card has returned: a pull in flight still used them.
    if (!callbacks) m_audioCallbacks.store(nullptr);
    return static_cast<AcfResult>(m_card->InitializeAudio(kGenericAudioRate_48kHz, kChannels));
  });
}

AcfResult Generic_DeviceControl::ConfigureAudioPlayRecordBuffers(int playLength, int* playLengthOut, int,
                                                                 int* playChannelsOut, int recordLength,
                                                                 int* recordLengthOut, int, int* recordChannelsOut,
                                                                 double, long long) {
  return GuardHostCall([&] {
    if (!m_card) return LOG_CODE(ACF_E_UNEXPECTED);
    m_card->EnableAudioSampleMovement(&playLength, &recordLength);
    if (playLengthOut) *playLengthOut = playLength;
    if (recordLengthOut) *recordLengthOut = recordLength;
    if (playChannelsOut) *playChannelsOut = kChannels;
    if (recordChannelsOut) *recordChannelsOut = kChannels;
    return ACF_OK;
  });
}

AcfResult Generic_DeviceControl::StartPlayRecCallbacks() {
  return GuardHostCall([&] {
    if (!m_card) return LOG_CODE(ACF_E_UNEXPECTED);
    Plugin_Log("VelmoraPlugin - StartPlayRecCallbacks");
    m_pumpEnabled.store(true);
    return static_cast<AcfResult>(m_card->StartAudioDMAs());
  });
}

AcfResult Generic_DeviceControl::StopPlayRecCallbacks() {
  return GuardHostCall([&] {
    if (!m_card) return LOG_CODE(ACF_E_UNEXPECTED);
    const AcfResult answer = static_cast<AcfResult>(m_card->StopAudioDMAs());
    m_pumpEnabled.store(false);
    std::lock_guard<std::mutex> lock(m_meterMutex);
    std::fill(std::begin(m_inputMeters), std::end(m_inputMeters), 0);
    std::fill(std::begin(m_outputMeters), std::end(m_outputMeters), 0);
    return answer;
  });
}

AcfResult Generic_DeviceControl::GetEventCounters(int* c1, long long* c2, int* c3, long long* c4,
                                                  int* clockChanges) {
  if (c1) *c1 = 0;
  if (c2) *c2 = 0;
  if (c3) *c3 = 0;
  if (c4) *c4 = 0;
  if (clockChanges) *clockChanges = m_card ? static_cast<int>(m_card->GetAudioClockChangedCount()) : 0;
  return ACF_OK;
}

AcfResult Generic_DeviceControl::GetPosition(long long* out) {
  return GuardHostCall([&] {
    if (!m_card) return LOG_CODE(ACF_E_UNEXPECTED);
    long position = 0;
    m_card->GetAudioPosition(&position);
    if (out) *out = position;
    return ACF_OK;
  });
}

AcfResult Generic_DeviceControl::GetMeterValues(int* inputMeters, int* outputMeters) {
  if (!inputMeters || !outputMeters) return ACF_E_POINTER;
  std::lock_guard<std::mutex> lock(m_meterMutex);
  std::copy(std::begin(m_inputMeters), std::end(m_inputMeters), inputMeters);
  std::copy(std::begin(m_outputMeters), std::end(m_outputMeters), outputMeters);
  return ACF_OK;
}

AcfResult Generic_DeviceControl::GetPassthroughCapabilities(int* v1, int* v2, int* v3, int* v4, int* v5, float* v6) {
  if (v1) *v1 = 1;
  if (v2) *v2 = 0;
  if (v3) *v3 = 0;
  if (v4) *v4 = 0;
  if (v5) *v5 = 0;
  if (v6) *v6 = 1.0f;
  return ACF_OK;
}

AcfResult Generic_DeviceControl::SetPassthroughLatency(int, int) { return ACF_OK; }

AcfResult Generic_DeviceControl::SetPassthroughMixerGains(float const* const* gains, int inputs, int outputs) {
  return GuardHostCall([&] {
    bool monitoring = false;
    if (gains) {
      for (int i = 0; i < inputs; ++i) {
        if (outputs > 0 && !gains[i]) return LOG_CODE(ACF_E_INVALIDARG);
        for (int j = 0; j < outputs; ++j) {
          const float gain = gains[i][j];
          if (gain == 1.0f && i == j) {
            monitoring = true;
          } else if (!(gain == 0.0f)) {  // also NaN
            return LOG_CODE(ACF_E_INVALIDARG);
          }
        }
      }
    }
    if (m_inputMonitoring.exchange(monitoring) != monitoring && m_card) m_card->EnableAudioInputMonitoring(monitoring);
    return ACF_OK;
  });
}

AcfResult Generic_DeviceControl::GetPassthroughMixer(float** gains, int inputs, int outputs, int*, int*,
                                                     long long* latency) {
  if (gains && inputs > 0) {
    const bool monitoring = m_card && m_inputMonitoring.load();
    for (int i = 0; i < inputs; ++i) {
      if (!gains[i]) continue;
      for (int j = 0; j < outputs; ++j) gains[i][j] = (monitoring && i == j && i < 2) ? 1.0f : 0.0f;
    }
  }
  if (latency) *latency = 0;
  return ACF_OK;
}

AcfResult Generic_DeviceControl::SetMasterMute(_acfBool) { return ACF_E_MUTE_UNSUPPORTED; }
AcfResult Generic_DeviceControl::GetMasterMute(_acfBool*) { return ACF_E_MUTE_UNSUPPORTED; }
AcfResult Generic_DeviceControl::SetOutputMute(unsigned short, _acfBool) { return ACF_E_MUTE_UNSUPPORTED; }
AcfResult Generic_DeviceControl::GetOutputMute(unsigned short, _acfBool*) { return ACF_E_MUTE_UNSUPPORTED; }

unsigned Generic_DeviceControl::GetMaxAudioChannels() { return m_card ? kChannels : 0; }

int Generic_DeviceControl::AudioPlayRecCallback(void* context, int* play, int playCount, int* record,
                                                int recordCount, int clockChanges) {
  auto* control = static_cast<Generic_DeviceControl*>(context);
  if (!control) return ACF_E_POINTER;
  // On the card's top-of-frame thread: nothing may escape.
  return GuardHostCall([&] { return control->Relay(play, playCount, record, recordCount, clockChanges); });
}

int Generic_DeviceControl::Relay(int* play, int playCount, int* record, int recordCount, int clockChanges) {
  if (clockChanges != 0) {
    ACFPtr<HWSDK::IHWSDKNotification> sink = CurrentSink();
    sink->Notify(HWSDK::kNotify_AudioClockChanged, clockChanges, nullptr);
  }
  const int channels = m_card ? kChannels : 0;
  HWSDK::IAudio_Callbacks* callbacks = m_audioCallbacks.load();
  if (!callbacks) throw static_cast<int>(ACF_E_POINTER);
  if (m_firstCallback.exchange(false)) callbacks->FirstCallback();

  if (m_pumpEnabled.load() && (playCount != 0 || recordCount != 0)) {
    int* playAt = play;
    int* recordAt = record;
    int playLeft = std::max(playCount, 0);
    int recordLeft = std::max(recordCount, 0);
    while (playLeft > 0 || recordLeft > 0) {
      int played = playLeft;
      int recorded = recordLeft;
      const int err = callbacks->MoveSamples(playAt, playLeft, &played, recordAt, recordLeft, &recorded);
      if (err < 0) return LOG_VARIABLE(err);
      // The host's counts move the pointers only within what is left.
      played = std::clamp(played, 0, playLeft);
      recorded = std::clamp(recorded, 0, recordLeft);
      if (played == 0 && recorded == 0) break;
      playLeft -= played;
      recordLeft -= recorded;
      if (playAt) playAt += static_cast<ptrdiff_t>(played) * channels;
      if (recordAt) recordAt += static_cast<ptrdiff_t>(recorded) * channels;
    }
  }

  if (play) {
    int meters[8];
    {
      std::lock_guard<std::mutex> lock(m_meterMutex);
      std::copy(std::begin(m_outputMeters), std::end(m_outputMeters), meters);
    }
    int err = callbacks->Meters(play, playCount, channels, meters);
    {
      std::lock_guard<std::mutex> lock(m_meterMutex);
      std::copy(std::begin(meters), std::end(meters), m_outputMeters);
    }
    if (err < 0) return LOG_VARIABLE(err);
    err = callbacks->ProcessInPlace(play, play, channels * playCount);
    if (err < 0) return LOG_VARIABLE(err);
  }
  return ACF_OK;
}

// ---------------------------------------------------------------------------------------
// IHw_Capabilities, IHw_Check, LTC
// ---------------------------------------------------------------------------------------

AcfResult Generic_DeviceControl::DetermineCapabilities(HWSDK::CapabilitiesBooleanType type, int* value) {
  if (value) *value = 0;
  switch (static_cast<int32_t>(type)) {
    case 2:
    case 9:
    case 11:
      if (value) *value = 1;
      return 1;
    case 1:
    case 3:
    case 4:
    case 5:
    case 6:
      return 1;
    default:
      return ACF_OK;
  }
}

AcfResult Generic_DeviceControl::DetermineCapabilities(HWSDK::CapabilitiesSInt32Type type, int* value) {
  if (value) *value = 0;
  if (static_cast<int32_t>(type) == 1 && m_card) {
    if (value) *value = 8;
    return 1;
  }
  return ACF_OK;
}

AcfResult Generic_DeviceControl::DetermineCapabilities(HWSDK::CapabilitiesUInt32Type, unsigned int*) {
  return ACF_OK;
}

AcfResult Generic_DeviceControl::DetermineCapabilities(HWSDK::CapabilitiesStringType, IACFString**) {
  return ACF_OK;
}

AcfResult Generic_DeviceControl::EnumVersionedResources(HWSDK::IHw_VersionedResourceEnumerator** out) {
  return GetDeviceEnumerator(IID_IHw_VersionedResourceEnumerator, reinterpret_cast<void**>(out));
}

AcfResult Generic_DeviceControl::SystemCheck(HWSDK::SystemStatus* status, IACFString**) {
  if (!status) return ACF_E_POINTER;
  *status = HWSDK::kSystemStatus_Undefined;
  return ACF_OK;
}

AcfResult Generic_DeviceControl::GetLTC(unsigned long long* systemTimeMs, unsigned long long* v2, unsigned* v3,
                                        unsigned short* hours, unsigned short* minutes, unsigned short* seconds,
                                        unsigned short* frames, unsigned char* v8, int* v9, int* v10, int* v11,
                                        int* v12) {
  return GuardHostCall([&] {
    if (!m_card) return LOG_CODE(ACF_E_UNEXPECTED);
    if (!m_card->GetLTC(systemTimeMs, v2, v3, hours, minutes, seconds, frames, v8, v9, v10, v11, v12)) {
      return LOG_CODE(ACF_E_FAIL);
    }
    return ACF_OK;
  });
}

AcfResult Generic_DeviceControl::GetLTCOutputCapability(int* rates, unsigned count, int* value1, int* value2) {
  return GuardHostCall([&] {
    if (!m_card) return LOG_CODE(ACF_E_UNEXPECTED);
    if (!m_card->GetLTCOutputCapability(rates, count, value1, value2)) return LOG_CODE(ACF_E_FAIL);
    return ACF_OK;
  });
}

AcfResult Generic_DeviceControl::SetLTCPlaybackMode(HWSDK::LTCOutputRatesType rate, int value1, int value2) {
  return GuardHostCall([&] {
    if (!m_card) return LOG_CODE(ACF_E_UNEXPECTED);
    if (!m_card->SetLTCPlaybackMode(rate, value1, value2)) return LOG_CODE(ACF_E_FAIL);
    return ACF_OK;
  });
}

AcfResult Generic_DeviceControl::SetLTCPlaybackMode(_acfRational32 rate, int value1, int value2,
                                                    _acfRational32* rateOut) {
  return GuardHostCall([&] {
    if (!m_card) return LOG_CODE(ACF_E_UNEXPECTED);
    if (!m_card->SetLTCPlaybackMode(rate, value1, value2, rateOut)) return LOG_CODE(ACF_E_FAIL);
    return ACF_OK;
  });
}

AcfResult Generic_DeviceControl::QueueNextLTC(unsigned value, unsigned short hours, unsigned short minutes,
                                              unsigned short seconds, unsigned short frames, unsigned char flags,
                                              int v7, int v8, int v9, int* out) {
  return GuardHostCall([&] {
    if (!m_card) return LOG_CODE(ACF_E_UNEXPECTED);
    if (!m_card->QueueNextLTC(value, hours, minutes, seconds, frames, flags, v7, v8, v9, out)) {
      return LOG_CODE(ACF_E_FAIL);
    }
    return ACF_OK;
  });
}

// ---------------------------------------------------------------------------------------
// Views for tests
// ---------------------------------------------------------------------------------------

uint64_t Generic_DeviceControl::GetWrapperCount() {
  std::lock_guard<std::mutex> lock(m_poolMutex);
  return m_pool.GetCount();
}

GenericFormat Generic_DeviceControl::GetCurrentGenericFormat() {
  std::lock_guard<std::recursive_mutex> lock(m_ctrlMutex);
  return m_currentFormat;
}

bool Generic_DeviceControl::IsVideoStarted() {
  std::lock_guard<std::recursive_mutex> lock(m_ctrlMutex);
  return m_videoStarted;
}
