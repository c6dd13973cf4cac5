// A small stand-in of the capture framework objects the ScreenCaptureKit glue calls
// (shareable content, content filters, stream configurations, streams with their
// outputs, sample and pixel buffers, screens).  The types carry the framework's names
// so that the glue reads as it does on macOS.
//
// The stand-in keeps the framework behaviour the glue relies on:
//  * completion handlers run on a framework worker, never on the caller's thread and
//    never on a stream's sample-handler thread; completions may run concurrently;
//  * one serial sample-handler thread per stream, paced by the minimum frame interval;
//  * a stop completes only after the sample-handler thread stopped delivering; a start
//    completes after every earlier stop, and fails when the content cannot be captured;
//  * a filter update of a running capture fails when the new content cannot be captured,
//    and the capture goes on with its previous content;
//  * pixel buffers laid out as CoreVideo lays them out (bi-planar full range, rows
//    padded to 64 bytes, 10-bit samples as 16-bit words holding value << 6).
//
// Underneath, the stand-in reads displays, windows, pixels and audio from the desktop
// layer's current backend.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "oru/desktop/desktop.h"

namespace sckshim {

// ---------------------------------------------------------------- version gate
// The emulated operating-system version every version question is asked against (it
// stands for the availability checks of the macOS build).
bool macosAtLeast(int major, int minor, int patch);

// ---------------------------------------------------------------- system log
void OruNSLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---------------------------------------------------------------- the desktop underneath
using Rect = oru::desktop::Rect;
using DisplayInfo = oru::desktop::Display;
using WindowInfo = oru::desktop::Window;
using ApplicationInfo = oru::desktop::Application;
using ContentInfo = oru::desktop::Content;
using ErrorInfo = oru::desktop::Error;
using ScreenInfo = oru::desktop::ScreenInfo;
using CaptureTarget = oru::desktop::CaptureTarget;
using ColourTags = oru::desktop::ColourTags;
using FrameInfo = oru::desktop::FrameInfo;
using Grab = oru::desktop::Grab;
using Grabber = oru::desktop::Grabber;
using AudioCapture = oru::desktop::AudioCapture;
using ContentDone = oru::desktop::ContentDone;
using Desktop = oru::desktop::Backend;
// The process's desktop backend (an installed test backend first).
std::shared_ptr<Desktop> desktop();

// ---------------------------------------------------------------- framework types
struct CGRect {
  double x = 0, y = 0, width = 0, height = 0;
};
inline bool CGRectIsEmpty(const CGRect& r) { return !(r.width > 0) || !(r.height > 0); }
inline bool CGRectEqualToRect(const CGRect& a, const CGRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

struct CMTime {
  int64_t value = 0;
  int32_t timescale = 0;
};
inline CMTime CMTimeMake(int64_t value, int32_t timescale) { return CMTime{value, timescale}; }

struct NSError {
  std::optional<std::string> localizedDescription, localizedRecoverySuggestion, localizedFailureReason;
};
using NSErrorRef = std::shared_ptr<NSError>;

struct SCRunningApplication {
  std::string applicationName;
  int32_t processID = 0;
};
using SCRunningApplicationRef = std::shared_ptr<SCRunningApplication>;

struct SCWindow {
  uint32_t windowID = 0;
  std::optional<std::string> title;
  CGRect frame;
  bool onScreen = true;
  uint32_t displayId = 0;
  double pointPixelScale = 1.0;
  SCRunningApplicationRef owningApplication;  // may be absent
};
using SCWindowRef = std::shared_ptr<SCWindow>;

struct SCDisplay {
  uint32_t displayID = 0;
  int64_t width = 0, height = 0;  // points
  CGRect frame;
  double pointPixelScale = 1.0;
};
using SCDisplayRef = std::shared_ptr<SCDisplay>;

struct SCShareableContent;
using SCShareableContentRef = std::shared_ptr<SCShareableContent>;
struct SCShareableContent {
  std::vector<SCDisplayRef> displays;
  std::vector<SCWindowRef> windows;
  std::vector<SCRunningApplicationRef> applications;
  using Handler = std::function<void(SCShareableContentRef, NSErrorRef)>;
  // Answers false (and calls nothing) when the framework is not available.
  static bool getShareableContentExcludingDesktopWindows(bool excludeDesktopWindows, bool onScreenWindowsOnly,
                                                         Handler handler);
};

struct SCContentFilter {
  enum class Mode { DesktopIndependentWindow, DisplayExcludingWindows, DisplayIncludingApplications,
                    DisplayExcludingApplications };
  Mode mode = Mode::DisplayExcludingWindows;
  SCDisplayRef display;
  SCWindowRef window;
  std::vector<SCRunningApplicationRef> applications;
  std::vector<SCWindowRef> windows;
  double pointPixelScale = 1.0;

  // Each answers nothing when the creation is made to fail.
  static std::shared_ptr<SCContentFilter> initWithDesktopIndependentWindow(SCWindowRef window);
  static std::shared_ptr<SCContentFilter> initWithDisplayExcludingWindows(SCDisplayRef display,
                                                                          std::vector<SCWindowRef> excluded);
  static std::shared_ptr<SCContentFilter> initWithDisplayIncludingApplications(
      SCDisplayRef display, std::vector<SCRunningApplicationRef> apps, std::vector<SCWindowRef> excepting);
  static std::shared_ptr<SCContentFilter> initWithDisplayExcludingApplications(
      SCDisplayRef display, std::vector<SCRunningApplicationRef> apps, std::vector<SCWindowRef> excepting);

  CaptureTarget captureTarget() const;
};
using SCContentFilterRef = std::shared_ptr<SCContentFilter>;

// Colour space names and matrix names, as their framework constants spell them.
extern const char* const kCGColorSpaceSRGB;
extern const char* const kCGColorSpaceDisplayP3_PQ;
extern const char* const kCGColorSpaceDisplayP3_HLG;
extern const char* const kCVImageBufferYCbCrMatrix_ITU_R_709_2;

// Stream configuration.  Setters of members a version lacks are counted as
// "unavailable API" calls (and still store, as a message to a missing selector would
// not, so the count is the only trace).
struct SCStreamConfiguration {
  // values
  int64_t width = 0, height = 0;
  uint32_t pixelFormat = 0x42475241;  // 'BGRA'
  std::string colorSpaceName;
  std::string colorMatrix;
  int64_t queueDepth = 8;
  bool showsCursor = true;
  CMTime minimumFrameInterval{};
  bool scalesToFit = false;
  bool capturesAudio = false;
  bool excludesCurrentProcessAudio = false;
  int64_t sampleRate = 48000, channelCount = 2;
  int64_t captureResolution = 0;
  bool preservesAspectRatio = true, shouldBeOpaque = false, capturesShadowsOnly = false;
  bool ignoreShadowsDisplay = false, ignoreShadowsSingleWindow = false;
  bool ignoreGlobalClipDisplay = false, ignoreGlobalClipSingleWindow = false;
  int64_t captureDynamicRange = 0;

  static std::shared_ptr<SCStreamConfiguration> create();  // nothing when made to fail

  void setWidth(int64_t v) { width = v; }
  void setHeight(int64_t v) { height = v; }
  void setPixelFormat(uint32_t v) { pixelFormat = v; }
  void setColorSpaceName(const char* v) { colorSpaceName = v ? v : ""; }
  void setColorMatrix(const char* v) { colorMatrix = v ? v : ""; }
  void setQueueDepth(int64_t v) { queueDepth = v; }
  void setShowsCursor(bool v) { showsCursor = v; }
  void setMinimumFrameInterval(CMTime v) { minimumFrameInterval = v; }
  void setScalesToFit(bool v) { scalesToFit = v; }
  // macOS 13
  void setCapturesAudio(bool v);
  void setExcludesCurrentProcessAudio(bool v);
  void setSampleRate(int64_t v);
  void setChannelCount(int64_t v);
  // macOS 14
  void setCaptureResolution(int64_t v);
  void setPreservesAspectRatio(bool v);
  void setShouldBeOpaque(bool v);
  void setCapturesShadowsOnly(bool v);
  void setIgnoreShadowsDisplay(bool v);
  void setIgnoreShadowsSingleWindow(bool v);
  void setIgnoreGlobalClipDisplay(bool v);
  void setIgnoreGlobalClipSingleWindow(bool v);
  // macOS 15
  void setCaptureDynamicRange(int64_t v);
};
using SCStreamConfigurationRef = std::shared_ptr<SCStreamConfiguration>;

// ---------------------------------------------------------------- buffers
constexpr uint32_t fourcc(char a, char b, char c, char d) {
  return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |
         uint32_t(uint8_t(d));
}

struct CVPixelBuffer {
  struct Plane {
    size_t offset = 0, bytesPerRow = 0, height = 0, width = 0;
  };
  size_t width = 0, height = 0;
  uint32_t pixelFormat = 0;
  std::vector<Plane> planes;  // empty when not planar
  size_t bytesPerRow = 0;     // of a non-planar buffer
  std::vector<uint8_t> data;
  size_t dataSize = 0;  // reported data size (may be shortened by a test)
};
using CVPixelBufferRef = std::shared_ptr<CVPixelBuffer>;

// Allocates a pixel buffer of the given size and FourCC laid out as CoreVideo does.
CVPixelBufferRef CVPixelBufferCreate(size_t width, size_t height, uint32_t pixelFormat);
// Converts tight BGRA pixels into the buffer (BT.709 full range).
void ConvertBgraInto(const uint8_t* bgra, size_t width, size_t height, CVPixelBuffer& out);

bool CVPixelBufferIsPlanar(const CVPixelBufferRef& pb);
size_t CVPixelBufferGetPlaneCount(const CVPixelBufferRef& pb);
size_t CVPixelBufferGetWidth(const CVPixelBufferRef& pb);
size_t CVPixelBufferGetHeight(const CVPixelBufferRef& pb);
uint32_t CVPixelBufferGetPixelFormatType(const CVPixelBufferRef& pb);
size_t CVPixelBufferGetDataSize(const CVPixelBufferRef& pb);
size_t CVPixelBufferGetBytesPerRow(const CVPixelBufferRef& pb);
const uint8_t* CVPixelBufferGetBaseAddress(const CVPixelBufferRef& pb);
size_t CVPixelBufferGetBytesPerRowOfPlane(const CVPixelBufferRef& pb, size_t plane);
size_t CVPixelBufferGetHeightOfPlane(const CVPixelBufferRef& pb, size_t plane);
const uint8_t* CVPixelBufferGetBaseAddressOfPlane(const CVPixelBufferRef& pb, size_t plane);
constexpr uint32_t kCVPixelBufferLock_ReadOnly = 1;
int CVPixelBufferLockBaseAddress(const CVPixelBufferRef& pb, uint32_t flags);
int CVPixelBufferUnlockBaseAddress(const CVPixelBufferRef& pb, uint32_t flags);

struct CMBlockBuffer {
  std::vector<uint8_t> data;
  std::optional<size_t> contiguousLength;  // shorter contiguous run at offset 0 (a test's choice)
};
using CMBlockBufferRef = std::shared_ptr<CMBlockBuffer>;
size_t CMBlockBufferGetDataLength(const CMBlockBufferRef& bb);
int CMBlockBufferGetDataPointer(const CMBlockBufferRef& bb, size_t offset, size_t* lengthAtOffset,
                                size_t* totalLength, char** dataPointer);

constexpr uint32_t kAudioFormatFlagIsFloat = 1u << 0;
constexpr uint32_t kAudioFormatFlagIsNonInterleaved = 1u << 5;
struct AudioStreamBasicDescription {
  double mSampleRate = 0;
  uint32_t mFormatID = 0, mFormatFlags = 0, mBytesPerPacket = 0, mFramesPerPacket = 0, mBytesPerFrame = 0,
           mChannelsPerFrame = 0, mBitsPerChannel = 0;
};

// A dictionary value as the sample attachments hold them.
using CFRectDictionary = std::map<std::string, double>;  // "X", "Y", "Width", "Height"
using CFValue = std::variant<double, std::string, CFRectDictionary>;
using CFDictionary = std::map<std::string, CFValue>;
extern const char* const SCStreamFrameInfoContentRect;
extern const char* const SCStreamFrameInfoContentScale;
extern const char* const SCStreamFrameInfoScreenRect;
bool CGRectMakeWithDictionaryRepresentation(const CFValue* value, CGRect* rect);
bool CFNumberGetFloat(const CFValue* value, float* out);
CFRectDictionary CGRectCreateDictionaryRepresentation(const CGRect& r);

struct CMSampleBuffer {
  bool valid = true, dataReady = true;
  CVPixelBufferRef imageBuffer;
  CMBlockBufferRef blockBuffer;
  std::optional<AudioStreamBasicDescription> asbd;
  ColourTags extensions;  // format-description extensions
  std::optional<std::vector<CFDictionary>> attachments;
};
using CMSampleBufferRef = std::shared_ptr<CMSampleBuffer>;

inline bool CMSampleBufferIsValid(const CMSampleBufferRef& s) { return s && s->valid; }
inline bool CMSampleBufferDataIsReady(const CMSampleBufferRef& s) { return s && s->dataReady; }
inline CVPixelBufferRef CMSampleBufferGetImageBuffer(const CMSampleBufferRef& s) {
  return s ? s->imageBuffer : nullptr;
}
inline CMBlockBufferRef CMSampleBufferGetDataBuffer(const CMSampleBufferRef& s) {
  return s ? s->blockBuffer : nullptr;
}
inline const AudioStreamBasicDescription* CMAudioFormatDescriptionGetStreamBasicDescription(
    const CMSampleBufferRef& s) {
  return (s && s->asbd) ? &*s->asbd : nullptr;
}

// ---------------------------------------------------------------- streams
enum SCStreamOutputType { SCStreamOutputTypeScreen = 0, SCStreamOutputTypeAudio = 1 };

class SCStream;
struct SCStreamOutput {
  virtual ~SCStreamOutput() = default;
  virtual void streamDidOutputSampleBuffer(SCStream* stream, const CMSampleBufferRef& sample,
                                           SCStreamOutputType type) = 0;
};
using SCStreamOutputRef = std::shared_ptr<SCStreamOutput>;

using CompletionHandler = std::function<void(NSErrorRef)>;

class SCStream {
 public:
  // Nothing when the creation is made to fail or an argument is absent.
  static std::shared_ptr<SCStream> create(SCContentFilterRef filter, SCStreamConfigurationRef configuration,
                                          SCStreamOutputRef delegate);
  ~SCStream();  // stops delivery and joins the sample-handler thread

  bool addStreamOutput(SCStreamOutputRef output, SCStreamOutputType type, void* queue, NSErrorRef* error);
  bool removeStreamOutput(SCStreamOutputRef output, SCStreamOutputType type, NSErrorRef* error);
  void startCapture(CompletionHandler handler);
  void stopCapture(CompletionHandler handler);
  void updateConfiguration(SCStreamConfigurationRef configuration, CompletionHandler handler);
  void updateContentFilter(SCContentFilterRef filter, CompletionHandler handler);

  struct Core;

 private:
  explicit SCStream(std::shared_ptr<Core> core);
  std::shared_ptr<Core> core_;
};
using SCStreamRef = std::shared_ptr<SCStream>;

// ---------------------------------------------------------------- screens
uint32_t CGMainDisplayID();
std::vector<ScreenInfo> NSScreenScreens();

// ---------------------------------------------------------------- test hooks
namespace testing {
void installDesktop(std::shared_ptr<Desktop> desktop);  // nullptr: back to the selected backend
void setMacosVersion(int major, int minor, int patch);

enum class Call { StartCapture, StopCapture, UpdateConfiguration, UpdateContentFilter, AddStreamOutput,
                  CreateStream, CreateConfiguration, CreateFilter };
struct Outcome {
  enum Kind { Error, NoCompletion, Delay } kind = Error;
  NSError error;
  int delayMs = 0;
  SCStreamOutputType outputType = SCStreamOutputTypeScreen;  // AddStreamOutput only
};
void failNext(Call call, Outcome outcome);
void clearFaults();
// Called on every sample before delivery (on the sample-handler thread).
void setSampleMutator(std::function<void(CMSampleBuffer&, SCStreamOutputType)> mutator);

struct Counters {
  std::atomic<long> startCapture{0}, stopCapture{0}, updateConfiguration{0}, updateContentFilter{0},
      addStreamOutput{0}, removeStreamOutput{0}, createStream{0}, createFilter{0}, contentRequests{0};
  std::atomic<long> pixelLocks{0}, pixelUnlocks{0};
  std::atomic<long> samplesDelivered{0}, screenSamples{0}, audioSamples{0};
  std::atomic<long> unavailableApi{0};
  std::atomic<long> outputsAttached[2]{{0}, {0}};
};
Counters& counters();
void resetCounters();
// The filter of the last stream created, and of the last filter update.
CaptureTarget lastCaptureTarget();
}  // namespace testing

}  // namespace sckshim
