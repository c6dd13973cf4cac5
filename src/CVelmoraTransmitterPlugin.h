// The simulated output card: paces the host's frames with its own top-of-frame clock,
// hands one host frame per top of frame to the host-playback stream, notifies the host,
// relays the host's audio to the audio-carrying stream and to local playback, runs the
// streams of the host's playback and of desktop windows as wrapped engine pipelines, and
// answers the control service.
//
// Threads and guards:
//   H  host threads (the device control's operations)
//   T  the top-of-frame thread ("Generic Plugin: TOF")
//   S  the control server's thread (the control operations)
//   R  the card's relaunch worker
//   D  the destroying host thread
// Lock order: opMutex -> localAudioMutex -> stateMutex -> a frame copy's mutex. queueLock,
// sinkMutex, audioCbMutex, formatsMutex and the relaunch worker's mutex are leaves. T takes
// only stateMutex (briefly) and one copy's mutex at a time; it never joins, builds, stops
// or relaunches, and never takes opMutex.
#pragma once

#include <gst/gst.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "CGenericVideoBuffer.h"
#include "GenericPerformanceLogger.h"
#include "GenericVideoFormats.h"
#include "hostsdk/ACF.h"
#include "hostsdk/HWSDK.h"
#include "hostsdk/HWcommon.h"
#include "common/Error.h"
#include "parser/OruRecords.h"

class WebSrv;
class cPipelineOru;
class cStreamingPipelineOru;

namespace qarn::oru {
class cCaptureVideoAppSrc;
class cEncodingVideoCfg;
class cCaptureAudioAppSrc;
class cEncodingAudioCfg;
class cCaptureAndStreamingPipeline;
}  // namespace qarn::oru

// One copy of one host frame in a block allocated once. Every field is guarded by the
// copy's own mutex, held for one copy-in, one fill of a stream buffer or one read of the
// description.
class cVideoBufferCopy {
 public:
  static constexpr uint32_t kBlockBytes = 35000000;

  struct Description {
    bool valid = false;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t byteLength = 0;
    int32_t pixelFormat = 0;
  };

  cVideoBufferCopy();
  ~cVideoBufferCopy();
  cVideoBufferCopy(const cVideoBufferCopy&) = delete;
  cVideoBufferCopy& operator=(const cVideoBufferCopy&) = delete;

  // Copies the host frame (data pointer, width, height, pixel format, byte length). A
  // refused data pointer gives zeros of the reported length, still valid. A byte length
  // above the block is refused: false, the copy unchanged.
  // serial names the queueing the frame came with (0: none).
  bool CopyVideoBuffer(HWSDK::IVideo_Buffer* buffer, uint64_t serial = 0);
  Description describe() const;
  // Whether the block holds the frame of that queueing, unchanged since.
  bool holds(uint64_t serial) const;
  // Writes the first bytes of the copy into buffer (zeros past the copy's length, all
  // zeros while the copy is not valid). A valid copy of width 0 or of another size than
  // width x height fills nothing and answers false.
  bool fillBuffer(GstBuffer* buffer, uint32_t bytes, uint32_t width, uint32_t height) const;
  // First byte of the block (tests read the copy through it while nothing writes).
  const uint8_t* data() const { return m_data; }

 private:
  mutable std::mutex m_mutex;
  uint8_t* m_data;
  bool m_valid = false;
  uint32_t m_width = 0;
  uint32_t m_height = 0;
  uint32_t m_byteLength = 0;
  int32_t m_pixelFormat = 0;
  uint64_t m_serial = 0;
};

// The plug-in's own top-of-frame notification parameters (nothing in the system makes
// one; the card sends the host's).
class Generic_NotifyParams_TOFCallback : public HWSDK::INotifyParams_TOFCallback {
 public:
  Generic_NotifyParams_TOFCallback() = default;
  AcfResult QueryInterface(const _acfUID& iid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;
  AcfResult SetParams(uint64_t cpuTicks, uint64_t tofCount, uint32_t flag1, int32_t flag2) override;
  AcfResult GetParams(uint64_t* cpuTicks, uint64_t* tofCount, uint32_t* flag1, int32_t* flag2) override;
  virtual ~Generic_NotifyParams_TOFCallback() = default;

 private:
  std::atomic<uint32_t> m_refs{1};
  std::mutex m_mutex;
  uint64_t m_cpuTicks = 0;
  uint64_t m_tofCount = 0;
  uint32_t m_flag1 = 0;
  int32_t m_flag2 = 0;
};

class CVelmoraTransmitterPlugin {
 public:
  using AudioPullFunction = int (*)(void*, int*, int, int*, int, int);

  class CGenericThread : public HWcommon::SubClassableWorkThread {
   public:
    explicit CGenericThread(HWcommon::ErrLog_unowned& log) : SubClassableWorkThread(log), m_log(log) {}
    // Starts the thread when constructed and not running; else 0.
    int32_t LaunchThread();
    // Joins the thread when constructed and running; else 0.
    int32_t StopThread();
    // Binds the card and constructs the thread under name (3 without a card).
    int32_t Create(CVelmoraTransmitterPlugin* card, const char* name);
    void Destroy();
    bool IsConstructed() const { return m_constructed.load(); }

   protected:
    int32_t DoWork() override { return ThreadFunction(); }
    virtual int32_t ThreadFunction() = 0;

    std::atomic<CVelmoraTransmitterPlugin*> m_card{nullptr};
    std::atomic<bool> m_constructed{false};
    HWcommon::ErrLog_unowned& m_log;
  };

  class CGenericTopOfFrameThread final : public CGenericThread {
   public:
    using CGenericThread::CGenericThread;

   protected:
    int32_t ThreadFunction() override;
  };

  // One pass of the top-of-frame loop as the benchmarks read it: when the top of frame was
  // due and when its event was signalled (monotonic ns), and the thread CPU time of the
  // pass's frame path.
  struct PassTiming {
    uint64_t targetNs = 0;
    uint64_t signalNs = 0;
    uint64_t tofCopyCpuNs = 0;    // the copy of the taken host frame
    uint64_t fillPushCpuNs = 0;   // the stream buffer's allocation, fill and push
    uint64_t queueCopyCpuNs = 0;  // the host thread's copy of the frame it queued last
  };
  static constexpr size_t kPassTimingRing = 4096;

  CVelmoraTransmitterPlugin(HWcommon::ErrLog_unowned& log, IACFUnknown* host);
  virtual ~CVelmoraTransmitterPlugin();
  CVelmoraTransmitterPlugin(const CVelmoraTransmitterPlugin&) = delete;
  CVelmoraTransmitterPlugin& operator=(const CVelmoraTransmitterPlugin&) = delete;

  // --- Host-facing operations, in the device control's order -----------------------------
  virtual int Initialize(GenericMode mode, GenericVideoFormat format, GenericFrameBufferFormat fbFormat,
                         bool isPlayback);
  virtual long Start(unsigned long startFrame, bool singleFrame);
  virtual long Stop();
  virtual AcfResult SetNotificationCallback(HWSDK::IHWSDKNotification* sink);
  virtual bool OpenCard();
  virtual bool CloseCard();
  virtual bool WaitForNextTopOfFrame(unsigned long* microseconds);
  virtual uint64_t GetTopOfFrameCount();
  virtual bool GetEstimatedTimeToNextTOF(double* ms);
  virtual double Get1FrameInMs();
  virtual bool GetTimeInCPUticks(unsigned long long* ticks);
  virtual bool GetTimeInMs(double* ms);
  virtual bool GetCPUFreq(unsigned long* frequency);
  virtual unsigned GetNumOfFormatSupported();
  virtual void GetCurrentFormat(GenericVideoFormat* format, GenericFrameBufferFormat* fbFormat, bool* isPlaybackOut);
  virtual bool QueueBufferForVideoPlayback(CGenericVideoBuffer* buffer);
  virtual bool QueueBufferForVideoCapture(CGenericVideoBuffer* buffer);
  virtual long InitializeAudio(GenericAudioRate rate, unsigned channels);
  virtual long StartAudio(long long value);
  virtual long StartAudioDMAs();
  virtual long StopAudio();
  virtual long StopAudioDMAs();
  virtual long EnableAudioInputMonitoring(bool enable);
  virtual bool EnableAudioSampleMovement(int* play, int* record);
  virtual unsigned GetAudioClockChangedCount();
  virtual long SetAudioCallback(AudioPullFunction pull, void* context);
  virtual long GetAudioPosition(long* position);
  virtual unsigned GetUnderrunFrameCount();
  virtual unsigned GetOverrunFrameCount();
  virtual bool GetLTC(unsigned long long* systemMs, unsigned long long* value2, unsigned* value3,
                      unsigned short* hours, unsigned short* minutes, unsigned short* seconds,
                      unsigned short* frames, unsigned char* value8, int* value9, int* value10, int* value11,
                      int* value12);
  virtual bool GetLTCOutputCapability(int* rates, unsigned count, int* a, int* b);
  virtual bool SetLTCPlaybackMode(HWSDK::LTCOutputRatesType rate, int value1, int value2);
  virtual bool SetLTCPlaybackMode(_acfRational32 rate, int value1, int value2, _acfRational32* out);
  virtual bool QueueNextLTC(unsigned value, unsigned short hours, unsigned short minutes, unsigned short seconds,
                            unsigned short frames, unsigned char flags, int value7, int value8, int value9,
                            int* out);
  virtual int SyncWithNextTopOfFrame();
  virtual CGenericVideoBuffer* GetBufferFromVideoPlaybackQueue(unsigned* remaining);
  virtual void CleanPlaybackVideoQueue();
  virtual void BuildSupportedLists();
  virtual void Cleanup();

  // --- Other card operations -----------------------------------------------------------
  AcfResult CreateHWResources(IACFUnknown* host);
  void DeleteHWResources();
  void LockAndCleanVideoPbQueue();
  GenericFormat GetFormatFromSupportedFormats(unsigned index);
  void SetHWSWToggle(bool active);
  GenericAudioRate GetAudioRate();
  GenericMode GetCurrentMode();
  bool IsPlaybackMode();
  void HandleNewVideoCallback();
  void HandleNewAudioCallback();
  int32_t GenericTopOfFrameThread();
  bool InitOru();

  // --- Streams --------------------------------------------------------------------------
  void InitializeDefaultPlaybackStreamingPipeline();
  void InitializeDefaultPlaybackInput();
  bool LaunchStreamingPipeline(OruStreamInformationWithId& info);
  void LaunchErrorStreamingPipeline(OruStreamInformationWithId& info);
  // Runs on the relaunch worker (or a caller holding opMutex), never on T.
  void RestartPlaybackPipelines();
  void RefreshPlaybackInfo();
  bool LaunchPlaybackSnapshotPipeline();
  bool LaunchDualAudioPipeline();
  bool StopDualAudioPipeline();
  bool SendVideoFrameToPipeline(std::shared_ptr<cPipelineOru> stream);
  bool SendAudioFrameToPipeline(std::shared_ptr<cPipelineOru> stream);
  void LogOruPlaybackPipelineStat();
  void LogOruDualAudioPipelineStat();

  // --- Control operations (the server's callbacks; each runs under opMutex) ------------
  // True when the server failed to initialise; false when started or already held.
  bool InitializeWebSrv();
  Error UpdateConfigCB(OruConfig& config);
  Error GetStreamInformationsCB(std::vector<OruStreamInformationWithPreview>& list);
  Error StartStreamCB(OruStreamInformationWithId& info);
  Error StopStreamsCB();
  Error GetStatusCB(std::vector<OruStatus>& list);
  Error GetPreviewsCB(OruPreviewsInformation& info);
  Error GetPluginInformationCB(OruPluginInformation& information);
  Error StatisticsCB(std::vector<OruPipelineStatistics>& list);
  OruPreview getPreview(long long windowId);
  void GenerateEmptyStatus(OruStatus& status);
  void oruWebStatisticsPipeline(OruPipelineStatistics& record, std::string label,
                                qarn::oru::cCaptureAndStreamingPipeline* pipeline);
  std::vector<OruPipelineStatistics> oruWebStatisticsAllPipelines();

  // --- Test-only views ------------------------------------------------------------------
  std::shared_ptr<cStreamingPipelineOru> testStream(int64_t windowId);
  std::shared_ptr<cStreamingPipelineOru> testAudioStream();
  std::shared_ptr<cPipelineOru> testLocalAudioPipeline();
  std::shared_ptr<cPipelineOru> testSnapshotPipeline();
  std::shared_ptr<cVideoBufferCopy> testLatestFrame();
  std::shared_ptr<cVideoBufferCopy> testCurrentFrame();
  // The port the control server listens on (0 without a server or before it listens).
  unsigned short testListeningPort();
  uint64_t testFrameIndex() const { return frameIndex.load(); }
  uint64_t testTofTicks() const { return tofTicks.load(); }
  bool testCardOpen() const { return cardOpen.load(); }
  int32_t testCooldownLength() const { return cooldownLength.load(); }
  bool testCooldownActive() const { return cooldownActive.load(); }
  int32_t testSamplesPerTof() const { return samplesPerTof.load(); }
  uint64_t testLastLag() const { return lastLag.load(); }
  bool testStreamsActive() const { return streamsActive.load(); }
  uint64_t testOversizeFrames() const { return oversizeFrames.load(); }
  uint64_t testLastStreamStartMs() const { return lastStreamStartMs.load(); }
  bool testRelaunchIdle();
  std::shared_ptr<qarn::oru::cEncodingVideoCfg> testVideoEncoding();
  std::shared_ptr<qarn::oru::cEncodingAudioCfg> testAudioEncoding();
  // Window ids of the table of streams in its iteration order.
  std::vector<int64_t> testStreamOrder();
  // Runs on the preview worker of window id 0 before the snapshot is read.
  void testSetPreviewWorkerHook(std::function<void()> hook);
  // Runs inside Cleanup, under opMutex, before its final stop.
  void testSetFinalStopHook(std::function<void()> hook);
  // Frame clock helpers, exposed for their tables.
  static uint64_t NextTopOfFrameNs(uint64_t frameIndexValue, double fpsValue);
  static uint64_t ExpectedFrame(uint64_t nowMs, uint64_t startMs, double fpsValue);
  static uint32_t SamplesPerTof(double fpsValue);
  static unsigned short LtcFrames(uint64_t msWithinSecond, double fpsValue);
  // Pass timings for the benchmarks: recording is off until switched on.
  void SetPassTimingRecord(bool on);
  std::vector<PassTiming> TakePassTimings();

 private:
  friend class CGenericTopOfFrameThread;

  // The relaunch worker's loop and request.
  void RelaunchWorker();
  void RequestRelaunch(bool sizeChange);
  void LogThreadError(const char* where, const char* what);
  // The time stamp (ns) the audio-carrying stream's audio may lead by the lead limit.
  uint64_t AudioReferenceNs(const std::shared_ptr<cStreamingPipelineOru>& stream,
                            const std::shared_ptr<cStreamingPipelineOru>& playback);
  // The running host-playback stream, or null.
  std::shared_ptr<cStreamingPipelineOru> RunningPlaybackStream();
  void RecordPass(const PassTiming& pass);
  // Writes START (or STOP) to the service pipe; whether the line went out.
  bool WriteServicePipe(bool start);
  // The stream under windowId, looked up without adding an entry (null when none).
  std::shared_ptr<cStreamingPipelineOru> findStream(int64_t windowId);
  // The table's entries in its iteration order.
  std::vector<std::pair<int64_t, std::shared_ptr<cStreamingPipelineOru>>> streamEntries();

  // --- Members (see the guards in the file's head) ------------------------------------
  // stateMutex
  std::unordered_map<int64_t, std::shared_ptr<cStreamingPipelineOru>> streams;
  std::shared_ptr<cPipelineOru> localAudioPipeline;
  std::shared_ptr<cPipelineOru> snapshotPipeline;
  std::shared_ptr<cStreamingPipelineOru> audioStream;
  std::atomic<bool> streamsActive{false};
  // opMutex
  std::shared_ptr<qarn::oru::cCaptureVideoAppSrc> videoAppSource;
  std::shared_ptr<qarn::oru::cEncodingVideoCfg> videoEncoding;
  std::shared_ptr<qarn::oru::cCaptureAudioAppSrc> audioAppSource;
  std::shared_ptr<qarn::oru::cEncodingAudioCfg> audioEncoding;
  // stateMutex
  std::shared_ptr<cVideoBufferCopy> currentFrame;
  std::shared_ptr<cVideoBufferCopy> latestFrame;
  // opMutex
  std::unordered_map<int64_t, std::string> labels;
  // stateMutex
  int32_t frameBytes = 0;
  int32_t streamRateNum = 25;
  int32_t streamRateDen = 1;
  // opMutex
  int32_t configRateNum = 0;
  int32_t configRateDen = 0;
  uint32_t configVideoBitrate = 0;
  std::atomic<int32_t> samplesPerTof{0};
  std::atomic<uint64_t> lastStreamStartMs{0};
  WebSrv* webServer = nullptr;
  std::atomic<int32_t> cooldownLength{50};
  std::atomic<int32_t> cooldownCountdown{0};
  std::atomic<bool> cooldownActive{false};
  std::atomic<uint32_t> underrunCount{0};
  std::atomic<uint32_t> overrunCount{0};
  std::string lastPlaybackStats;    // T
  std::string lastLocalAudioStats;  // whoever logs it, under localAudioMutex
  OruPipelineStatisticsHardware hardware;  // opMutex
  std::atomic<bool> playbackEnabled{false};
  std::atomic<bool> singleFramePlayback{false};
  std::atomic<bool> hostActive{true};
  std::atomic<bool> cardOpen{false};
  std::atomic<uint64_t> tofCount{0};
  std::atomic<uint64_t> frameIndex{0};
  std::atomic<uint64_t> lastLag{0};
  std::atomic<uint64_t> audioPositionBaseMs{0};
  IHWC_Event* tofEvent = nullptr;
  IHWC_Timer* timer = nullptr;
  IHWC_Lock* queueLock = nullptr;
  CGenericTopOfFrameThread tofThread;
  HWcommon::SimpleArray<CGenericVideoBuffer*> playbackQueue;  // queueLock
  std::atomic<GenericMode> mode{kGenericMode_Playback};
  std::atomic<GenericVideoFormat> videoFormat{kGenericVideoFormat_Unknown};
  std::atomic<GenericFrameBufferFormat> frameBufferFormat{kGenericFrameBufferFormat_YCbCr10bits};
  std::atomic<bool> isPlayback{false};
  std::atomic<double> fps{0.0};
  // stateMutex
  uint32_t width = 0;
  uint32_t height = 0;
  HWcommon::SimpleArray<GenericFormat> supportedFormats;  // formatsMutex
  // audioCbMutex
  AudioPullFunction audioPull = nullptr;
  void* audioPullContext = nullptr;
  std::atomic<GenericAudioRate> audioRate{kGenericAudioRate_48kHz};
  std::atomic<uint32_t> channelCount{0};
  static constexpr size_t kAudioBufferBytes = 524288;
  uint8_t* audioBuffer = nullptr;  // T
  std::atomic<uint32_t> queueRemaining{0};
  std::atomic<int64_t> playBufferLength{6144};
  uint32_t audioClockChangedCount = 0;
  std::atomic<bool> audioStarted{false};
  std::atomic<uint64_t> tofTicks{0};
  std::atomic<uint64_t> cpuFrequency{0};
  ACFPtr<IACFUnknown> hostUnknown;
  HWcommon::ErrLog_unowned& errorLog;
  GenericPerformanceLogger* performanceLogger = nullptr;
  ACFPtr<HWSDK::INotifyParams_TOFCallback> notifyParams;    // sinkMutex
  ACFPtr<HWSDK::IHWSDKNotification> notificationCallback;  // sinkMutex
  uint64_t ltcBase = 0;  // steady ns at construction

  // --- Guards and the card's own threads ----------------------------------------------
  std::recursive_mutex opMutex;
  std::mutex localAudioMutex;
  std::mutex stateMutex;
  std::mutex sinkMutex;
  std::mutex audioCbMutex;
  std::condition_variable audioCbIdle;
  int audioPullsInFlight = 0;  // audioCbMutex
  std::mutex formatsMutex;
  // T's GStreamer start-up, waited for by the constructor.
  std::mutex gstReadyMutex;
  std::condition_variable gstReadyCv;
  bool gstReady = false;
  // The relaunch worker.
  std::thread relaunchThread;
  std::mutex relaunchMutex;
  std::condition_variable relaunchCv;
  bool relaunchBusy = false;  // relaunchMutex
  bool relaunchStop = false;  // relaunchMutex
  std::atomic<bool> relaunchRequested{false};
  // When the latest request was raised (ms); the relaunch leaves streams started later
  // alone, as they were launched with what changed.
  std::atomic<uint64_t> relaunchRequestMs{0};
  uint64_t relaunchStartedBeforeMs = UINT64_MAX;  // opMutex
  std::atomic<bool> sizeRelaunchPending{false};
  std::atomic<bool> tearingDown{false};
  // Settings read once by the constructor.
  bool hasControlBasePort = false;
  unsigned short controlBasePort = 0;
  std::string servicePipePath;
  // A START went out with no STOP after it (opMutex).
  bool servicePipeStarted = false;
  // Counters and the benchmarks' ring.
  std::atomic<uint64_t> oversizeFrames{0};
  std::atomic<bool> threadErrorLogged{false};
  std::atomic<bool> passTimingOn{false};
  std::mutex passTimingMutex;
  std::vector<PassTiming> passTimings;  // passTimingMutex
  size_t passTimingNext = 0;            // passTimingMutex
  std::atomic<uint64_t> lastQueueCopyCpuNs{0};
  std::function<void()> previewWorkerHook;  // opMutex
  std::function<void()> finalStopHook;      // opMutex
  std::atomic<uint64_t> queueSerial{0};
  uint64_t passTofCopyCpuNs = 0;   // T
  std::atomic<uint64_t> passFillPushCpuNs{0};
  std::atomic<std::thread::id> tofThreadId{};
};
