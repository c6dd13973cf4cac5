// The capture context and the stream delegate behind the glue's function interface.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "OruScreenCaptureKit.h"
#include "sckshim/sckshim.h"

// Holds the state of one capture and turns the framework's samples into segments an element can
// read. The context keeps the stream, filter, configuration and target, and shares ownership of a
// delegate, which is the stream's output object. The framework calls the delegate for a sample,
// the video or audio step updates the current segment, and a plain C callback with an opaque
// destination pointer tells the element. Lock and unlock let the element bracket its read of that
// segment.
class ScreenCaptureDelegate;

struct screen_capture {
  sckshim::SCStreamRef stream;
  sckshim::SCContentFilterRef filter;
  sckshim::SCStreamConfigurationRef configuration;
  std::shared_ptr<ScreenCaptureDelegate> delegate;
  int32_t target_kind = 0;
  // Unset means no target was chosen, which stays distinct from a target that is an empty string.
  std::optional<std::string> target;
  uint32_t display_id = 0;
  sckshim::SCDisplayRef display;
  sckshim::SCWindowRef window;
  sckshim::CGRect content_rect;
  double point_pixel_scale = 1.0;
  // Written by completions, which may land after a wait gave up (and after the
  // context is gone): they co-own the flag.
  std::shared_ptr<std::atomic<uint8_t>> capturing = std::make_shared<std::atomic<uint8_t>>(0);
  uint64_t width = 0, height = 0;
  // Outputs a pause detached (from macOS 15), added back by the next start.
  bool detached_screen = false, detached_audio = false;
};

class ScreenCaptureDelegate final : public sckshim::SCStreamOutput,
                                    public std::enable_shared_from_this<ScreenCaptureDelegate> {
 public:
  static std::shared_ptr<ScreenCaptureDelegate> initForVideo();
  static std::shared_ptr<ScreenCaptureDelegate> initForAudio();
  ~ScreenCaptureDelegate() override;

  void streamDidOutputSampleBuffer(sckshim::SCStream* stream, const sckshim::CMSampleBufferRef& sample,
                                   sckshim::SCStreamOutputType type) override;

  // Exposes aMutex so that a caller can hold it across several steps. The two getters below take
  // no lock of their own and return the internal pointer, not a copy, so the caller has to do the
  // bracketing.
  void lock() { aMutex.lock(); }
  void unlock() { aMutex.unlock(); }
  cVideoSegment* getCurrentVideoSegmentReference() const { return aCurrentVideoSegment; }
  cAudioSegment* getCurrentAudioSegmentReference() const { return aCurrentAudioSegment; }
  void SetNewDataCallback(OruSCKNewDataCallback cb) { aNewDataCallback = cb; }
  void SetDestObject(void* obj) { aCbDestObject = obj; }
  // Stores into an atomic, so it needs no lock while samples arrive; the two setters above write
  // plain fields.
  void SetIsInterleaved(bool v) { aIsInterleaved = v; }

  // Steps of one sample, public for the glue's own tests.
  void ProcessNewVideo(const sckshim::CMSampleBufferRef& sample);
  void ProcessNewAudio(const sckshim::CMSampleBufferRef& sample);
  bool ProcessNewVideoUpdateBuffer(const sckshim::CMSampleBufferRef& sample);
  sckshim::CGRect ProcessNewVideoGetWindowRect(const sckshim::CMSampleBufferRef& sample);
  void InterleaveCurrentAudioSegment();
  size_t interleavedBufferSize() const { return aInterleavedAudioBufferSize; }

  // Set by the element's negotiation while samples may be arriving.
  std::atomic<bool> aIsInterleaved{true};
  cAudioSegment* aCurrentAudioSegment = nullptr;
  cVideoSegment* aCurrentVideoSegment = nullptr;
  OruSCKNewDataCallback aNewDataCallback = nullptr;
  guint8* aInterleavedAudioBuffer = nullptr;
  size_t aInterleavedAudioBufferSize = 0;
  void* aCbDestObject = nullptr;
  // Raw back pointer: the context already owns the delegate through a shared_ptr, so an owning
  // pointer here would form a cycle.
  screen_capture* sc = nullptr;

 private:
  // Private, so an instance can only come from the static factories. They return a shared_ptr,
  // which shared_from_this() depends on.
  ScreenCaptureDelegate() = default;
  bool CopyRgbImage(const sckshim::CVPixelBufferRef& pb, guint8** out, size_t* outSize);
  bool CopyYuvImage(const sckshim::CVPixelBufferRef& pb, guint8** out, size_t* outSize);
  bool Copy8BitYuvImage(const sckshim::CVPixelBufferRef& pb, guint8** out, size_t* outSize);
  bool Copy10BitYuvImage(const sckshim::CVPixelBufferRef& pb, guint8** out, size_t* outSize);
  std::mutex aMutex;
};

// Helpers that keep their names.
sckshim::SCShareableContentRef GenerateShareableContentList();
sckshim::SCContentFilterRef GenerateContentFilter(screen_capture* sc, const sckshim::SCShareableContentRef& content);
sckshim::SCStreamConfigurationRef GenerateDefaultAudioSettings();
void SetStreamDimensions(const sckshim::SCStreamConfigurationRef& configuration, uint64_t width, uint64_t height);
int GstComponentDepth(uint32_t fourcc);
// With the plane height below, this gives a frame's byte count. A 2x2 NV12 frame is 12 bytes: two
// luma rows and one chroma row, 4 bytes each.
size_t GstYuvPlaneBytesPerRow(uint32_t fourcc, size_t width, size_t plane);
size_t GstYuvPlaneHeight(uint32_t fourcc, size_t height, size_t plane);
int32_t OruSCKMatrixFromTag(const std::optional<std::string>& tag);
int32_t OruSCKTransferFromTag(const std::optional<std::string>& tag);
int32_t OruSCKPrimariesFromTag(const std::optional<std::string>& tag);
