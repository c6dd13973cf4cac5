/*
 * Paces video and audio playback at the configured frame rate and feeds both into GStreamer
 * pipelines. Frames are copied when the host queues them; the top-of-frame thread then takes one
 * wrapper a pass, hands its buffer back, pushes the current copy and an audio block to the running
 * pipelines, notifies the host and sleeps until the frame's due time. A second thread relaunches
 * streams after a rate or size change, so that the paced thread does not do that work. opMutex
 * serialises launches and restarts, while stateMutex is held only briefly to read or swap the
 * shared frame and pipeline pointers. Construction starts the threads first and the web server
 * last; destruction stops the threads before it frees what they use.
 */
#include "CVelmoraTransmitterPlugin.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <sstream>

#include "OruGstStaticPlugins.h"
#include "ServicePipe.h"
#include "cCaptureAudioAppSrc.h"
#include "cCaptureVideoAppSrc.h"
#include "cCaptureVideoWindowCaptureSrcBuilder.h"
#include "cEncodingAudioAacCfg.h"
#include "cEncodingAudioAutoCfg.h"
#include "cEncodingVideoH264Cfg.h"
#include "cEncodingVideoRawCfg.h"
#include "cErrorPipelineOru.h"
#include "cStreamingPipelineOru.h"
#include "cStreamingPlaybackAutoAudioSinkCfg.h"
#include "sColorimetry.h"
#include "websrv/WebSrv.h"
#include "OruTrace.h"
#include "oru/os/Clock.h"

namespace {

// Audio may run this far ahead of its reference time before a pass stops feeding it. With the
// reference at 100 ms, a stream whose next block starts at 115 ms is still fed, one at 116 ms is
// not.
constexpr uint64_t kAudioLeadLimitNs = 16000000;

uint64_t NowNs() { return oru::os::monotonicNs(); }
uint64_t NowMs() { return static_cast<uint64_t>(static_cast<double>(oru::os::monotonicNs()) / 1000000.0); }
uint64_t NowUs() { return oru::os::monotonicNs() / 1000; }

// CPU time of the calling thread alone, so a difference means something only when both readings
// come from the same thread. Time spent asleep or waiting for a lock is not in it.
uint64_t ThreadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

// Bare diagnostic line of the card (discarded unless a test captures the sink).
template <class... Parts>
void Diagnostic(const Parts&... parts) {
  // Tested before the stream is built, so a disabled sink costs no formatting. The arguments are
  // still evaluated by the caller.
  if (!qarn::oru::sinkEnabled()) return;
  std::ostringstream out;
  (out << ... << parts);
  qarn::oru::writeDiagnostic(out.str());
}

// The settings the card reads once, before it starts any thread.
bool ReadPortSetting(unsigned short* port) {
  const char* text = std::getenv("ORU_SIM_CONTROL_BASE_PORT");
  if (!text || !*text) return false;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  // Trailing text such as "80x" is refused, and so is 65536, which the cast below would turn into
  // 0. On each refusal the port keeps its earlier value; 0 itself is accepted.
  if (*end != '\0' || value < 0 || value > 65535) return false;
  *port = static_cast<unsigned short>(value);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// cVideoBufferCopy
// ---------------------------------------------------------------------------------------

cVideoBufferCopy::cVideoBufferCopy() : m_data(new uint8_t[kBlockBytes]) {}

cVideoBufferCopy::~cVideoBufferCopy() { delete[] m_data; }

// A null or oversized buffer answers false and leaves the frame held before untouched. When the
// host refuses its data pointer, the copy still succeeds, with zeros in place of pixels and the
// size the host reported.
bool cVideoBufferCopy::CopyVideoBuffer(HWSDK::IVideo_Buffer* buffer, uint64_t serial) {
  if (!buffer) return false;
  const uint32_t length = buffer->GetByteLength();
  if (length > kBlockBytes) return false;
  void* source = nullptr;
  const AcfResult refused = buffer->GetDataPtr(&source);
  const uint32_t w = buffer->GetWidth();
  const uint32_t h = buffer->GetHeight();
  const int32_t pixelFormat = buffer->GetPixelFormat();
  // The host is asked for everything before the lock is taken, so readers wait only for the copy
  // itself. Pixels and description change under one lock, so fillBuffer cannot pair new pixels
  // with an old size.
  std::lock_guard<std::mutex> lock(m_mutex);
  if (refused != 0 || !source)
    std::memset(m_data, 0, length);
  else
    std::memcpy(m_data, source, length);
  m_width = w;
  m_height = h;
  m_byteLength = length;
  m_pixelFormat = pixelFormat;
  m_valid = true;
  m_serial = serial;
  return true;
}

bool cVideoBufferCopy::holds(uint64_t serial) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Serial 0 is what a wrapper carries before its first queueing, so it never counts as a match.
  return serial != 0 && m_valid && m_serial == serial;
}

cVideoBufferCopy::Description cVideoBufferCopy::describe() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return Description{m_valid, m_width, m_height, m_byteLength, m_pixelFormat};
}

// Fills exactly the requested number of bytes or, on a size mismatch, answers false without
// touching the buffer. Before any frame was copied it writes zeros and answers true.
bool cVideoBufferCopy::fillBuffer(GstBuffer* buffer, uint32_t bytes, uint32_t width, uint32_t height) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_valid && (m_width == 0 || m_width != width || m_height != height)) return false;
  // A request for 1000 bytes with 800 held copies 800 and clears the last 200; with 1200 held only
  // the first 1000 go out. The clearing matters because a freshly allocated GstBuffer has
  // undefined content.
  const uint32_t copied = m_valid ? std::min(bytes, m_byteLength) : 0;
  if (copied) gst_buffer_fill(buffer, 0, m_data, copied);
  if (copied < bytes) gst_buffer_memset(buffer, copied, 0, bytes - copied);
  return true;
}

// ---------------------------------------------------------------------------------------
// Generic_NotifyParams_TOFCallback
// ---------------------------------------------------------------------------------------

AcfResult Generic_NotifyParams_TOFCallback::QueryInterface(const _acfUID& iid, void** out) {
  if (!out) return ACF_E_POINTER;
  if (iid == IID_INotifyParams_TOFCallback || iid == IID_IACFUnknown) {
    // The reference is added before the pointer goes out, so the caller owns one and has to
    // release it. Any other interface id leaves null in out.
    AddRef();
    *out = static_cast<HWSDK::INotifyParams_TOFCallback*>(this);
    return ACF_OK;
  }
  *out = nullptr;
  return ACF_E_NOINTERFACE;
}

uint32_t Generic_NotifyParams_TOFCallback::AddRef() { return m_refs.fetch_add(1) + 1; }

uint32_t Generic_NotifyParams_TOFCallback::Release() {
  const uint32_t left = m_refs.fetch_sub(1) - 1;
  if (left == 0) delete this;
  return left;
}

AcfResult Generic_NotifyParams_TOFCallback::SetParams(uint64_t cpuTicks, uint64_t tofCount, uint32_t flag1,
                                                      int32_t flag2) {
  // All four values change under one lock, so a GetParams on another thread gets the set of a
  // single frame and not a mixture of two.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_cpuTicks = cpuTicks;
  m_tofCount = tofCount;
  m_flag1 = flag1;
  m_flag2 = flag2;
  return ACF_OK;
}

AcfResult Generic_NotifyParams_TOFCallback::GetParams(uint64_t* cpuTicks, uint64_t* tofCount, uint32_t* flag1,
                                                      int32_t* flag2) {
  // Each output pointer may be null, which lets a caller ask for only some of the values.
  std::lock_guard<std::mutex> lock(m_mutex);
  if (cpuTicks) *cpuTicks = m_cpuTicks;
  if (tofCount) *tofCount = m_tofCount;
  if (flag1) *flag1 = m_flag1;
  if (flag2) *flag2 = m_flag2;
  return ACF_OK;
}

// ---------------------------------------------------------------------------------------
// Threads
// ---------------------------------------------------------------------------------------

int32_t CVelmoraTransmitterPlugin::CGenericThread::LaunchThread() {
  // Answers 0 both when the thread already runs and when it was never constructed, so 0 does not
  // prove that a thread is running. Callers that depend on it ask IsRunning, as the constructor's
  // wait does.
  if (m_constructed.load() && !IsRunning(nullptr)) return SyncStart(-1);
  return 0;
}

int32_t CVelmoraTransmitterPlugin::CGenericThread::StopThread() {
  if (m_constructed.load() && IsRunning(nullptr)) return SyncStop(-1);
  return 0;
}

int32_t CVelmoraTransmitterPlugin::CGenericThread::Create(CVelmoraTransmitterPlugin* card, const char* name) {
  if (!card) return 3;
  // Stored before the work thread is constructed, because ThreadFunction finds its card through
  // this pointer. m_constructed follows only on success, which keeps LaunchThread and StopThread
  // idle after a failure.
  m_card.store(card);
  const int32_t result = Construct_SubClassableWorkThread(name, false, 1);
  if (result == 0) m_constructed.store(true);
  return result;
}

void CVelmoraTransmitterPlugin::CGenericThread::Destroy() {
  Destruct();
  // From here on LaunchThread and StopThread do nothing until Create succeeds again.
  m_constructed.store(false);
}

int32_t CVelmoraTransmitterPlugin::CGenericTopOfFrameThread::ThreadFunction() {
  if (CVelmoraTransmitterPlugin* card = m_card.load()) card->GenericTopOfFrameThread();
  return 0;
}

// ---------------------------------------------------------------------------------------
// Construction and destruction
// ---------------------------------------------------------------------------------------

CVelmoraTransmitterPlugin::CVelmoraTransmitterPlugin(HWcommon::ErrLog_unowned& log, IACFUnknown* host)
    : tofThread(log), errorLog(log) {
  // Stays null when the log passed in is not also a performance logger.
  performanceLogger = dynamic_cast<GenericPerformanceLogger*>(&log);
  playbackQueue.SetStepValue(2);
  supportedFormats.SetStepValue(2);
  ltcBase = oru::os::steadyNs();
  hasControlBasePort = ReadPortSetting(&controlBasePort);
  const char* pipe = std::getenv("ORU_SIM_SERVICE_PIPE");
  servicePipePath = (pipe && *pipe) ? pipe : kServicePipePath;

  // A failure here does not end construction: the thread is then not created, and the public calls
  // that need the lock, the event or the timer test those pointers for null.
  CreateHWResources(host);

  // GStreamer's debug output stays off; set here once, before any thread of the card runs.
  const char* debug = g_getenv("GST_DEBUG");
  if (!debug || std::strcmp(debug, "*:0") != 0) g_setenv("GST_DEBUG", "*:0", TRUE);

  // Runs before the card opens because the very first timed pass already requests a relaunch: its
  // previous rate starts at 0 and so differs from any real rate. With no stream in place yet, the
  // worker finds nothing to restart.
  relaunchThread = std::thread([this] { RelaunchWorker(); });

  OpenCard();
  // The top-of-frame thread starts GStreamer; nothing below may run before it has.
  {
    std::unique_lock<std::mutex> lock(gstReadyMutex);
    const uint64_t limit = 10000;
    uint64_t waited = 0;
    // Waits in slices of 20 ms, at most 500 of them, which makes about ten seconds. The IsRunning
    // test ends the wait early when the thread could not be created or has gone, since gstReady
    // would then never be set.
    while (!gstReady && tofThread.IsRunning(nullptr) && waited < limit) {
      gstReadyCv.wait_for(lock, std::chrono::milliseconds(20));
      waited += 20;
    }
    if (!gstReady && tofThread.IsRunning(nullptr))
      Plugin_LogErr(ACF_E_FAIL, __FILE__, __LINE__, "GStreamer start-up on the top-of-frame thread timed out");
  }

  playBufferLength.store(6144);
  // The top-of-frame thread is already running here. It touches this block only in
  // HandleNewAudioCallback, which needs a pull function, and SetAudioCallback can install one only
  // after construction.
  audioBuffer = new uint8_t[kAudioBufferBytes]();
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    currentFrame = std::make_shared<cVideoBufferCopy>();
    latestFrame = std::make_shared<cVideoBufferCopy>();
  }
  InitializeDefaultPlaybackStreamingPipeline();
  InitializeDefaultPlaybackInput();
  // Last: the server's operations use everything above.
  InitializeWebSrv();
}

CVelmoraTransmitterPlugin::~CVelmoraTransmitterPlugin() {
  // Set first, so that a relaunch request still waiting is dropped by the worker instead of
  // starting a stream during teardown.
  tearingDown.store(true);
  CloseCard();
  {
    std::lock_guard<std::mutex> lock(relaunchMutex);
    // Changed under relaunchMutex so that the worker cannot test its wait condition, miss this and
    // then sleep through the notification.
    relaunchStop = true;
  }
  relaunchCv.notify_all();
  if (relaunchThread.joinable()) relaunchThread.join();
  // Has to come before Cleanup, which destroys the queue lock this uses. The top-of-frame thread
  // is stopped by now, so nothing else takes wrappers from the queue, and each one left gets its
  // host buffer handed back here.
  LockAndCleanVideoPbQueue();
  delete[] audioBuffer;
  audioBuffer = nullptr;
  Cleanup();
  {
    std::lock_guard<std::mutex> lock(sinkMutex);
    notificationCallback.reset();
    notifyParams.reset();
  }
  hostUnknown.reset();
  playbackQueue.SetSizeInElems(0, 0);
  {
    std::lock_guard<std::mutex> lock(formatsMutex);
    supportedFormats.SetSizeInElems(0, 0);
  }
  lastPlaybackStats.clear();
  lastLocalAudioStats.clear();
  // Deleted only after Cleanup has terminated and joined it, because its operations use the card.
  delete webServer;
  webServer = nullptr;
  // Each wrapper stops a running engine pipeline as it goes.
  std::unordered_map<int64_t, std::shared_ptr<cStreamingPipelineOru>> table;
  std::shared_ptr<cStreamingPipelineOru> carrying;
  std::shared_ptr<cPipelineOru> snapshot;
  std::shared_ptr<cPipelineOru> local;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    // The pointers are moved into locals so that no pipeline is stopped and destroyed under
    // stateMutex. Those locals are declared before the opMutex guard below, so they are destroyed
    // after that lock is released as well.
    currentFrame.reset();
    latestFrame.reset();
    carrying = std::move(audioStream);
    snapshot = std::move(snapshotPipeline);
    local = std::move(localAudioPipeline);
    table.swap(streams);
  }
  std::lock_guard<std::recursive_mutex> op(opMutex);
  labels.clear();
  videoAppSource.reset();
  videoEncoding.reset();
  audioAppSource.reset();
  audioEncoding.reset();
}

AcfResult CVelmoraTransmitterPlugin::CreateHWResources(IACFUnknown* host) {
  // Can be repeated: each resource is created only while its pointer is null. The first failure
  // returns at once and leaves what exists for DeleteHWResources. The thread comes last, which is
  // why its loop may use the timer and the event without testing them.
  if (!host) return HWSDK_E_HOST_OBJECT_MISSING;
  if (host != hostUnknown.get()) hostUnknown = host;
  AcfResult result = 0;
  if (!queueLock && (result = CreateHWC_Lock(errorLog, 0, "GenericVideoPlaybackQueue", 0, &queueLock)) != 0)
    return result;
  if (!tofEvent &&
      (result = CreateHWC_Event(errorLog, 0, "Generic Top of frame occurred", false, &tofEvent)) != 0)
    return result;
  if (!timer && (result = CreateHWC_Timer(errorLog, 0, &timer)) != 0) return result;
  ACFPtr<IACFComponentFactory> factory;
  result = host->QueryInterface(IID_IACFComponentFactory, factory.outVoid());
  if (ACFFAILED(result)) return result;
  ACFPtr<HWSDK::INotifyParams_TOFCallback> params;
  result = factory->CreateInstance(ACFCompID_NotifyParams_TOFCallback, nullptr, IID_INotifyParams_TOFCallback,
                                   params.outVoid());
  {
    std::lock_guard<std::mutex> lock(sinkMutex);
    notifyParams = ACFFAILED(result) ? ACFPtr<HWSDK::INotifyParams_TOFCallback>() : params;
  }
  if (ACFFAILED(result)) return result;
  cpuFrequency.store(timer->TicksPerSecond());
  // Seeds the last top-of-frame time, so that GetEstimatedTimeToNextTOF measures from here and not
  // from tick 0 before the first frame.
  tofTicks.store(timer->Now());
  if (!tofThread.IsConstructed()) result = tofThread.Create(this, "Generic Plugin: TOF");
  return result;
}

void CVelmoraTransmitterPlugin::DeleteHWResources() {
  // Expects the top-of-frame thread to be stopped already, since its loop uses the lock, the event
  // and the timer directly. Each pointer is set to null so that later calls fail their null test
  // and a second run does nothing.
  if (queueLock) {
    queueLock->Destroy();
    queueLock = nullptr;
  }
  if (tofEvent) {
    tofEvent->Destroy();
    tofEvent = nullptr;
  }
  if (timer) {
    timer->Destroy();
    timer = nullptr;
  }
  tofThread.Destroy();
}

void CVelmoraTransmitterPlugin::Cleanup() {
  cooldownActive.store(false);
  // The server thread may be inside an operation that needs the card's locks: it ends
  // before the final stop, so that nothing starts after it.
  if (webServer) {
    webServer->Terminate();
    webServer->Join();
  }
  // The destructor runs this, and an exception leaving a destructor ends the process. Swallowing
  // it here also makes sure that DeleteHWResources below still runs.
  try {
    std::lock_guard<std::recursive_mutex> op(opMutex);
    cooldownActive.store(false);
    if (finalStopHook) finalStopHook();
    StopStreamsCB();
    // The service hears STOP last whenever it heard START.
    if (servicePipeStarted) WriteServicePipe(false);
  } catch (...) {
  }
  DeleteHWResources();
}

bool CVelmoraTransmitterPlugin::WriteServicePipe(bool start) {
  const ServicePipeResult result = WriteServiceLine(servicePipePath, start ? ServiceLine::kStart : ServiceLine::kStop);
  // Remembers what was asked, not whether it was written. After a START that could not be written,
  // Cleanup therefore still sends a STOP.
  servicePipeStarted = start;
  if (result != ServicePipeResult::kWritten)
    Diagnostic("Service pipe: ", start ? "START" : "STOP", " not written: ", ServicePipeResultText(result));
  return result == ServicePipeResult::kWritten;
}

bool CVelmoraTransmitterPlugin::InitOru() {
  const char* debug = g_getenv("GST_DEBUG");
  if (!debug || std::strcmp(debug, "*:0") != 0) g_setenv("GST_DEBUG", "*:0", TRUE);
  // Initialize GStreamer only once per process: another user in the same process may have done it
  // already. The static plugins are registered after it, since registration needs an initialised
  // library.
  if (!gst_is_initialized()) gst_init(nullptr, nullptr);
  oru_gst_init_static_plugins();
  return true;
}

// ---------------------------------------------------------------------------------------
// Host-facing operations
// ---------------------------------------------------------------------------------------

int CVelmoraTransmitterPlugin::Initialize(GenericMode newMode, GenericVideoFormat format,
                                          GenericFrameBufferFormat fbFormat, bool playback) {
  Diagnostic("Initialize plugin with VideoFormat [", GenericVideoFormatToString(format), "].");
  if (!OpenCard()) return 1;
  // An unknown format only opens the card: mode, format and rate keep their earlier values, and
  // the call counts as a success.
  if (format == kGenericVideoFormat_Unknown) return 0;
  mode.store(newMode);
  ACFPtr<HWSDK::IHWSDKNotification> sink;
  {
    // The sink is copied under the lock and called after it is released, so a host that calls
    // SetNotificationCallback from inside Notify does not block itself.
    std::lock_guard<std::mutex> lock(sinkMutex);
    sink = notificationCallback;
  }
  if (sink) {
    if (newMode == kGenericMode_Capture) return 1;
    sink->Notify(HWSDK::kNotify_PlaybackInitialized, 0, nullptr);
    sink->Notify(HWSDK::kNotify_PlaybackReady, 0, nullptr);
  }
  videoFormat.store(format);
  frameBufferFormat.store(fbFormat);
  isPlayback.store(playback);
  double rate = 0.0;
  FrameRateFromGenericVideoFormat(format, &rate);
  // A format without a known rate leaves fps and the block size as they were. Storing a new fps is
  // what makes the top-of-frame thread restart its time base and request a relaunch on its next
  // pass.
  if (rate > 0.0) {
    samplesPerTof.store(static_cast<int32_t>(SamplesPerTof(rate)));
    fps.store(rate);
  }
  return 0;
}

long CVelmoraTransmitterPlugin::Start(unsigned long startFrame, bool singleFrame) {
  // The difference printed below is cast to signed, so a start frame already passed shows as
  // negative: frame 5 at count 8 prints -3. An equal count prints 1.
  const uint64_t count = tofCount.load();
  Diagnostic("Enable Video Playback at frame [", startFrame, "]", ", numTOFsUntilStart [",
             startFrame == count ? 1 : static_cast<long long>(startFrame - count), "]",
             ", SingleFramePlaybackMode [", singleFrame, "].");
  // The local audio pipeline is launched before playbackEnabled is set, so it is in place when the
  // first frame is taken from the queue.
  if (IsPlaybackMode()) LaunchDualAudioPipeline();
  singleFramePlayback.store(singleFrame);
  playbackEnabled.store(true);
  return 0;
}

long CVelmoraTransmitterPlugin::Stop() {
  Diagnostic("Stop.");
  underrunCount.store(0);
  overrunCount.store(0);
  // From the next pass on no wrapper is taken, but those already queued stay there with their
  // references until playback starts again or the queue is cleaned. Streams keep running and keep
  // getting the current frame.
  playbackEnabled.store(false);
  return 0;
}

AcfResult CVelmoraTransmitterPlugin::SetNotificationCallback(HWSDK::IHWSDKNotification* sink) {
  if (!sink) return HWSDK_E_HOST_OBJECT_MISSING;
  // Declared outside the locked block so that the old sink's reference is dropped after sinkMutex
  // is free; its Release is host code and may call back into the card. A null sink is refused, so
  // this call can replace a sink but not remove it.
  ACFPtr<HWSDK::IHWSDKNotification> previous;
  {
    std::lock_guard<std::mutex> lock(sinkMutex);
    if (notificationCallback.get() == sink) return 0;
    previous = std::move(notificationCallback);
    notificationCallback = sink;
  }
  return 0;
}

bool CVelmoraTransmitterPlugin::OpenCard() {
  // Set before the launch because the thread's loop ends as soon as it reads false. Calling this
  // on an open card is harmless to the thread: LaunchThread does nothing while it runs.
  cardOpen.store(true);
  BuildSupportedLists();
  tofThread.LaunchThread();
  return true;
}

bool CVelmoraTransmitterPlugin::CloseCard() {
  // Cleared before the stop, since the top-of-frame loop tests this flag once a pass and leaves by
  // it.
  cardOpen.store(false);
  tofThread.StopThread();
  return true;
}

bool CVelmoraTransmitterPlugin::WaitForNextTopOfFrame(unsigned long* microseconds) {
  const bool set = SyncWithNextTopOfFrame() != 0;
  const uint64_t frequency = cpuFrequency.load();
  // Converts the ticks of the last video callback to microseconds: 5000000 ticks at 10 MHz give
  // 500000. Double arithmetic avoids the overflow that ticks times a million could reach in 64
  // bits. On a timeout the output stays as it was.
  if (set && microseconds && frequency)
    *microseconds = static_cast<unsigned long>(static_cast<double>(tofTicks.load()) * 1000000.0 /
                                               static_cast<double>(frequency));
  return set;
}

uint64_t CVelmoraTransmitterPlugin::GetTopOfFrameCount() { return tofCount.load(); }

bool CVelmoraTransmitterPlugin::GetEstimatedTimeToNextTOF(double* ms) {
  if (!ms || !timer) return false;
  // The result is one frame's length less the time since the last video callback: at 25 fps and 10
  // ms after it, 40 - 10 = 30 ms. It turns negative when the next pass is late.
  const uint64_t frequency = cpuFrequency.load();
  if (!frequency) return false;
  // Signed: the thread may have moved tofTicks past the reading.
  const int64_t since = static_cast<int64_t>(timer->Now() - tofTicks.load());
  *ms = 1000.0 / fps.load() - static_cast<double>(since) * 1000.0 / static_cast<double>(frequency);
  return true;
}

double CVelmoraTransmitterPlugin::Get1FrameInMs() { return 1000.0 / fps.load(); }

bool CVelmoraTransmitterPlugin::GetTimeInCPUticks(unsigned long long* ticks) {
  if (!ticks || !timer) return false;
  *ticks = timer->Now();
  return true;
}

bool CVelmoraTransmitterPlugin::GetTimeInMs(double* ms) {
  const uint64_t frequency = cpuFrequency.load();
  if (!ms || !timer || !frequency) return false;
  *ms = static_cast<double>(timer->Now()) * (1000.0 / static_cast<double>(frequency));
  return true;
}

bool CVelmoraTransmitterPlugin::GetCPUFreq(unsigned long* frequency) {
  if (!frequency) return false;
  *frequency = static_cast<unsigned long>(cpuFrequency.load());
  return true;
}

unsigned CVelmoraTransmitterPlugin::GetNumOfFormatSupported() {
  std::lock_guard<std::mutex> lock(formatsMutex);
  return static_cast<unsigned>(supportedFormats.GetCount());
}

void CVelmoraTransmitterPlugin::GetCurrentFormat(GenericVideoFormat* format, GenericFrameBufferFormat* fbFormat,
                                                 bool* isPlaybackOut) {
  if (format) *format = videoFormat.load();
  if (fbFormat) *fbFormat = frameBufferFormat.load();
  if (isPlaybackOut) *isPlaybackOut = isPlayback.load();
}

bool CVelmoraTransmitterPlugin::QueueBufferForVideoPlayback(CGenericVideoBuffer* buffer) {
  if (!buffer || !queueLock) return false;
  // The copy comes first, while the caller's reference keeps the host buffer attached:
  // once queued, the top of frame may hand the buffer back at any time.
  std::shared_ptr<cVideoBufferCopy> latest;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    latest = latestFrame;
  }
  const uint64_t serial = queueSerial.fetch_add(1) + 1;
  // Written while the wrapper still belongs to the caller. Once it is in the queue, the
  // top-of-frame thread reads the serial to see whether its copy already holds this frame.
  buffer->SetQueueSerial(serial);
  if (latest && buffer->GetVideoBuffer()) {
    const bool timing = passTimingOn.load(std::memory_order_relaxed);
    const uint64_t cpu0 = timing ? ThreadCpuNs() : 0;
    // A frame too large for the copy block is counted but queued all the same, so its buffer still
    // goes back to the host in order. The copy is made outside the queue lock, which keeps the
    // top-of-frame thread from waiting for it.
    if (!latest->CopyVideoBuffer(buffer->GetVideoBuffer(), serial)) oversizeFrames.fetch_add(1);
    if (timing) lastQueueCopyCpuNs.store(ThreadCpuNs() - cpu0, std::memory_order_relaxed);
  }
  queueLock->Lock();
  const bool queued = playbackQueue.InsertElem(playbackQueue.GetCount(), buffer);
  // The queue's own reference is taken before the lock is released. Otherwise the top-of-frame
  // thread could take the wrapper and release it first, using up the caller's reference. On false
  // the queue holds none.
  if (queued) buffer->AddRef();
  queueLock->Unlock();
  return queued;
}

bool CVelmoraTransmitterPlugin::QueueBufferForVideoCapture(CGenericVideoBuffer*) { return false; }

long CVelmoraTransmitterPlugin::InitializeAudio(GenericAudioRate rate, unsigned channels) {
  audioRate.store(rate);
  channelCount.store(channels);
  Diagnostic("Audio Initialized: Rate [",
             rate == kGenericAudioRate_48kHz ? "48" : rate == kGenericAudioRate_96kHz ? "96" : "Unknown", "] kHz",
             ", NbChannel [", channels, "].");
  return 0;
}

long CVelmoraTransmitterPlugin::StartAudio(long long) {
  Diagnostic("Start Audio.");
  audioStarted.store(true);
  return 0;
}

long CVelmoraTransmitterPlugin::StartAudioDMAs() { return 0; }

long CVelmoraTransmitterPlugin::StopAudio() {
  Diagnostic("Stop Audio.");
  audioStarted.store(false);
  // A base of 0 means not started, so the next GetAudioPosition counts from zero again.
  audioPositionBaseMs.store(0);
  return 0;
}

long CVelmoraTransmitterPlugin::StopAudioDMAs() { return 0; }

long CVelmoraTransmitterPlugin::EnableAudioInputMonitoring(bool) { return 0; }

bool CVelmoraTransmitterPlugin::EnableAudioSampleMovement(int* play, int* record) {
  if (play && *play != 0) {
    // Rounds up to a multiple of 1024, then limits the result to 4096 to 16384: 5000 becomes 5120,
    // 100 becomes 4096 and 20000 becomes 16384. A request of 0 is left alone. The 64-bit type
    // keeps the added 1023 from overflowing.
    int64_t length = (static_cast<int64_t>(*play) + 1023) / 1024 * 1024;
    length = std::clamp<int64_t>(length, 4096, 16384);
    playBufferLength.store(length);
    *play = static_cast<int>(length);
  }
  if (record && *record != 0) *record = 1024;
  return true;
}

unsigned CVelmoraTransmitterPlugin::GetAudioClockChangedCount() { return audioClockChangedCount; }

long CVelmoraTransmitterPlugin::SetAudioCallback(AudioPullFunction pull, void* context) {
  // Function and context change under one lock, so HandleNewAudioCallback cannot call the new
  // function with the old context.
  std::unique_lock<std::mutex> lock(audioCbMutex);
  audioPull = pull;
  audioPullContext = context;
  // The host may drop its callbacks once this returns: wait for a pull under way, unless
  // the caller is that pull's own thread.
  if (tofThreadId.load() != std::this_thread::get_id())
    audioCbIdle.wait(lock, [this] { return audioPullsInFlight == 0; });
  return 0;
}

long CVelmoraTransmitterPlugin::GetAudioPosition(long* position) {
  if (!position) return HWSDK_E_HOST_OBJECT_MISSING;
  const uint64_t now = NowMs();
  uint64_t base = audioPositionBaseMs.load();
  if (base == 0) {
    // The first call after a stop sets the zero point. The exchange succeeds only while the base
    // is still 0, so two callers arriving together share one base. 250 ms later the position is
    // 12000 samples, at a fixed 48000 a second.
    audioPositionBaseMs.compare_exchange_strong(base, now);
    base = audioPositionBaseMs.load();
  }
  *position = static_cast<long>((now - base) * 48000 / 1000);
  return 0;
}

unsigned CVelmoraTransmitterPlugin::GetUnderrunFrameCount() { return underrunCount.load(); }

unsigned CVelmoraTransmitterPlugin::GetOverrunFrameCount() { return overrunCount.load(); }

bool CVelmoraTransmitterPlugin::GetLTC(unsigned long long* systemMs, unsigned long long* value2, unsigned* value3,
                                       unsigned short* hours, unsigned short* minutes, unsigned short* seconds,
                                       unsigned short* frames, unsigned char* value8, int* value9, int* value10,
                                       int* value11, int* value12) {
  if (!systemMs || !value2 || !value3 || !hours || !minutes || !seconds || !frames || !value8 || !value9 ||
      !value10 || !value11 || !value12)
    return false;
  // Time code counts from the card's creation on the steady clock, so setting the system clock
  // does not move it. At 3723.5 s and 25 fps it reads 1 h, 2 min, 3 s and frame 13; the hours wrap
  // after 23.
  const uint64_t d = oru::os::steadyNs() - ltcBase;
  constexpr uint64_t kHourNs = 3600000000000ull;
  constexpr uint64_t kMinuteNs = 60000000000ull;
  const uint64_t withinHour = d % kHourNs;
  const uint64_t withinMinute = withinHour % kMinuteNs;
  *systemMs = oru::os::systemMs();
  *value2 = 0;
  *value3 = 0;
  *hours = static_cast<unsigned short>((d / kHourNs) % 24);
  *minutes = static_cast<unsigned short>(withinHour / kMinuteNs);
  *seconds = static_cast<unsigned short>(withinMinute / 1000000000ull);
  *frames = LtcFrames((withinMinute % 1000000000ull) / 1000000ull, fps.load());
  *value8 = 0;
  *value9 = *value10 = *value11 = *value12 = 0;
  return true;
}

bool CVelmoraTransmitterPlugin::GetLTCOutputCapability(int* rates, unsigned count, int* a, int* b) {
  if (!a || !b) return false;
  if (rates)
    for (unsigned i = 0; i < count; ++i) rates[i] = i < 6 ? 1 : 0;
  *a = 0;
  *b = 1;
  return true;
}

bool CVelmoraTransmitterPlugin::SetLTCPlaybackMode(HWSDK::LTCOutputRatesType, int, int) { return true; }

bool CVelmoraTransmitterPlugin::SetLTCPlaybackMode(_acfRational32 rate, int, int, _acfRational32* out) {
  if (!out) return false;
  *out = rate;
  return true;
}

bool CVelmoraTransmitterPlugin::QueueNextLTC(unsigned, unsigned short, unsigned short, unsigned short,
                                             unsigned short, unsigned char, int, int, int, int* out) {
  if (!out) return false;
  *out = 1;
  return true;
}

int CVelmoraTransmitterPlugin::SyncWithNextTopOfFrame() {
  if (!tofThread.IsRunning(nullptr) || !tofEvent) return 0;
  const double rate = fps.load();
  // Written this way round so that a NaN rate is refused along with 0 and negative ones.
  if (!(rate > 0.0)) return 0;
  // Waits for at most three frame lengths, 120 ms at 25 fps, so a stalled frame clock gives 0
  // instead of blocking the caller for good.
  return tofEvent->Wait(static_cast<uint32_t>(static_cast<unsigned long>(3000.0 / rate))) ? 1 : 0;
}

CGenericVideoBuffer* CVelmoraTransmitterPlugin::GetBufferFromVideoPlaybackQueue(unsigned* remaining) {
  if (!queueLock) {
    if (remaining) *remaining = 0;
    return nullptr;
  }
  // The queue's reference goes to the caller with the wrapper, so whoever takes one has to call
  // Release on it. The number left is read under the same lock as the removal and so belongs to
  // it.
  CGenericVideoBuffer* taken = nullptr;
  queueLock->Lock();
  if (playbackQueue.GetCount() > 0) {
    taken = playbackQueue[0];
    playbackQueue.DeleteElem(0);
  }
  const unsigned left = static_cast<unsigned>(playbackQueue.GetCount());
  queueLock->Unlock();
  if (remaining) *remaining = left;
  return taken;
}

void CVelmoraTransmitterPlugin::CleanPlaybackVideoQueue() {
  Diagnostic("Clean Playback Video Queue.");
  unsigned left = 0;
  do {
    if (CGenericVideoBuffer* taken = GetBufferFromVideoPlaybackQueue(&left)) {
      // Release alone would not do: while the pool still holds its reference the wrapper lives on,
      // and its host buffer would stay attached.
      taken->NotifyDone();
      taken->Release();
    }
  } while (left != 0);
}

void CVelmoraTransmitterPlugin::BuildSupportedLists() {
  std::lock_guard<std::mutex> lock(formatsMutex);
  BuildSupportedGenericFormats(supportedFormats);
}

void CVelmoraTransmitterPlugin::LockAndCleanVideoPbQueue() {
  if (!queueLock) return;
  // Held over the whole cleaning so that no wrapper can be queued between two removals.
  // GetBufferFromVideoPlaybackQueue locks again inside, so this lock has to let the same thread in
  // twice.
  queueLock->Lock();
  CleanPlaybackVideoQueue();
  queueLock->Unlock();
}

GenericFormat CVelmoraTransmitterPlugin::GetFormatFromSupportedFormats(unsigned index) {
  std::lock_guard<std::mutex> lock(formatsMutex);
  // An index past the end falls through to a fixed default format, so callers get a usable pair
  // and no error. The count may change between GetNumOfFormatSupported and this call, which is why
  // the test is made under the lock.
  if (index < supportedFormats.GetCount()) return supportedFormats[index];
  return GenericFormat{kGenericVideoFormat_525x59_94, kGenericFrameBufferFormat_YCbCr10bits};
}

void CVelmoraTransmitterPlugin::SetHWSWToggle(bool active) { hostActive.store(active); }

GenericAudioRate CVelmoraTransmitterPlugin::GetAudioRate() { return audioRate.load(); }

GenericMode CVelmoraTransmitterPlugin::GetCurrentMode() { return mode.load(); }

bool CVelmoraTransmitterPlugin::IsPlaybackMode() { return true; }

// ---------------------------------------------------------------------------------------
// Frame clock
// ---------------------------------------------------------------------------------------

uint64_t CVelmoraTransmitterPlugin::NextTopOfFrameNs(uint64_t frameIndexValue, double fpsValue) {
  // The rate is taken in thousandths, rounded to the nearest: 29.97 becomes 29970.
  const int rateMilli = static_cast<int>(fpsValue * 1000 + 0.5);
  if (rateMilli <= 0) return 0;
  // Computed from the frame number each time, so rounding does not add up over a long run. Frame 1
  // at 25 fps is due at 40000000 ns, frame 30 at 29.97 fps at 1001001001 ns. The GStreamer helper
  // keeps the large product from overflowing.
  return gst_util_uint64_scale(frameIndexValue, 1000000000000ull, static_cast<uint64_t>(rateMilli));
}

uint64_t CVelmoraTransmitterPlugin::ExpectedFrame(uint64_t nowMs, uint64_t startMs, double fpsValue) {
  // The signed cast turns a start later than now into a small negative time instead of a huge
  // positive one. The 1.0 added below makes the first frame number 1: at 25 fps, 100 ms after the
  // start gives 2.5 + 1, so frame 3.
  const double elapsed = static_cast<double>(static_cast<int64_t>(nowMs - startMs));
  return static_cast<uint64_t>(static_cast<int64_t>(elapsed * fpsValue / 1000.0 + 1.0));
}

uint32_t CVelmoraTransmitterPlugin::SamplesPerTof(double fpsValue) {
  if (!(fpsValue > 0.0)) return 0;
  // Gives 3840 samples at 25 fps, which SendAudioFrameToPipeline counts as 80 ms, twice the frame
  // length. The lead limit in HandleNewAudioCallback evens this out: a stream that keeps pace is
  // then fed on about every second pass.
  return static_cast<uint32_t>(static_cast<int32_t>(96000.0 / fpsValue));
}

unsigned short CVelmoraTransmitterPlugin::LtcFrames(uint64_t msWithinSecond, double fpsValue) {
  if (!(fpsValue > 0.0)) return 0;
  // Rounds to the nearest frame: 500 ms at 25 fps gives 13. At 990 ms the sum is 25.25, so 25,
  // which the limit below brings back to 24, the last frame number of a second.
  const int frames = static_cast<int>(static_cast<double>(msWithinSecond) / 1000.0 * fpsValue + 0.5);
  // The rounding reaches the next second's first frame in a second's last moments.
  const int last = static_cast<int>(std::ceil(fpsValue)) - 1;
  return static_cast<unsigned short>(std::clamp(frames, 0, std::max(last, 0)));
}

int32_t CVelmoraTransmitterPlugin::GenericTopOfFrameThread() {
  // Lets SetAudioCallback recognise a call made from inside the host's own pull, where waiting for
  // that pull to end would never finish.
  tofThreadId.store(std::this_thread::get_id());
  InitOru();
  {
    std::lock_guard<std::mutex> lock(gstReadyMutex);
    // Set under the mutex the constructor waits with, so the wake-up below cannot fall between its
    // test and its wait.
    gstReady = true;
  }
  gstReadyCv.notify_all();

  double previousFps = 0.0;
  uint64_t startMs = 0;
  while (cardOpen.load()) {
    try {
      const double rate = fps.load();
      // Without a rate there is no frame length to wait for, so the loop idles in short waits and
      // still tests cardOpen each time.
      if (rate == 0.0) {
        timer->WaitMs(30, 1);
        continue;
      }
      if (mode.load() == kGenericMode_Playback) {
        HandleNewVideoCallback();
        // Added after the callback, so the count the host gets with a frame is the one before this
        // pass. tofCount runs on through rate changes, while frameIndex starts again at 1.
        tofCount.fetch_add(1);
        frameIndex.fetch_add(1);
      }
      bool pull = false;
      {
        std::lock_guard<std::mutex> lock(audioCbMutex);
        pull = audioPull != nullptr;
      }
      if (pull) HandleNewAudioCallback();
      // A new rate needs a new time base. Index 1000 is due at 40 s at 25 fps but at 20 s at 50
      // fps, so keeping the old index and start would put the deadline 20 s into the past. Streams
      // were built for the old rate, hence the relaunch request.
      if (rate != previousFps) {
        const uint64_t now = NowMs();
        frameIndex.store(1);
        Diagnostic("Framerate changes from [", previousFps, "] to [", rate, "].");
        startMs = now;
        previousFps = rate;
        // Counted in passes, one a frame, so this is about two seconds whatever the rate.
        cooldownLength.store(static_cast<int32_t>(2 * rate));
        RequestRelaunch(false);
      }
      if (startMs == 0) startMs = NowMs();
      const uint64_t index = frameIndex.load();
      const uint64_t next = NextTopOfFrameNs(index, rate);
      timer->WaitMs(5, 1);

      if (cooldownActive.load()) {
        // fetch_sub answers the value before the subtraction, so a countdown of 50 stays active
        // through 50 passes and ends on the 51st.
        if (cooldownCountdown.fetch_sub(1) <= 0) cooldownActive.store(false);
      }

      const uint64_t clockNs = NowNs();
      // The frame that should be running by now, against the one this pass serves. At 25 fps and
      // 210 ms after the start frame 6 is expected; a pass still at index 3 is three frames late.
      const uint64_t expected = ExpectedFrame(clockNs / 1000000, startMs, rate);
      // Early passes count as no lateness.
      const int64_t lag = std::max<int64_t>(
          0, static_cast<int64_t>(static_cast<int32_t>(expected) - static_cast<int32_t>(index)));
      const int64_t previousLag = static_cast<int64_t>(lastLag.load());
      if (lag != previousLag) {
        // Only growth counts as new underruns: going from 0 to 3 adds 3, staying at 3 adds
        // nothing, and falling back to 1 just lowers the mark from which the next growth is
        // measured.
        if (lag > previousLag) {
          const uint32_t total = underrunCount.fetch_add(static_cast<uint32_t>(lag - previousLag)) +
                                 static_cast<uint32_t>(lag - previousLag);
          Diagnostic("TOF thread underrun detected, setting number of frames underruns to ", total);
        }
        lastLag.store(static_cast<uint64_t>(lag));
      }

      // An absolute deadline: frame 3 at 25 fps is due 120 ms after startMs, however long the
      // earlier passes took. A pass already beyond it skips the waiting loop, so the thread
      // catches up after a delay.
      const uint64_t targetMs = next / 1000000 + startMs;
      uint64_t nowUs = clockNs / 1000;
      while (nowUs < targetMs * 1000) {
        // Sleeps in short steps and reads the clock after each, so the signal comes at or after
        // the deadline, late by up to roughly one step.
        timer->WaitUs(1500, 1);
        nowUs = NowUs();
      }
      // Releases a caller waiting in SyncWithNextTopOfFrame.
      tofEvent->Set();
      if (passTimingOn.load(std::memory_order_relaxed)) {
        PassTiming pass;
        pass.targetNs = targetMs * 1000000;
        // Read after the event is set and on the same clock as the target, so the difference of
        // the two is how late the frame was signalled.
        pass.signalNs = NowNs();
        pass.tofCopyCpuNs = passTofCopyCpuNs;
        pass.fillPushCpuNs = passFillPushCpuNs.load(std::memory_order_relaxed);
        pass.queueCopyCpuNs = lastQueueCopyCpuNs.load(std::memory_order_relaxed);
        RecordPass(pass);
      }
    } catch (const std::exception& e) {
      LogThreadError("top-of-frame pass", e.what());
      timer->WaitMs(5, 1);  // a host failing every time costs no busy loop
    } catch (...) {
      LogThreadError("top-of-frame pass", "unknown exception");
      timer->WaitMs(5, 1);
    }
  }
  // Stopped by the thread that feeds it, after its last pass, so no block can be pushed into it
  // afterwards.
  StopDualAudioPipeline();
  Diagnostic("ORU - Dual Audio stopped.");
  return 0;
}

void CVelmoraTransmitterPlugin::HandleNewVideoCallback() {
  ACFPtr<HWSDK::IHWSDKNotification> sink;
  ACFPtr<HWSDK::INotifyParams_TOFCallback> params;
  {
    std::lock_guard<std::mutex> lock(sinkMutex);
    sink = notificationCallback;
    params = notifyParams;
  }
  // Without both objects nothing below happens: the queue is not drained and no frame reaches the
  // pipeline. The local copies hold references, so the sink lives through the Notify at the end
  // even if it is replaced meanwhile.
  if (!sink || !params) return;
  const uint64_t ticks = timer->Now();
  tofTicks.store(ticks);
  uint32_t flag = 0;
  const bool timing = passTimingOn.load(std::memory_order_relaxed);
  // Cleared at the start so that a pass without a copy or a push records 0 and not the cost of an
  // earlier frame.
  passTofCopyCpuNs = 0;
  passFillPushCpuNs.store(0, std::memory_order_relaxed);
  if (playbackEnabled.load()) {
    unsigned left = 0;
    // At most one wrapper is taken a pass, which is what ties the queue to the frame rate.
    CGenericVideoBuffer* taken = GetBufferFromVideoPlaybackQueue(&left);
    queueRemaining.store(left);
    if (taken) {
      std::shared_ptr<cVideoBufferCopy> current;
      {
        std::lock_guard<std::mutex> lock(stateMutex);
        current = currentFrame;
      }
      // Once both copies are one, the frame queued last is already in it: the copy made
      // when it was queued stands.
      HWSDK::IVideo_Buffer* host = taken->GetVideoBuffer();
      // The match is on the serial, not just on the object. With 3 and 4 queued into the shared
      // copy, taking 3 copies it in again; 4 is then no longer held and is copied afresh at its
      // own turn.
      if (host && current && !current->holds(taken->GetQueueSerial())) {
        host->AddRef();
        const uint64_t cpu0 = timing ? ThreadCpuNs() : 0;
        if (!current->CopyVideoBuffer(host, taken->GetQueueSerial())) oversizeFrames.fetch_add(1);
        if (timing) passTofCopyCpuNs = ThreadCpuNs() - cpu0;
        host->Release();
      }
      // The copy has to be complete by here: this drops the wrapper's hold on the host buffer. The
      // Release after it gives up the queue's reference.
      taken->NotifyDone();
      taken->Release();
    }
    // Tells the host that playback is enabled, even when the queue was empty in this pass.
    flag = 1;
  }
  params->SetParams(ticks, tofCount.load(), flag, static_cast<int32_t>(flag));
  if (std::shared_ptr<cStreamingPipelineOru> playback = RunningPlaybackStream()) {
    // Runs on every pass with a running stream, so when no new frame was taken the current one
    // goes out again with a fresh time stamp.
    SendVideoFrameToPipeline(playback);
    if (qarn::oru::sinkEnabled()) LogOruPlaybackPipelineStat();
  }
  sink->Notify(HWSDK::kNotify_TopOfFrame, 0, params.get());
}

void CVelmoraTransmitterPlugin::HandleNewAudioCallback() {
  // The block is samples times channels times 4 bytes: 3840 samples on 2 channels make 30720. It
  // is capped at the size of audioBuffer, the block cleared here and handed to the host.
  const int32_t samples = std::max(samplesPerTof.load(), 0);
  const uint64_t bytes =
      std::min<uint64_t>(static_cast<uint64_t>(samples) * channelCount.load() * 4, kAudioBufferBytes);
  // Cleared first, so pipelines that are due get silence while audio is not started or when the
  // callback was removed in the meantime.
  std::memset(audioBuffer, 0, bytes);
  std::shared_ptr<cStreamingPipelineOru> carrying;
  std::shared_ptr<cPipelineOru> local;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    if (audioStream && audioStream->isRunning()) carrying = audioStream;
    if (localAudioPipeline && localAudioPipeline->isRunning()) local = localAudioPipeline;
  }
  const bool carryingDue =
      carrying && carrying->getAudioTimestamp() < AudioReferenceNs(carrying, RunningPlaybackStream()) + kAudioLeadLimitNs;
  bool localDue = false;
  if (local) {
    const uint64_t now = NowMs();
    const uint64_t start = local->getStartTimeInMs();
    localDue = local->getAudioTimestamp() < (now > start ? now - start : 0) * 1000000ull + kAudioLeadLimitNs;
  }
  if (audioStarted.load()) {
    // The gate is the audio-carrying stream when it runs, else the local pipeline.
    const bool pull = carrying ? carryingDue : (local && localDue);
    if (!pull) return;
    AudioPullFunction function = nullptr;
    void* context = nullptr;
    {
      std::lock_guard<std::mutex> lock(audioCbMutex);
      function = audioPull;
      context = audioPullContext;
      // Raised in the same locked section that reads the function. SetAudioCallback therefore
      // either sees this pull and waits for it, or has already replaced the function before it was
      // read.
      if (function) ++audioPullsInFlight;
    }
    if (function) {
      // Called without the lock, so the host may call SetAudioCallback from inside its pull.
      function(context, reinterpret_cast<int*>(audioBuffer), samples, nullptr, 0, 0);
      {
        std::lock_guard<std::mutex> lock(audioCbMutex);
        --audioPullsInFlight;
      }
      audioCbIdle.notify_all();
    }
  }
  // One pulled block serves both pipelines when both are due; the host is not asked twice in a
  // pass.
  if (carryingDue) SendAudioFrameToPipeline(carrying);
  if (localDue) SendAudioFrameToPipeline(local);
}

// ---------------------------------------------------------------------------------------
// Relaunch worker
// ---------------------------------------------------------------------------------------

void CVelmoraTransmitterPlugin::RequestRelaunch(bool sizeChange) {
  // Keeps SendVideoFrameToPipeline from asking again on each further frame of the wrong size until
  // the worker is done.
  if (sizeChange) sizeRelaunchPending.store(true);
  {
    std::lock_guard<std::mutex> lock(relaunchMutex);
    // Requests made before the worker wakes merge into one relaunch, and the latest time counts.
    relaunchRequestMs.store(NowMs());
    relaunchRequested.store(true);
  }
  relaunchCv.notify_all();
}

void CVelmoraTransmitterPlugin::RelaunchWorker() {
  std::unique_lock<std::mutex> lock(relaunchMutex);
  for (;;) {
    relaunchCv.wait(lock, [this] { return relaunchStop || relaunchRequested.load(); });
    if (relaunchStop) return;
    relaunchRequested.store(false);
    // Set in the same locked section that clears the request, so testRelaunchIdle cannot see an
    // idle moment between the two.
    relaunchBusy = true;
    const uint64_t requestMs = relaunchRequestMs.load();
    // Released for the length of the restart; otherwise RequestRelaunch would hold up the
    // top-of-frame thread. A request that arrives meanwhile sets the flag again and gets a round
    // of its own.
    lock.unlock();
    if (!tearingDown.load()) {
      try {
        std::lock_guard<std::recursive_mutex> op(opMutex);
        // Limits the restart to streams that started no later than the request. The largest value,
        // put back below, makes all running ones qualify.
        relaunchStartedBeforeMs = requestMs;
        RestartPlaybackPipelines();
        relaunchStartedBeforeMs = UINT64_MAX;
      } catch (const std::exception& e) {
        LogThreadError("relaunch", e.what());
      } catch (...) {
        LogThreadError("relaunch", "unknown exception");
      }
    }
    // Cleared whether or not the restart worked, so that a frame still of the wrong size can ask
    // for another.
    sizeRelaunchPending.store(false);
    lock.lock();
    relaunchBusy = false;
    relaunchCv.notify_all();
  }
}

bool CVelmoraTransmitterPlugin::testRelaunchIdle() {
  std::lock_guard<std::mutex> lock(relaunchMutex);
  return !relaunchRequested.load() && !relaunchBusy;
}

void CVelmoraTransmitterPlugin::LogThreadError(const char* where, const char* what) {
  // One flag serves both threads and the exchange lets a single caller through, so an error
  // repeating on every frame is logged once and does not fill the log.
  if (threadErrorLogged.exchange(true)) return;
  const std::string text = std::string("Unexpected error in the card's ") + where + ": " + what;
  Plugin_LogErr(ACF_E_UNEXPECTED, __FILE__, __LINE__, text.c_str());
}

// ---------------------------------------------------------------------------------------
// Streams
// ---------------------------------------------------------------------------------------

void CVelmoraTransmitterPlugin::InitializeDefaultPlaybackStreamingPipeline() {
  OruStreamInformationWithId info;
  info.roomId = "0";
  info.url = "";
  info.audioEnabled = false;
  info.windowId = 0;
  auto idle = std::make_shared<cStreamingPipelineOru>(info);
  std::shared_ptr<cStreamingPipelineOru> previous;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    // The pipeline is built before the lock and the replaced one is destroyed after it, so
    // stateMutex covers just the swap. Entry 0 is the host-playback stream that
    // RunningPlaybackStream looks up; until a launch replaces it, it is an idle one.
    previous = std::move(streams[0]);
    streams[0] = std::move(idle);
  }
}

void CVelmoraTransmitterPlugin::InitializeDefaultPlaybackInput() {
  std::lock_guard<std::recursive_mutex> op(opMutex);
  auto video = std::make_shared<qarn::oru::cCaptureVideoAppSrc>();
  video->setVideoFormat("v210");
  auto h264 = std::make_shared<qarn::oru::cEncodingVideoH264Cfg>();
  h264->setBitrate(5000);
  h264->setFramerate(30, 1);
  h264->setResolution(0, 0);
  auto audio = std::make_shared<qarn::oru::cCaptureAudioAppSrc>();
  // Rate and format have to agree with the feeding code: HandleNewAudioCallback counts 4 bytes a
  // sample, as S32LE has, and SendAudioFrameToPipeline derives its times from 48000.
  audio->setNbChannels(2);
  audio->setSampleRate(48000);
  audio->setFormat("S32LE");
  audio->setQueueSize(10);
  auto aac = std::make_shared<qarn::oru::cEncodingAudioAacCfg>();
  aac->setQueueSize(10);
  aac->setBitrate(64);
  videoAppSource = std::move(video);
  videoEncoding = std::move(h264);
  audioAppSource = std::move(audio);
  audioEncoding = std::move(aac);
}

void CVelmoraTransmitterPlugin::RefreshPlaybackInfo() {
  std::lock_guard<std::mutex> lock(stateMutex);
  if (!latestFrame) return;
  const cVideoBufferCopy::Description d = latestFrame->describe();
  // Makes both pointers one object, so a frame copied when queued is already current and the top
  // of frame can skip its own copy. describe takes the copy's lock under stateMutex; taking the
  // two the other way round elsewhere could deadlock.
  currentFrame = latestFrame;
  width = d.width;
  height = d.height;
  // The rate is kept as a fraction over 1000, so 29.97 is stored as 29970/1000.
  streamRateNum = static_cast<int32_t>(std::llround(fps.load() * 1000));
  streamRateDen = 1000;
  frameBytes = static_cast<int32_t>(d.byteLength);
}

bool CVelmoraTransmitterPlugin::LaunchStreamingPipeline(OruStreamInformationWithId& info) {
  // Held for the whole launch, because the app sources and encodings configured below are shared
  // by all launches. The lock is recursive, so RestartPlaybackPipelines can reach this while it
  // holds it.
  std::lock_guard<std::recursive_mutex> op(opMutex);
  std::shared_ptr<qarn::oru::cCaptureVideoSrc> videoSource;
  cVideoBufferCopy::Description copy;
  int32_t rateNum = 0;
  int32_t rateDen = 0;
  int32_t bytes = 0;
  if (info.windowId != 0) {
    videoSource = qarn::oru::cCaptureVideoWindowCaptureSrcBuilder::make(info.windowId, false, 1);
    // Before any configuration the rate is 0/0, which no pipeline accepts: the source
    // keeps its own rate then.
    if (videoSource && configRateNum != 0 && configRateDen != 0)
      videoSource->setFramerate(static_cast<uint64_t>(configRateNum), static_cast<uint64_t>(configRateDen));
    Diagnostic("LaunchStreamingPipeline : ", "source: window ID", info.windowId, ",  URL: ", info.url);
    std::lock_guard<std::mutex> lock(stateMutex);
    rateNum = streamRateNum;
    rateDen = streamRateDen;
  } else {
    {
      std::lock_guard<std::mutex> lock(stateMutex);
      copy = latestFrame ? latestFrame->describe() : cVideoBufferCopy::Description();
      // Without a copied frame there is no size to describe to the pipeline. The launch ends here
      // before anything shared was changed.
      if (!copy.valid) return false;
      currentFrame = latestFrame;
      width = copy.width;
      height = copy.height;
      streamRateNum = static_cast<int32_t>(std::llround(fps.load() * 1000));
      streamRateDen = 1000;
      frameBytes = static_cast<int32_t>(copy.byteLength);
      rateNum = streamRateNum;
      rateDen = streamRateDen;
      bytes = frameBytes;
    }
    // Size and rate come from the snapshot taken under stateMutex, so they match what the stream
    // is told below even if a new frame is copied meanwhile.
    videoAppSource->setResolution(copy.width, copy.height);
    videoAppSource->setFramerate(static_cast<uint64_t>(rateNum), static_cast<uint64_t>(rateDen));
    videoAppSource->setColorimetry(qarn::oru::sColorimetry(qarn::oru::eColorPrimaryBt709, qarn::oru::eTransferFunctionBt709,
                                                           qarn::oru::eMatrixEquationBt709, qarn::oru::eColorRange16_235));
    videoSource = videoAppSource;
    Diagnostic("LaunchStreamingPipeline : ", "source: avid media composer playback,  URL: ", info.url);
  }
  std::shared_ptr<qarn::oru::cEncodingVideoCfg> streamVideoEncoding = videoEncoding;
  std::shared_ptr<qarn::oru::cEncodingAudioCfg> streamAudioEncoding = audioEncoding;
  if (g_ascii_strncasecmp(info.url.c_str(), "play://", 7) == 0) {
    // Local playback: this stream alone plays its audio as it is; the shared audio
    // encoding stays what the control interface set.
    if (info.audioEnabled) {
      auto automatic = std::make_shared<qarn::oru::cEncodingAudioAutoCfg>();
      automatic->setQueueSize(10);
      streamAudioEncoding = std::move(automatic);
    }
    auto raw = std::make_shared<qarn::oru::cEncodingVideoRawCfg>();
    raw->setFramerate(static_cast<unsigned>(rateNum), static_cast<unsigned>(rateDen));
    raw->setBitrate(5000);
    raw->setQueueSize(1);
    streamVideoEncoding = std::move(raw);
  }
  if (streamVideoEncoding) streamVideoEncoding->setFrameDropOnly(false);
  auto stream = std::make_shared<cStreamingPipelineOru>(videoSource, streamVideoEncoding, audioAppSource,
                                                        streamAudioEncoding, info);
  if (info.windowId == 0) {
    // Later frames are compared with this size in fillBuffer, and each pushed buffer gets exactly
    // this many bytes.
    stream->setWidth(copy.width);
    stream->setHeight(copy.height);
    stream->setFrameBytes(bytes);
  }
  std::shared_ptr<cStreamingPipelineOru> previousAudio;
  if (info.audioEnabled) {
    std::lock_guard<std::mutex> lock(stateMutex);
    // The replaced stream is moved into a local that outlives the lock, since its destructor may
    // have to stop a running pipeline.
    previousAudio = std::move(audioStream);
    audioStream = stream;
  }
  if (!stream->build()) {
    Diagnostic("Fail to build the pipeline.");
    return false;
  }
  // Each stream counts its own time stamps from its own start.
  stream->setStartTimeInMs(NowMs());
  // The start time is set before this because an audio stream is already visible to the
  // top-of-frame thread, which may feed it as soon as it runs and works out from that time how
  // much is due.
  if (!stream->start()) {
    Diagnostic("Fail to Start the pipeline.");
    return false;
  }
  char rate[64];
  std::snprintf(rate, sizeof rate, "%.3f", rateDen ? static_cast<double>(rateNum) / rateDen : 0.0);
  Diagnostic("Video Capture Configuration:", " framerate [", rate, "]", ", bitdepth [", copy.pixelFormat, "]",
             ", resolution [", copy.width, "x", copy.height, "]", ", video buffer size [", copy.byteLength, "].");
  std::shared_ptr<cStreamingPipelineOru> previous;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    // Reached only by a stream that has started, so a failed launch leaves the earlier entry for
    // this window in place. The earlier stream is destroyed after the lock is released.
    previous = std::move(streams[info.windowId]);
    streams[info.windowId] = stream;
  }
  return true;
}

void CVelmoraTransmitterPlugin::LaunchErrorStreamingPipeline(OruStreamInformationWithId& info) {
  auto placeholder = std::make_shared<cErrorPipelineOru>(info);
  // Declared before the lock guard on purpose: locals are destroyed in reverse order, so the lock
  // is gone when the replaced stream is.
  std::shared_ptr<cStreamingPipelineOru> previous;
  std::lock_guard<std::mutex> lock(stateMutex);
  previous = std::move(streams[info.windowId]);
  streams[info.windowId] = std::move(placeholder);
}

void CVelmoraTransmitterPlugin::RestartPlaybackPipelines() {
  std::lock_guard<std::recursive_mutex> op(opMutex);
  std::shared_ptr<cStreamingPipelineOru> carrying;
  std::shared_ptr<cStreamingPipelineOru> playback;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    carrying = audioStream;
    auto it = streams.find(0);
    if (it != streams.end()) playback = it->second;
  }
  auto relaunch = [this](const std::shared_ptr<cStreamingPipelineOru>& stream) {
    // The settings are copied before the stop, as the new stream is started from them. A failed
    // start is caught and logged, so the second stream still gets its turn.
    const OruStreamInformation current = stream->getStreamInformation();
    OruStreamInformationWithId info;
    static_cast<OruStreamInformation&>(info) = current;
    stream->stop();
    try {
      StartStreamCB(info);
    } catch (...) {
      LogThreadError("relaunch", "start failed");
    }
  };
  // A stream started after the request already runs with what changed.
  auto due = [this](const std::shared_ptr<cStreamingPipelineOru>& stream) {
    // With a request at 5000 ms, a stream started at 5000 is restarted and one started at 5200 is
    // left alone.
    return stream && stream->isRunning() && stream->getStartTimeInMs() <= relaunchStartedBeforeMs;
  };
  // One stream can be both the audio carrier and the host playback; the comparison keeps it from
  // being restarted twice.
  if (carrying != playback && due(carrying)) relaunch(carrying);
  if (due(playback)) relaunch(playback);
}

bool CVelmoraTransmitterPlugin::LaunchDualAudioPipeline() {
  // Keeps launch, stop and statistics of the local pipeline from overlapping. It is taken before
  // stateMutex here and in StopDualAudioPipeline; the reverse order could deadlock.
  std::lock_guard<std::mutex> local(localAudioMutex);
  std::shared_ptr<cPipelineOru> previous;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    previous = std::move(localAudioPipeline);
  }
  // Stopped here, so that the top-of-frame thread holds at most a stopped pipeline.
  if (previous && previous->isRunning()) previous->stop();
  previous.reset();
  auto source = std::make_shared<qarn::oru::cCaptureAudioAppSrc>();
  source->setNbChannels(2);
  source->setSampleRate(48000);
  source->setFormat("S32LE");
  auto pipeline = std::make_shared<cPipelineOru>(nullptr, nullptr, source,
                                                 std::make_shared<qarn::oru::cEncodingAudioAutoCfg>(),
                                                 std::make_shared<qarn::oru::cStreamingPlaybackAutoAudioSinkCfg>());
  const bool started = pipeline->build() && pipeline->start();
  if (!started) Diagnostic("Failed to build dual audio pipeline.");
  // Time stamp and start time are set before the pipeline is published below, so the top-of-frame
  // thread never works out from unset values whether audio is due. A pipeline that failed to start
  // is published too, but is not fed while isRunning is false.
  pipeline->setAudioTimestamp(0);
  pipeline->setStartTimeInMs(NowMs());
  std::lock_guard<std::mutex> lock(stateMutex);
  localAudioPipeline = std::move(pipeline);
  return started;
}

bool CVelmoraTransmitterPlugin::StopDualAudioPipeline() {
  std::lock_guard<std::mutex> local(localAudioMutex);
  std::shared_ptr<cPipelineOru> pipeline;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    pipeline = localAudioPipeline;
  }
  // The stopped pipeline stays in place until the next launch replaces it, so a second stop finds
  // it not running and answers false.
  if (pipeline && pipeline->isRunning()) return pipeline->stop();
  Diagnostic("Failed to stop dual Audio pipeline as it is not running.");
  return false;
}

std::shared_ptr<cStreamingPipelineOru> CVelmoraTransmitterPlugin::RunningPlaybackStream() {
  std::lock_guard<std::mutex> lock(stateMutex);
  auto it = streams.find(0);
  if (it == streams.end() || !it->second || !it->second->isRunning()) return nullptr;
  // Returned as a shared pointer, so the stream stays alive for the caller even if it is replaced
  // in the table right after the lock is released.
  return it->second;
}

bool CVelmoraTransmitterPlugin::SendVideoFrameToPipeline(std::shared_ptr<cPipelineOru> stream) {
  if (!stream) return false;
  GstElement* source = stream->getVideoAppSrc();
  const int32_t bytes = stream->getFrameBytes();
  if (!source || bytes <= 0) return false;
  std::shared_ptr<cVideoBufferCopy> current;
  bool isPlayback = false;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    current = currentFrame;
    auto it = streams.find(0);
    // Only the stream in entry 0 may ask for a relaunch when the size does not fit; others just
    // drop the frame.
    isPlayback = it != streams.end() && it->second == stream;
  }
  if (!current) return false;
  const bool timing = passTimingOn.load(std::memory_order_relaxed);
  const uint64_t cpu0 = timing ? ThreadCpuNs() : 0;
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, static_cast<gsize>(bytes), nullptr);
  if (!buffer) return false;
  // Frames of another size than the stream was launched with are dropped: its caps do
  // not describe them. The host-playback stream is relaunched at the new size.
  if (!current->fillBuffer(buffer, static_cast<uint32_t>(bytes), stream->getWidth(), stream->getHeight())) {
    gst_buffer_unref(buffer);
    // A 1280x720 frame for a stream launched at 1920x1080 is dropped and requests one relaunch.
    // Width 0 is left out, since no stream could be relaunched at that size.
    if (isPlayback && current->describe().width != 0 && !sizeRelaunchPending.load()) RequestRelaunch(true);
    return false;
  }
  const uint64_t start = stream->getStartTimeInMs();
  const uint64_t now = NowMs();
  // Time since the stream's start in whole milliseconds, given in nanoseconds: 40 ms after it the
  // stamp is 40000000. The test keeps a start later than now at 0 instead of wrapping round.
  const uint64_t pts = (now > start ? now - start : 0) * 1000000ull;
  GST_BUFFER_PTS(buffer) = pts;
  GstFlowReturn flow = GST_FLOW_OK;
  g_signal_emit_by_name(source, "push-buffer", buffer, &flow);
  // While this stream runs, AudioReferenceNs measures the audio lead against this stamp.
  stream->setVideoTimestamp(pts);
  // The push-buffer signal takes its own reference, unlike the direct push function, so the one
  // from the allocation has to be dropped here or each frame would leak.
  gst_buffer_unref(buffer);
  if (timing) passFillPushCpuNs.store(ThreadCpuNs() - cpu0, std::memory_order_relaxed);
  return true;
}

bool CVelmoraTransmitterPlugin::SendAudioFrameToPipeline(std::shared_ptr<cPipelineOru> stream) {
  if (!stream) return false;
  GstElement* source = stream->getAudioAppSrc();
  if (!source) return false;
  const uint32_t samples = static_cast<uint32_t>(std::max(samplesPerTof.load(), 0));
  const size_t size = std::min<size_t>(static_cast<size_t>(samples) * channelCount.load() * 4, kAudioBufferBytes);
  if (size == 0) return false;
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, size, nullptr);
  if (!buffer) return false;
  // Sends the block HandleNewAudioCallback prepared in this pass, so it belongs on the same thread
  // and after that preparation.
  gst_buffer_fill(buffer, 0, audioBuffer, size);
  GST_BUFFER_PTS(buffer) = stream->getAudioTimestamp();
  GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(1000000000ull, samples, 48000);
  GstFlowReturn flow = GST_FLOW_OK;
  g_signal_emit_by_name(source, "push-buffer", buffer, &flow);
  gst_buffer_unref(buffer);
  // Audio stamps advance by the samples sent and not by the clock, so blocks join without gaps or
  // overlaps: 3840 samples move the stamp on by 80 ms. HandleNewAudioCallback compares this stamp
  // with the reference time to decide when the next block is due.
  stream->setAudioTimestamp(stream->getAudioTimestamp() + gst_util_uint64_scale(samples, 1000000000ull, 48000));
  return true;
}

void CVelmoraTransmitterPlugin::LogOruPlaybackPipelineStat() {
  std::shared_ptr<cStreamingPipelineOru> playback;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    auto it = streams.find(0);
    if (it != streams.end()) playback = it->second;
  }
  if (!playback) return;
  std::string stats = playback->getStats();
  // Called on every pass while the sink is on, so an unchanged text is not traced again.
  if (stats == lastPlaybackStats) return;
  ORU_TRACE(stats);
  lastPlaybackStats = std::move(stats);
}

void CVelmoraTransmitterPlugin::LogOruDualAudioPipelineStat() {
  // Guards lastLocalAudioStats as well as the pipeline, so callers on different threads do not
  // compare and replace the text at once.
  std::lock_guard<std::mutex> local(localAudioMutex);
  std::shared_ptr<cPipelineOru> pipeline;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    pipeline = localAudioPipeline;
  }
  if (!pipeline) return;
  std::string stats = pipeline->getStats();
  if (stats == lastLocalAudioStats) return;
  ORU_TRACE(stats);
  lastLocalAudioStats = std::move(stats);
}

uint64_t CVelmoraTransmitterPlugin::AudioReferenceNs(const std::shared_ptr<cStreamingPipelineOru>& stream,
                                                     const std::shared_ptr<cStreamingPipelineOru>& playback) {
  // While the host-playback stream runs, its video time stamp moved onto this stream's
  // time base; otherwise the time since this stream started.
  if (playback) {
    // The two streams count from their own starts. With playback started at 1000 ms and this
    // stream at 1200, the offset is -200 ms, so a video stamp of 500 ms becomes 300 ms here.
    // Signed arithmetic is needed for that, and a negative result becomes 0.
    const int64_t offsetNs =
        (static_cast<int64_t>(playback->getStartTimeInMs()) - static_cast<int64_t>(stream->getStartTimeInMs())) *
        1000000;
    const int64_t reference = static_cast<int64_t>(playback->getVideoTimestamp()) + offsetNs;
    return reference > 0 ? static_cast<uint64_t>(reference) : 0;
  }
  const uint64_t now = NowMs();
  const uint64_t start = stream->getStartTimeInMs();
  return (now > start ? now - start : 0) * 1000000ull;
}

// ---------------------------------------------------------------------------------------
// Test-only views and the benchmarks' ring
// ---------------------------------------------------------------------------------------

std::shared_ptr<cStreamingPipelineOru> CVelmoraTransmitterPlugin::testStream(int64_t windowId) {
  std::lock_guard<std::mutex> lock(stateMutex);
  // Looked up with find, because the index operator would add an empty entry for an unknown
  // window.
  auto it = streams.find(windowId);
  return it == streams.end() ? nullptr : it->second;
}

std::shared_ptr<cStreamingPipelineOru> CVelmoraTransmitterPlugin::testAudioStream() {
  std::lock_guard<std::mutex> lock(stateMutex);
  return audioStream;
}

std::shared_ptr<cPipelineOru> CVelmoraTransmitterPlugin::testLocalAudioPipeline() {
  std::lock_guard<std::mutex> lock(stateMutex);
  return localAudioPipeline;
}

std::shared_ptr<cPipelineOru> CVelmoraTransmitterPlugin::testSnapshotPipeline() {
  std::lock_guard<std::mutex> lock(stateMutex);
  return snapshotPipeline;
}

unsigned short CVelmoraTransmitterPlugin::testListeningPort() {
  std::lock_guard<std::recursive_mutex> op(opMutex);
  return webServer ? webServer->ListeningPort() : 0;
}

std::shared_ptr<cVideoBufferCopy> CVelmoraTransmitterPlugin::testLatestFrame() {
  std::lock_guard<std::mutex> lock(stateMutex);
  return latestFrame;
}

std::shared_ptr<cVideoBufferCopy> CVelmoraTransmitterPlugin::testCurrentFrame() {
  std::lock_guard<std::mutex> lock(stateMutex);
  return currentFrame;
}

void CVelmoraTransmitterPlugin::SetPassTimingRecord(bool on) {
  std::lock_guard<std::mutex> lock(passTimingMutex);
  // The whole ring is reserved when recording is switched on, so that RecordPass does not have to
  // allocate on the timed thread.
  if (on && passTimings.empty()) passTimings.reserve(kPassTimingRing);
  passTimingOn.store(on);
}

void CVelmoraTransmitterPlugin::RecordPass(const PassTiming& pass) {
  std::lock_guard<std::mutex> lock(passTimingMutex);
  if (passTimings.size() < kPassTimingRing) {
    passTimings.push_back(pass);
  } else {
    passTimings[passTimingNext] = pass;
  }
  // Moves on while the ring is still filling too, and so returns to 0 just as it becomes full.
  // With a ring of 4, the fifth pass then overwrites index 0, the oldest.
  passTimingNext = (passTimingNext + 1) % kPassTimingRing;
}

std::vector<CVelmoraTransmitterPlugin::PassTiming> CVelmoraTransmitterPlugin::TakePassTimings() {
  std::lock_guard<std::mutex> lock(passTimingMutex);
  std::vector<PassTiming> out;
  out.reserve(passTimings.size());
  const size_t n = passTimings.size();
  // Copies out oldest first. A ring that is not yet full starts at 0; in a full one the next slot
  // to be overwritten is the oldest.
  const size_t first = n < kPassTimingRing ? 0 : passTimingNext;
  for (size_t i = 0; i < n; ++i) out.push_back(passTimings[(first + i) % n]);
  passTimings.clear();
  // Reset together with the clearing, because RecordPass relies on this index matching the number
  // of entries while the ring fills.
  passTimingNext = 0;
  return out;
}
