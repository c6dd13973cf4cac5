// The device control the host drives: eight host interfaces on one object that owns the
// simulated output card, keeps the host's stream registrations, converts the host's
// formats, carries host frames to the card in pooled wrappers, relays the host's audio
// and adapts the host's error log for the card's platform objects.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <mutex>

#include "CGenericVideoBuffer.h"
#include "GenericPerformanceLogger.h"
#include "GenericVideoFormats.h"
#include "hostsdk/HWSDK.h"
#include "hostsdk/HWcommon.h"

class CVelmoraTransmitterPlugin;

// The host's start and stop registrations, one entry per stream type (video, audio, LTC,
// ancillary). Only video and audio can be used, and only the two play modes registered.
class StreamConfigurations {
 public:
  // A valid type with mode 1 or 2: keeps the mode and registers the start; 0. Anything
  // else: logged ACF_E_INVALIDARG, nothing changes.
  AcfResult RegisterToStart(HWSDK::StreamType type, HWSDK::StreamMode mode);
  // Sets a registered stream started. Logged ACF_E_INVALIDARG for an invalid type,
  // logged ACF_E_UNEXPECTED when no start is registered.
  AcfResult MarkAsStarting(HWSDK::StreamType type);
  // Registers the stop of a valid type (in any state); logged ACF_E_INVALIDARG otherwise.
  AcfResult RegisterToStop(HWSDK::StreamType type);
  // Clears started and the stop registration; logged ACF_E_INVALIDARG for an invalid type.
  AcfResult MarkAsStopped(HWSDK::StreamType type);

  // Readers of one entry. The type must be valid: anything else stops the program with
  // the assertion "IsValidStreamType(in_eStream)".
  bool IsRegisteredToStart(HWSDK::StreamType in_eStream) const;
  bool IsStopped(HWSDK::StreamType in_eStream) const;
  bool IsRegisteredToStop(HWSDK::StreamType in_eStream) const;
  bool IsSingleFramePlayMode(HWSDK::StreamType in_eStream) const;

  // Video (0) and audio (1). The enumeration is int-sized: a negative value is refused too.
  static bool IsValidStreamType(HWSDK::StreamType type) { return type >= 0 && type < 2; }
  static bool IsValidStreamMode(HWSDK::StreamMode mode) {
    return mode == HWSDK::kStreamMode_PlaySingleFrame || mode == HWSDK::kStreamMode_PlayStreaming;
  }

 private:
  struct Entry {
    int32_t started = 0;
    HWSDK::StreamMode mode = HWSDK::kStreamMode_None;
    uint8_t registeredToStop = 0;
    uint8_t registeredToStart = 0;
  };
  const Entry& checkedEntry(HWSDK::StreamType in_eStream, const char* function) const;

  Entry m_entries[4];
};

// The host's error log as the card's platform objects (lock, event, timer, work thread)
// see it.
class GenericErrorLog : public HWcommon::ErrLog_unowned, public GenericPerformanceLogger {
 public:
  // Keeps the host log with a reference (a null log leaves it empty).
  explicit GenericErrorLog(HWSDK::IErrLog* log);

  // Formats through LogError_vaList when a host log is held; answers the code always.
  AcfResult LogError(unsigned int code, const char* file, int line, const char* format, ...) override
      __attribute__((format(printf, 5, 6)));
  // Formats into 1024 bytes (at most 1022 characters), appends "\n" and writes the entry;
  // answers the host log's answer. Throws ACF_E_POINTER (an int) without a host log.
  AcfResult LogError_vaList(unsigned int code, const char* file, int line, const char* format,
                            va_list args) override;
  // The host log's assertion entry; the code without a host log.
  AcfResult FatalAssertionOccured(unsigned int code, const char* file, int line, const char* text) override;
  uint32_t GetErrorCount() override { return 0; }
  ~GenericErrorLog() override = default;
  // The host log's performance operations; ACF_E_POINTER (thrown) without a host log.
  AcfResult TakeSample(int* sample, const char* name, int value) override;
  AcfResult StartInterval(int* interval, const char* name) override;
  AcfResult StopInterval(int* interval) override;

 private:
  ACFPtr<HWSDK::IErrLog> m_log;
};

class Generic_DeviceControl : public HWSDK::IHw_Control,
                              public HWSDK::IVideo_Stream,
                              public HWSDK::IAudio_Stream,
                              public HWSDK::IHw_Capabilities,
                              public HWSDK::IHw_Check,
                              public HWSDK::IHw_Sharing,
                              public HWSDK::ILTC_Input,
                              public HWSDK::ILTC_Output {
 public:
  static constexpr uint64_t kInitialWrappers = 30;
  static constexpr uint64_t kMaxWrappers = 120;

  // Makes the control with its card for the selected instance; the caller holds the only
  // reference of *out. A null log gives ACF_E_POINTER; other refusals are logged.
  static AcfResult AcquireDeviceControl(HWcommon::IHw_Instance* instance, HWSDK::IErrLog* errLog,
                                        IACFUnknown* host, HWSDK::IHw_Control** out);

  Generic_DeviceControl(HWcommon::IHw_Instance* instance, HWSDK::IErrLog* errLog, IACFUnknown* host);
  Generic_DeviceControl(const Generic_DeviceControl&) = delete;
  Generic_DeviceControl& operator=(const Generic_DeviceControl&) = delete;

  AcfResult LoadHardware();
  AcfResult LoadVersionedResources();

  // IACFUnknown (every part)
  AcfResult QueryInterface(const _acfUID& iid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;

  // IHw_Control
  AcfResult SetNotificationCallback(HWSDK::IHWSDKNotification* sink) override;
  AcfResult GetHwInstance(HWcommon::IHw_Instance** out) override;
  AcfResult GetHardwareCapabilities(HWSDK::IHw_Capabilities** out) override;
  AcfResult OpenYourControlPanel(unsigned long long value1, unsigned long long value2) override;
  AcfResult ConfigureStream(HWSDK::StreamType type, HWSDK::StreamMode mode) override;
  AcfResult RegisterStreamForSyncStart(HWSDK::StreamType type, HWSDK::StreamMode mode) override;
  AcfResult SyncStartRegisteredStreams(unsigned long long in_tofCountToStartOn,
                                       unsigned long long* tofUsed) override;
  AcfResult RegisterStreamForStop(HWSDK::StreamType type) override;
  AcfResult StopRegisteredStreams() override;
  AcfResult LockedToName(IACFString** out) override;
  AcfResult GetStartDelayInFrames(unsigned int* out) override;
  AcfResult Reset(HWSDK::ResetType type, HWSDK::ResetStatus* status) override;

  // IHw_Sharing
  _acfBool CanHardwareBeShared() override { return 1; }
  AcfResult AcquireHardware() override;
  AcfResult ReleaseHardware() override;

  // IVideo_Stream
  AcfResult SendVideoToCapture(HWSDK::IVideo_Buffer* buffer) override;
  AcfResult GetVideoOverrunCount(unsigned int* out) override;
  AcfResult GetCurrentVideoInputName(IACFString** out) override;
  AcfResult SendVideoToPlayback(HWSDK::IVideo_Buffer* buffer) override;
  AcfResult GetVideoUnderrunCount(unsigned int* out) override;
  AcfResult EnumVideoFormat(HWSDK::IVideo_FormatEnumerator** out) override;
  AcfResult SetInputFormat(const HWSDK::IVideo_BasicFormat* format) override;
  AcfResult SetOutputFormat(const HWSDK::IVideo_BasicFormat* format) override;

  // The class's own wait (no host interface): the card's wait for its next top of frame.
  virtual AcfResult WaitForNextTopOfFrame(unsigned long long* microseconds);

  // IAudio_Stream
  AcfResult GetCurrentAudioInputName(IACFString** out) override;
  AcfResult GetInputSignalPresence(unsigned short input, int* present) override;
  AcfResult GetCurrentNumInputChannels(unsigned int* out) override;
  AcfResult GetMeasuredInputSampleRate(double* out) override;
  AcfResult GetCurrentNumOutputChannels(unsigned int* out) override;
  AcfResult GetCurrentOutputSampleRate(HWSDK::AudioSampleRate* out) override;
  AcfResult EnumSampleRates(HWSDK::IAudio_SampleRateEnumerator** out) override;
  AcfResult SetSampleRate(HWSDK::AudioSampleRate rate) override;
  AcfResult InitializeCallbacks(HWSDK::IAudio_Callbacks* callbacks) override;
  AcfResult ConfigureAudioPlayRecordBuffers(int playLength, int* playLengthOut, int playValue, int* playChannelsOut,
                                            int recordLength, int* recordLengthOut, int recordValue,
                                            int* recordChannelsOut, double sampleRate,
                                            long long callbackRateUs) override;
  AcfResult StartPlayRecCallbacks() override;
  AcfResult StopPlayRecCallbacks() override;
  AcfResult GetEventCounters(int* c1, long long* c2, int* c3, long long* c4, int* clockChanges) override;
  AcfResult GetPosition(long long* out) override;
  AcfResult GetMeterValues(int* inputMeters, int* outputMeters) override;
  AcfResult GetPassthroughCapabilities(int* v1, int* v2, int* v3, int* v4, int* v5, float* v6) override;
  AcfResult SetPassthroughLatency(int v1, int v2) override;
  AcfResult SetPassthroughMixerGains(float const* const* gains, int inputs, int outputs) override;
  AcfResult GetPassthroughMixer(float** gains, int inputs, int outputs, int* v1, int* v2,
                                long long* latency) override;
  AcfResult SetMasterMute(_acfBool mute) override;
  AcfResult GetMasterMute(_acfBool* mute) override;
  AcfResult SetOutputMute(unsigned short output, _acfBool mute) override;
  AcfResult GetOutputMute(unsigned short output, _acfBool* mute) override;

  // IHw_Capabilities
  AcfResult DetermineCapabilities(HWSDK::CapabilitiesBooleanType type, int* value) override;
  AcfResult DetermineCapabilities(HWSDK::CapabilitiesSInt32Type type, int* value) override;
  AcfResult DetermineCapabilities(HWSDK::CapabilitiesUInt32Type type, unsigned int* value) override;
  AcfResult DetermineCapabilities(HWSDK::CapabilitiesStringType type, IACFString** value) override;

  // IHw_Check
  AcfResult EnumVersionedResources(HWSDK::IHw_VersionedResourceEnumerator** out) override;
  AcfResult SystemCheck(HWSDK::SystemStatus* status, IACFString** text) override;

  // ILTC_Input, ILTC_Output
  AcfResult GetLTC(unsigned long long* systemTimeMs, unsigned long long* v2, unsigned* v3, unsigned short* hours,
                   unsigned short* minutes, unsigned short* seconds, unsigned short* frames, unsigned char* v8,
                   int* v9, int* v10, int* v11, int* v12) override;
  AcfResult GetLTCOutputCapability(int* rates, unsigned count, int* value1, int* value2) override;
  AcfResult SetLTCPlaybackMode(HWSDK::LTCOutputRatesType rate, int value1, int value2) override;
  AcfResult SetLTCPlaybackMode(_acfRational32 rate, int value1, int value2, _acfRational32* rateOut) override;
  AcfResult QueueNextLTC(unsigned value, unsigned short hours, unsigned short minutes, unsigned short seconds,
                         unsigned short frames, unsigned char flags, int v7, int v8, int v9, int* out) override;

  // Helpers of the control (no host interface).
  AcfResult VideoInit(HWSDK::StreamMode mode);
  AcfResult AudioInit(HWSDK::StreamMode mode);
  AcfResult VideoStart(unsigned long long tof);
  AcfResult VideoStop();
  AcfResult AudioStart(unsigned long long tof);
  AcfResult AudioStop();
  AcfResult FirstPossibleTOFToStartOn(unsigned long long* out);
  // count + 2, one more when half a frame plus 1 ms exceeds the time to the next top of frame.
  static unsigned long long FirstPossibleTopOfFrame(unsigned long long count, double frameMs, double estimateMs);
  AcfResult GetVideo_FormatByIndex(unsigned int index, HWSDK::IVideo_BasicFormat** out);
  AcfResult GetDeviceEnumerator(const _acfUID& iid, void** out);
  AcfResult GetVersionedResourceCount(unsigned int* out);
  AcfResult GetVersionedResourceByIndex(unsigned int index, HWSDK::IHw_VersionedResource** out);
  // Takes the first idle wrapper of the pool (growing it up to 120) with a reference for
  // the caller.
  AcfResult GetVideoBufferWrapper(CGenericVideoBuffer** out);
  unsigned GetMaxAudioChannels();

  // The relay the card calls on its top-of-frame thread (context: the control).
  static int AudioPlayRecCallback(void* context, int* play, int playCount, int* record, int recordCount,
                                  int clockChanges);

  // Tests only: the card the next LoadHardware makes (null: the real one).
  using CardMaker = CVelmoraTransmitterPlugin* (*)(HWcommon::ErrLog_unowned& log, IACFUnknown* host);
  static void SetCardMakerForTests(CardMaker maker);

  // Views for tests.
  CVelmoraTransmitterPlugin* GetCard() const { return m_card.get(); }
  uint64_t GetWrapperCount();
  GenericFormat GetCurrentGenericFormat();
  bool IsVideoStarted();
  bool IsInputMonitoring() const { return m_inputMonitoring.load(); }
  bool IsPumpEnabled() const { return m_pumpEnabled.load(); }
  int32_t GetAcquisitionCount() const { return m_acquisitionCount.load(); }
  int32_t GetHardwareAcquired() const { return m_hardwareAcquired.load(); }

 protected:
  virtual ~Generic_DeviceControl();

 private:
  AcfResult SendVideo(HWSDK::IVideo_Buffer* buffer, bool playback);
  int Relay(int* play, int playCount, int* record, int recordCount, int clockChanges);
  ACFPtr<HWSDK::IHWSDKNotification> CurrentSink();

  // Declared first, destroyed last: the card's platform objects log through it.
  GenericErrorLog m_errorLog;
  ACFPtr<HWcommon::IHw_Instance> m_instance;
  std::unique_ptr<StreamConfigurations> m_streams;
  std::unique_ptr<CVelmoraTransmitterPlugin> m_card;
  bool m_videoStarted = false;
  ACFPtr<HWSDK::IHWSDKNotification> m_sink;  // m_sinkMutex
  GenericFormat m_currentFormat{kGenericVideoFormat_1080p30, kGenericFrameBufferFormat_YCbCr8bits};
  ACFPtr<IACFUnknown> m_host;
  ACFPtr<IACFComponentFactory> m_factory;
  HWcommon::SimpleArray<CGenericVideoBuffer*> m_pool;  // m_poolMutex
  HWcommon::SimpleArray<HWSDK::IHw_VersionedResource*> m_resources;
  std::atomic<HWSDK::IAudio_Callbacks*> m_audioCallbacks{nullptr};
  int32_t m_inputMeters[8] = {};   // m_meterMutex
  int32_t m_outputMeters[8] = {};  // m_meterMutex
  std::atomic<bool> m_firstCallback{true};
  std::atomic<bool> m_inputMonitoring{false};
  std::atomic<bool> m_pumpEnabled{false};
  std::atomic<int32_t> m_refCount{0};
  std::atomic<int32_t> m_hardwareAcquired{1};
  std::atomic<int32_t> m_acquisitionCount{1};

  // The host may call from several threads: the stream table, the video-started flag, the
  // current format and the held interfaces are guarded by m_ctrlMutex, which neither
  // SendVideoToPlayback nor the relay takes. The others are leaves; no host call is made
  // under m_poolMutex or m_meterMutex.
  std::recursive_mutex m_ctrlMutex;
  std::mutex m_sinkMutex;
  std::mutex m_poolMutex;
  std::mutex m_meterMutex;
};
