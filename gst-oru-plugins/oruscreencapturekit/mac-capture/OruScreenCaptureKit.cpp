/*
 * Turns ScreenCaptureKit output into video or audio segments for a consumer that registers a
 * callback. For video, a filter is built from the target first, then the stream with its delegate,
 * then the callback is connected, and then capture starts; the audio setup builds its own filter.
 * Samples reach the delegate, which rewrites its current segment and calls the callback while
 * holding its mutex, so a consumer copies what it wants to keep before returning. Asynchronous
 * requests become blocking calls with a timeout. The delegate also reads and updates the connected
 * screen_capture, resizing the stream when the captured content changes size.
 */
#include "OruScreenCaptureKit.h"

#include <gst/gst.h>

#include <chrono>
#include <condition_variable>
#include <cstring>

#include "OruScreenCaptureKitInternal.h"

using namespace sckshim;

namespace {

// Zero selects the built-in wait of 5000000000 ns, so storing 0 restores the default and does not
// mean "do not wait".
std::atomic<guint64> gWaitTimeoutNs{0};

const char* orNull(const std::optional<std::string>& s) { return s ? s->c_str() : "(null)"; }

// Shared state of one wait: the completion may come after the wait gave up, so it
// writes into state it co-owns.
struct WaitState {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  NSErrorRef error;
};

// The error is stored before done is set, both under the mutex, so a waiter that sees done also
// sees the final error. The start and stop handlers update the capturing flag before they call
// this, so the woken caller reads the new value.
void signal(const std::shared_ptr<WaitState>& st, NSErrorRef err) {
  std::lock_guard<std::mutex> lk(st->m);
  st->error = std::move(err);
  st->done = true;
  st->cv.notify_all();
}

// True when the completion came within the wait; *err then holds its error.
bool waitFor(const std::shared_ptr<WaitState>& st, NSErrorRef* err) {
  std::unique_lock<std::mutex> lk(st->m);
  // The predicate covers a completion that ran before the wait began as well as spurious wake-ups;
  // a bare wait would miss the first and sleep until the timeout.
  bool ok = st->cv.wait_for(lk, std::chrono::nanoseconds(OruSCKWaitTimeoutNs()), [&] { return st->done; });
  // On a timeout *err is left untouched, so callers test the return value first and the error
  // second. A null error after a true return means success.
  if (ok && err) *err = st->error;
  return ok;
}

GObject* logObject(void* dest) { return static_cast<GObject*>(dest); }

// Case-insensitive "contains".
bool containsCaseless(const std::string& hay, const char* needle) {
  gchar* h = g_utf8_casefold(hay.c_str(), -1);
  gchar* n = g_utf8_casefold(needle ? needle : "", -1);
  bool r = std::strstr(h, n) != nullptr;
  g_free(h);
  g_free(n);
  return r;
}

// Lengths are in UTF-8 characters, not bytes. A name of 1000 characters or more is not selected
// even when it matches, because the searches start from this length and accept strictly shorter
// names.
constexpr glong kNameLimit = 1000;

glong charLength(const std::string& s) { return g_utf8_strlen(s.c_str(), -1); }

// The shortest matching name wins, as the closest to what was asked for: "notes" picks "Notes" (5)
// over "Notes Helper" (12). Among names of equal length the first listed stays, since the
// comparison is strict. No match gives null.
SCRunningApplicationRef GetApplicationFromName(const SCShareableContentRef& content, const char* name) {
  SCRunningApplicationRef best;
  glong bestLen = kNameLimit;
  for (const auto& app : content->applications) {
    if (!app || !containsCaseless(app->applicationName, name)) continue;
    glong len = charLength(app->applicationName);
    if (len < bestLen) {
      best = app;
      bestLen = len;
    }
  }
  return best;
}

// Same shortest-match rule as for applications, applied to titles. Windows without a title are
// skipped, so they can be reached by id but not by name.
SCWindowRef FindWindowByName(const SCShareableContentRef& content, const char* name) {
  SCWindowRef best;
  glong bestLen = kNameLimit;
  for (const auto& w : content->windows) {
    if (!w || !w->title || !containsCaseless(*w->title, name)) continue;
    glong len = charLength(*w->title);
    if (len < bestLen) {
      best = w;
      bestLen = len;
    }
  }
  return best;
}

// Window ids are read as full 64-bit numbers: a value outside the 32-bit id range
// names no window (rather than wrapping onto another one).
gint64 parseWindowId(const char* text) { return text ? g_ascii_strtoll(text, nullptr, 10) : 0; }

SCWindowRef FindWindowById(const SCShareableContentRef& content, gint64 id) {
  // This check must come before the narrowing cast below: 4294967301 would otherwise become 5 and
  // select window 5.
  if (id < 0 || id > gint64(G_MAXUINT32)) return nullptr;
  for (const auto& w : content->windows)
    if (w && w->windowID == uint32_t(id)) return w;
  return nullptr;
}

std::vector<SCRunningApplicationRef> asArray(SCRunningApplicationRef app) {
  std::vector<SCRunningApplicationRef> v;
  // A null application gives an empty list instead of a list holding null, so a failed look-up
  // reaches the filter as "no applications".
  if (app) v.push_back(std::move(app));
  return v;
}

// 1281 becomes 1282 and 1280 stays. With an even height round2 changes nothing, so the plane
// checks in the YUV copies do not ask for a row beyond the image.
uint64_t roundUpEven(uint64_t n) { return (n + 1) & ~uint64_t(1); }

// Truncates a non-negative size in pixels; anything else (negative, not a number,
// beyond any screen) is 0.
uint64_t truncSize(double v) {
  // Written as a negated >= because NaN fails every comparison and so ends up here too. The upper
  // bound keeps the cast defined, as converting a double that does not fit the integer type is
  // undefined behaviour.
  if (!(v >= 0.0) || v > 1.0e9) return 0;
  return uint64_t(v);
}

size_t round4(size_t n) { return (n + 3) & ~size_t(3); }
size_t round2(size_t n) { return (n + 1) & ~size_t(1); }

}  // namespace

// ---------------------------------------------------------------- application / window look-ups
std::vector<SCRunningApplicationRef> GetApplicationArrayFromName(const SCShareableContentRef& content,
                                                                 const char* name) {
  return asArray(GetApplicationFromName(content, name));
}

std::vector<SCRunningApplicationRef> GetApplicationArrayFromId(const SCShareableContentRef& content,
                                                               const char* text) {
  // Text that does not start with a number parses as 0, as does null. The comparison is made in 64
  // bits, so a number too large for a process id matches nothing and is not cut down to another
  // one.
  gint64 pid = text ? g_ascii_strtoll(text, nullptr, 10) : 0;
  for (const auto& app : content->applications)
    if (app && app->processID == pid) return asArray(app);
  return {};
}

SCWindowRef GetWindowFromWindowName(const SCShareableContentRef& content, const char* name) {
  SCWindowRef w = FindWindowByName(content, name);
  if (!w && !content->windows.empty()) g_print("Window not found (%s)\n", name ? name : "(null)");
  return w;
}

SCWindowRef GetWindowFromWindowId(const SCShareableContentRef& content, const char* text) {
  gint64 id = parseWindowId(text);
  SCWindowRef w = FindWindowById(content, id);
  if (!w && !content->windows.empty()) g_print("Window not found (%" G_GINT64_FORMAT ")\n", id);
  return w;
}

std::vector<SCRunningApplicationRef> GetApplicationArrayFromWindowName(const SCShareableContentRef& content,
                                                                       const char* name) {
  // The window is only a way to find its application: the filter built from this list covers the
  // application, not just the matched window.
  SCWindowRef w = FindWindowByName(content, name);
  return asArray(w ? w->owningApplication : nullptr);
}

std::vector<SCRunningApplicationRef> GetApplicationArrayFromWindowId(const SCShareableContentRef& content,
                                                                     const char* text) {
  SCWindowRef w = FindWindowById(content, parseWindowId(text));
  return asArray(w ? w->owningApplication : nullptr);
}

// ---------------------------------------------------------------- content and filter
SCShareableContentRef GenerateShareableContentList() {
  // Co-owned by the completion handler, which may run after this function has timed out and
  // returned; locals captured by reference would be gone by then.
  struct State {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    SCShareableContentRef content;
  };
  auto st = std::make_shared<State>();
  bool asked = SCShareableContent::getShareableContentExcludingDesktopWindows(
      true, false, [st](SCShareableContentRef content, NSErrorRef error) {
        if (error) {
          g_print("Couldn't retrieve shareable content: %s - %s - %s\n", orNull(error->localizedDescription),
                  orNull(error->localizedRecoverySuggestion), orNull(error->localizedFailureReason));
          // Content delivered together with an error is dropped, so callers need just one null
          // test for a refused request, an error or a timeout.
          content = nullptr;
        }
        std::lock_guard<std::mutex> lk(st->m);
        st->content = std::move(content);
        st->done = true;
        st->cv.notify_all();
      });
  // When the request was not accepted there is no completion to wait for, and waiting would just
  // use up the whole timeout.
  if (!asked) return nullptr;
  std::unique_lock<std::mutex> lk(st->m);
  if (!st->cv.wait_for(lk, std::chrono::nanoseconds(OruSCKWaitTimeoutNs()), [&] { return st->done; }))
    return nullptr;
  return st->content;
}

// Besides returning a filter this updates sc->display, and sc->window for kinds 3 and 4, which
// OruSCKInitializeVideoStream later uses to size the stream. A display matching display_id is
// required even for the window kinds; without it the result is null.
SCContentFilterRef GenerateContentFilter(screen_capture* sc, const SCShareableContentRef& content) {
  if (!sc || !content) return nullptr;
  sc->display = nullptr;
  for (const auto& d : content->displays) {
    if (d && d->displayID == sc->display_id) {
      sc->display = d;
      break;
    }
  }
  if (!sc->display) return nullptr;
  const char* text = sc->target ? sc->target->c_str() : nullptr;
  const auto& display = sc->display;
  switch (sc->target_kind) {
    // Kind 0 names an application to leave out. With no target, or one that matches nothing, the
    // exclusion list is empty and the whole display is captured.
    case 0:
      return SCContentFilter::initWithDisplayExcludingApplications(
          display, text ? GetApplicationArrayFromName(content, text) : std::vector<SCRunningApplicationRef>{}, {});
    // Kind 1 is the opposite of kind 0: a target that matches nothing leaves an empty inclusion
    // list, and a filter is still returned, so the failed match is not reported as an error.
    case 1:
      return SCContentFilter::initWithDisplayIncludingApplications(
          display, text ? GetApplicationArrayFromName(content, text) : std::vector<SCRunningApplicationRef>{}, {});
    case 2:
      return SCContentFilter::initWithDisplayIncludingApplications(display, GetApplicationArrayFromId(content, text),
                                                                   {});
    // For kinds 3 and 4 a missing window makes the filter null, and OruSCKSetupFilterConfig then
    // returns FALSE. The window is kept in sc because its frame gives the stream its first size.
    case 3:
      sc->window = text ? GetWindowFromWindowName(content, text) : nullptr;
      return sc->window ? SCContentFilter::initWithDesktopIndependentWindow(sc->window) : nullptr;
    case 4:
      sc->window = GetWindowFromWindowId(content, text);
      return sc->window ? SCContentFilter::initWithDesktopIndependentWindow(sc->window) : nullptr;
    // The target text of kind 5 is a display id, already turned into sc->display_id by
    // OruSCKSetupFilterConfig, so nothing is left to look up here.
    case 5:
      return SCContentFilter::initWithDisplayExcludingWindows(display, {});
    case 6:
      return SCContentFilter::initWithDisplayIncludingApplications(
          display, text ? GetApplicationArrayFromWindowName(content, text) : std::vector<SCRunningApplicationRef>{},
          {});
    case 7:
      return SCContentFilter::initWithDisplayIncludingApplications(
          display, GetApplicationArrayFromWindowId(content, text), {});
    default:
      return SCContentFilter::initWithDisplayExcludingApplications(display, {}, {});
  }
}

SCStreamConfigurationRef GenerateDefaultAudioSettings() {
  // Audio capture in ScreenCaptureKit starts with macOS 13. On older systems the null result makes
  // OruSCKInitializeAudioStream fail instead of starting a stream without sound.
  if (!macosAtLeast(13, 0, 0)) return nullptr;
  auto cfg = SCStreamConfiguration::create();
  if (!cfg) return nullptr;
  cfg->setQueueDepth(8);
  cfg->setCapturesAudio(true);
  cfg->setExcludesCurrentProcessAudio(true);
  cfg->setChannelCount(2);
  cfg->setSampleRate(48000);
  // One second per frame, since pictures are of no use to an audio stream and would only cost
  // work.
  cfg->setMinimumFrameInterval(CMTimeMake(1, 1));
  cfg->setShowsCursor(false);
  return cfg;
}

// Both sides are rounded up to even, the same rounding ProcessNewVideo uses before it compares
// sizes. If the two differed, the stored size and the configured size would drift apart.
void SetStreamDimensions(const SCStreamConfigurationRef& configuration, uint64_t width, uint64_t height) {
  if (!configuration) return;
  configuration->setWidth(int64_t(roundUpEven(width)));
  configuration->setHeight(int64_t(roundUpEven(height)));
}

// ---------------------------------------------------------------- plane geometry and tags
int GstComponentDepth(uint32_t f) {
  // These three codes hold 10-bit samples in 16-bit words and take the Copy10BitYuvImage path; any
  // other two-plane format is copied as 8-bit.
  return (f == fourcc('x', 'f', '2', '0') || f == fourcc('x', 'f', '2', '2') || f == fourcc('x', 'f', '4', '4')) ? 10
                                                                                                               : 8;
}

// Gives the output stride, rounded up to a multiple of 4. For 8-bit formats plane 1 is interleaved
// chroma; for 10-bit formats it is one of two separate chroma planes. At width 1366, 420f gives
// 1368 for both planes, while xf20 gives 2732 for luma and 1368 for each chroma plane.
size_t GstYuvPlaneBytesPerRow(uint32_t f, size_t w, size_t plane) {
  if (plane > 1) return 0;
  switch (f) {
    case fourcc('4', '2', '0', 'f'):
    case fourcc('4', '2', '2', 'f'): return round4(w);
    case fourcc('4', '4', '4', 'f'): return plane == 0 ? round4(w) : round4(2 * w);
    case fourcc('x', 'f', '2', '0'):
    case fourcc('x', 'f', '2', '2'): return plane == 0 ? round4(2 * w) : round4(w);
    case fourcc('x', 'f', '4', '4'): return round4(2 * w);
    default: return plane == 0 ? round4(w) : 0;
  }
}

size_t GstYuvPlaneHeight(uint32_t f, size_t h, size_t plane) {
  if (plane > 1) return 0;
  // Luma height is rounded to even so that it spans two rows per 4:2:0 chroma row: 1081 gives 1082
  // luma rows and 541 chroma rows.
  if (plane == 0) return round2(h);
  switch (f) {
    case fourcc('4', '2', '0', 'f'):
    case fourcc('x', 'f', '2', '0'): return (h + 1) / 2;
    case fourcc('4', '2', '2', 'f'):
    case fourcc('4', '4', '4', 'f'):
    case fourcc('x', 'f', '2', '2'):
    case fourcc('x', 'f', '4', '4'): return round2(h);
    default: return 0;
  }
}

// A missing tag and an unknown tag are kept apart: the first gets a default, here the same value
// as ITU_R_709_2, and the second gets 0. The transfer and primaries look-ups follow the same
// pattern with their own defaults.
int32_t OruSCKMatrixFromTag(const std::optional<std::string>& t) {
  if (!t) return 3;
  if (*t == "SMPTE_240M_1995") return 5;
  if (*t == "ITU_R_601_4") return 4;
  if (*t == "ITU_R_709_2") return 3;
  if (*t == "ITU_R_2020") return 6;
  return 0;
}

int32_t OruSCKTransferFromTag(const std::optional<std::string>& t) {
  if (!t) return 5;
  if (*t == "SMPTE_240M_1995") return 6;
  if (*t == "ITU_R_709_2") return 7;
  if (*t == "ITU_R_2020") return 13;
  if (*t == "SMPTE_ST_2084_PQ") return 14;
  if (*t == "ITU_R_2100_HLG") return 15;
  if (*t == "sRGB") return 7;
  return 0;
}

int32_t OruSCKPrimariesFromTag(const std::optional<std::string>& t) {
  if (!t || *t == "ITU_R_709_2") return 1;
  if (*t == "ITU_R_2020") return 7;
  if (*t == "DCI_P3") return 10;
  if (*t == "P3_D65") return 11;
  if (*t == "EBU_3213") return 12;
  return 0;
}

// ---------------------------------------------------------------- delegate
std::shared_ptr<ScreenCaptureDelegate> ScreenCaptureDelegate::initForVideo() {
  std::shared_ptr<ScreenCaptureDelegate> d(new ScreenCaptureDelegate());
  // Which segment exists decides what the delegate handles: ProcessNewVideo and ProcessNewAudio
  // each return at once when theirs is null. Zeroed memory gives a size of 0, which marks that no
  // frame has been stored yet.
  d->aCurrentVideoSegment = g_new0(cVideoSegment, 1);
  return d;
}

std::shared_ptr<ScreenCaptureDelegate> ScreenCaptureDelegate::initForAudio() {
  std::shared_ptr<ScreenCaptureDelegate> d(new ScreenCaptureDelegate());
  d->aCurrentAudioSegment = g_new0(cAudioSegment, 1);
  d->aInterleavedAudioBufferSize = 192000;
  // Holds interleaved samples apart from the borrowed input. 192000 bytes is room for 24000 stereo
  // frames of 4-byte samples, and InterleaveCurrentAudioSegment enlarges it for longer chunks.
  d->aInterleavedAudioBuffer = static_cast<guint8*>(g_malloc0(d->aInterleavedAudioBufferSize));
  return d;
}

// Video data is owned and freed here. Audio data points either into a sample's block buffer or
// into aInterleavedAudioBuffer, which has its own free below, so freeing it through the segment
// would be wrong in both cases.
ScreenCaptureDelegate::~ScreenCaptureDelegate() {
  std::lock_guard<std::mutex> lk(aMutex);
  if (aCurrentVideoSegment) {
    g_free(aCurrentVideoSegment->data);
    g_free(aCurrentVideoSegment);
    aCurrentVideoSegment = nullptr;
  }
  g_free(aCurrentAudioSegment);  // its data is borrowed
  aCurrentAudioSegment = nullptr;
  g_free(aInterleavedAudioBuffer);
  aInterleavedAudioBuffer = nullptr;
}

void ScreenCaptureDelegate::streamDidOutputSampleBuffer(SCStream*, const CMSampleBufferRef& sample,
                                                        SCStreamOutputType type) {
  // Held through the whole delivery, including the consumer's callback. The callback therefore
  // must not call anything that takes this delegate's lock, such as OruSCKPauseCapture or
  // OruSCKDestroyCapture, or the thread would wait for itself.
  std::lock_guard<std::mutex> lk(aMutex);
  if (type == SCStreamOutputTypeScreen)
    ProcessNewVideo(sample);
  else
    ProcessNewAudio(sample);
}

void ScreenCaptureDelegate::ProcessNewVideo(const CMSampleBufferRef& sample) {
  if (!aCurrentVideoSegment) return;
  if (!CMSampleBufferIsValid(sample) || !CMSampleBufferDataIsReady(sample)) {
    if (aCbDestObject)
      GST_WARNING_OBJECT(logObject(aCbDestObject), "Received an invalid video sample buffer");
    else
      OruNSLog("Received an invalid video sample buffer");
    return;
  }
  // The result is not needed: a sample without a usable image leaves the previous picture in the
  // segment, and that picture may be delivered again below.
  ProcessNewVideoUpdateBuffer(sample);
  CGRect rect = ProcessNewVideoGetWindowRect(sample);
  uint64_t w = truncSize(rect.width), h = truncSize(rect.height);
  // No usable content rectangle came with the sample, so the size of the last stored picture is
  // used instead.
  if (w == 0 || h == 0) {
    w = aCurrentVideoSegment->width;
    h = aCurrentVideoSegment->height;
  }
  if (!sc || !sc->configuration) return;
  // Rounded before the comparison because sc->width and sc->height hold rounded values. Raw
  // content 1281 wide would otherwise differ from the stored 1282 on every frame and trigger an
  // endless series of updates.
  w = roundUpEven(w);
  h = roundUpEven(h);
  if (w == sc->width && h == sc->height) {
    // A segment that never held a frame has nothing to deliver.
    if (aCurrentVideoSegment->size > 0 && aNewDataCallback && aCbDestObject) aNewDataCallback(aCbDestObject);
    return;
  }
  if (w == 0 || h == 0) return;
  OruNSLog("Dimension changed : %zux%zu -> %zux%zu", size_t(sc->width), size_t(sc->height), size_t(w), size_t(h));
  // The new size is stored before the update is requested, so later frames of this size pass the
  // comparison and are delivered. The frame that revealed the change is not passed to the
  // callback.
  sc->width = w;
  sc->height = h;
  SetStreamDimensions(sc->configuration, w, h);
  if (!sc->stream) return;
  auto st = std::make_shared<WaitState>();
  sc->stream->updateConfiguration(sc->configuration, [st](NSErrorRef e) { signal(st, std::move(e)); });
  NSErrorRef err;
  // Just a reported error is logged. A timeout passes silently, and the shared wait state lets the
  // completion still arrive later.
  if (waitFor(st, &err) && err) {
    OruNSLog("OruScreenCaptureKit - Error during video settings update (resize)");
    if (aCbDestObject) GST_ERROR_OBJECT(logObject(aCbDestObject), "Error during video settings update (resize)");
  }
}

bool ScreenCaptureDelegate::ProcessNewVideoUpdateBuffer(const CMSampleBufferRef& sample) {
  CVPixelBufferRef pb = CMSampleBufferGetImageBuffer(sample);
  if (!pb) return false;
  // Plane and base addresses may be read only while the buffer is locked, so the copying stays
  // between lock and unlock, and every path after this line reaches the unlock.
  CVPixelBufferLockBaseAddress(pb, kCVPixelBufferLock_ReadOnly);
  size_t w = CVPixelBufferGetWidth(pb), h = CVPixelBufferGetHeight(pb);
  bool ok = false;
  if (w == 0 || h == 0) {
    if (aCbDestObject)
      GST_LOG_OBJECT(logObject(aCbDestObject), "Received an invalid video sample buffer (dimensions are %zux%zu)", w,
                     h);
  } else {
    guint8* out = nullptr;
    size_t outSize = 0;
    ok = CVPixelBufferIsPlanar(pb) ? CopyYuvImage(pb, &out, &outSize) : CopyRgbImage(pb, &out, &outSize);
    if (ok) {
      // The copy may have reused the segment's own buffer, in which case out equals data and
      // freeing it would destroy the new picture. The old buffer is freed only when a different
      // one replaces it.
      if (out != aCurrentVideoSegment->data) g_free(aCurrentVideoSegment->data);
      aCurrentVideoSegment->data = out;
      aCurrentVideoSegment->size = outSize;
      aCurrentVideoSegment->width = w;
      aCurrentVideoSegment->height = h;
      // Format and colour values are updated together with the pixels, and only after a successful
      // copy, so the segment keeps describing the picture it really holds.
      aCurrentVideoSegment->pixel_format = CVPixelBufferGetPixelFormatType(pb);
      aCurrentVideoSegment->matrix = OruSCKMatrixFromTag(sample->extensions.matrix);
      aCurrentVideoSegment->transfer = OruSCKTransferFromTag(sample->extensions.transfer);
      aCurrentVideoSegment->primaries = OruSCKPrimariesFromTag(sample->extensions.primaries);
    }
  }
  CVPixelBufferUnlockBaseAddress(pb, kCVPixelBufferLock_ReadOnly);
  return ok;
}

namespace {
// The segment's buffer is reused when the new frame has the same size.
guint8* outputBuffer(cVideoSegment* seg, size_t size) {
  // A fresh block belongs to the caller until ProcessNewVideoUpdateBuffer stores it in the
  // segment. The size must match exactly, because data and size always have to describe the same
  // block.
  if (seg && seg->data && seg->size == size) return seg->data;
  return static_cast<guint8*>(g_malloc(size));
}
}  // namespace

bool ScreenCaptureDelegate::CopyRgbImage(const CVPixelBufferRef& pb, guint8** out, size_t* outSize) {
  size_t w = CVPixelBufferGetWidth(pb), h = CVPixelBufferGetHeight(pb);
  size_t bpr = CVPixelBufferGetBytesPerRow(pb), dataSize = CVPixelBufferGetDataSize(pb);
  // A stride below the packed row would read past the data on the last row.
  if (dataSize < h * bpr || bpr < w * 4) {
    OruNSLog("OruScreenCaptureKit - Failed to copy RGB buffer. Invalid dimensions.");
    if (aCbDestObject)
      GST_ERROR_OBJECT(logObject(aCbDestObject),
                       "Received a RGB buffer smaller than the expected size. Dimensions are %zux%zu. Buffer size: "
                       "%zu. Expected size: %zu.",
                       w, h, dataSize, h * bpr);
    *outSize = 0;
    return false;
  }
  // Output rows are packed at 4 bytes per pixel. At width 1366 a row is 5464 bytes, and any
  // padding the source stride adds after that is skipped by the row-wise copy.
  size_t rowOut = w * 4;
  *outSize = rowOut * h;
  guint8* dst = outputBuffer(aCurrentVideoSegment, *outSize);
  const uint8_t* src = CVPixelBufferGetBaseAddress(pb);
  for (size_t y = 0; y < h; ++y) std::memcpy(dst + y * rowOut, src + y * bpr, rowOut);
  *out = dst;
  return true;
}

bool ScreenCaptureDelegate::CopyYuvImage(const CVPixelBufferRef& pb, guint8** out, size_t* outSize) {
  size_t planes = CVPixelBufferGetPlaneCount(pb);
  if (planes != 2) {
    if (aCbDestObject)
      GST_ERROR_OBJECT(logObject(aCbDestObject), "Invalid image format. Only 2 planes are supported but the image has %zu.",
                       planes);
    return false;
  }
  // 10-bit pictures leave as three planes of low-aligned samples, while 8-bit ones keep their two
  // planes, hence the separate copies.
  if (GstComponentDepth(CVPixelBufferGetPixelFormatType(pb)) == 10) return Copy10BitYuvImage(pb, out, outSize);
  return Copy8BitYuvImage(pb, out, outSize);
}

bool ScreenCaptureDelegate::Copy8BitYuvImage(const CVPixelBufferRef& pb, guint8** out, size_t* outSize) {
  uint32_t f = CVPixelBufferGetPixelFormatType(pb);
  size_t w = CVPixelBufferGetWidth(pb), h = CVPixelBufferGetHeight(pb);
  size_t ob0 = GstYuvPlaneBytesPerRow(f, w, 0), or0 = GstYuvPlaneHeight(f, h, 0);
  size_t ob1 = GstYuvPlaneBytesPerRow(f, w, 1), or1 = GstYuvPlaneHeight(f, h, 1);
  size_t ib0 = CVPixelBufferGetBytesPerRowOfPlane(pb, 0), ih0 = CVPixelBufferGetHeightOfPlane(pb, 0);
  size_t ib1 = CVPixelBufferGetBytesPerRowOfPlane(pb, 1), ih1 = CVPixelBufferGetHeightOfPlane(pb, 1);
  size_t dataSize = CVPixelBufferGetDataSize(pb);
  // For 420f at 1366x768 this is 1368 * 768 + 1368 * 384 = 1575936 bytes.
  size_t size = ob0 * or0 + ob1 * or1;
  // Strides and heights are checked per plane, not just in total: the loops below read ob bytes
  // from each of or rows, and a large total does not prove that a single plane is big enough.
  if (dataSize < size || ib0 < ob0 || ib1 < ob1 || ih0 < or0 || ih1 < or1) {
    OruNSLog("OruScreenCaptureKit - Failed to copy 8bits YUV buffer. Invalid dimensions.");
    if (aCbDestObject)
      GST_ERROR_OBJECT(logObject(aCbDestObject),
                       "Received a 8bits YUV buffer smaller than the expected size. Dimensions are %zux%zu. Input "
                       "buffer size: %zu. Output buffer size: %zu. Stride x Height: Input Plane 0: %zux%zu. Input "
                       "Plane 1: %zux%zu. Output Plane 0: %zux%zu. Output Plane 1: %zux%zu",
                       w, h, dataSize, size, ib0, ih0, ib1, ih1, ob0, or0, ob1, or1);
    return false;
  }
  guint8* dst = outputBuffer(aCurrentVideoSegment, size);
  const uint8_t* p0 = CVPixelBufferGetBaseAddressOfPlane(pb, 0);
  const uint8_t* p1 = CVPixelBufferGetBaseAddressOfPlane(pb, 1);
  for (size_t y = 0; y < or0; ++y) std::memcpy(dst + y * ob0, p0 + y * ib0, ob0);
  // The chroma plane follows the luma plane directly, so a reader finds it by using the same
  // stride and height functions.
  guint8* d1 = dst + ob0 * or0;
  for (size_t y = 0; y < or1; ++y) std::memcpy(d1 + y * ob1, p1 + y * ib1, ob1);
  *out = dst;
  *outSize = size;
  return true;
}

bool ScreenCaptureDelegate::Copy10BitYuvImage(const CVPixelBufferRef& pb, guint8** out, size_t* outSize) {
  uint32_t f = CVPixelBufferGetPixelFormatType(pb);
  size_t w = CVPixelBufferGetWidth(pb), h = CVPixelBufferGetHeight(pb);
  size_t ob0 = GstYuvPlaneBytesPerRow(f, w, 0), or0 = GstYuvPlaneHeight(f, h, 0);
  size_t ob1 = GstYuvPlaneBytesPerRow(f, w, 1), or1 = GstYuvPlaneHeight(f, h, 1);
  size_t ib0 = CVPixelBufferGetBytesPerRowOfPlane(pb, 0), ih0 = CVPixelBufferGetHeightOfPlane(pb, 0);
  size_t ib1 = CVPixelBufferGetBytesPerRowOfPlane(pb, 1), ih1 = CVPixelBufferGetHeightOfPlane(pb, 1);
  size_t dataSize = CVPixelBufferGetDataSize(pb);
  // The source has one interleaved chroma plane and the output has two, each ob1 * or1. For xf20
  // at 1920x1080 that is 3840 * 1080 + 2 * 1920 * 540 = 6220800 bytes.
  size_t size = ob0 * or0 + 2 * ob1 * or1;
  if (dataSize < size || ib0 < ob0 || ib1 < 2 * ob1 || ih0 < or0 || ih1 < or1) {
    OruNSLog("OruScreenCaptureKit - Failed to copy 10bits YUV buffer. Invalid dimensions.");
    if (aCbDestObject)
      GST_ERROR_OBJECT(logObject(aCbDestObject),
                       "Received a 10bits YUV buffer smaller than the expected size. Dimensions are %zux%zu. Input "
                       "buffer size: %zu. Output buffer size: %zu. Stride x Height: Input Plane 0: %zux%zu. Input "
                       "Plane 1: %zux%zu. Output Plane 0: %zux%zu. Output Plane 1: %zux%zu",
                       w, h, dataSize, size, ib0, ih0, ib1, ih1, ob0, or0, ob1, or1);
    return false;
  }
  guint8* dst = outputBuffer(aCurrentVideoSegment, size);
  const uint8_t* p0 = CVPixelBufferGetBaseAddressOfPlane(pb, 0);
  const uint8_t* p1 = CVPixelBufferGetBaseAddressOfPlane(pb, 1);
  // Samples are 16-bit little-endian words on both sides.
  auto rd = [](const uint8_t* p) {
    // memcpy avoids reading a 16-bit value through a byte pointer, which would break aliasing
    // rules and could be misaligned.
    uint16_t v;
    std::memcpy(&v, p, 2);
    return G_BYTE_ORDER == G_LITTLE_ENDIAN ? v : GUINT16_SWAP_LE_BE(v);
  };
  auto wr = [](guint8* p, uint16_t v) {
    v = G_BYTE_ORDER == G_LITTLE_ENDIAN ? v : GUINT16_SWAP_LE_BE(v);
    std::memcpy(p, &v, 2);
  };
  for (size_t y = 0; y < or0; ++y) {
    const uint8_t* s = p0 + y * ib0;
    guint8* d = dst + y * ob0;
    // The source keeps its 10 bits at the top of the word and the output wants them at the bottom:
    // 0xFFC0 becomes 1023 and 0x8000 becomes 512.
    for (size_t i = 0; i < ob0 / 2; ++i) wr(d + 2 * i, uint16_t(rd(s + 2 * i) >> 6));
  }
  guint8* du = dst + ob0 * or0;
  guint8* dv = du + ob1 * or1;
  for (size_t y = 0; y < or1; ++y) {
    const uint8_t* s = p1 + y * ib1;
    guint8* u = du + y * ob1;
    guint8* v = dv + y * ob1;
    // Each step reads one 4-byte pair and writes 2 bytes to each chroma plane. A row thus reads 2
    // * ob1 source bytes, which is why the check above compares ib1 with twice ob1.
    for (size_t k = 0; k < ob1 / 2; ++k) {
      wr(u + 2 * k, uint16_t(rd(s + 4 * k) >> 6));
      wr(v + 2 * k, uint16_t(rd(s + 4 * k + 2) >> 6));
    }
  }
  *out = dst;
  *outSize = size;
  return true;
}

CGRect ScreenCaptureDelegate::ProcessNewVideoGetWindowRect(const CMSampleBufferRef& sample) {
  CGRect zero;
  // A zero rectangle means "size unknown" and makes ProcessNewVideo fall back to the size of the
  // stored picture.
  if (!sample || !sample->attachments || sample->attachments->empty()) return zero;
  const CFDictionary& a = sample->attachments->front();
  auto find = [&](const char* key) -> const CFValue* {
    auto it = a.find(key);
    return it == a.end() ? nullptr : &it->second;
  };
  const CFValue* rectValue = find(SCStreamFrameInfoContentRect);
  const CFValue* scaleValue = find(SCStreamFrameInfoContentScale);
  if (!rectValue || !scaleValue) return zero;
  CGRect rect;
  float scale = 1.0f;
  bool rectOk = CGRectMakeWithDictionaryRepresentation(rectValue, &rect);
  bool scaleOk = CFNumberGetFloat(scaleValue, &scale);
  if (!rectOk) rect = CGRect{};
  if (!scaleOk) scale = 1.0f;
  // A value that is present but unreadable is replaced by its neutral default and logged, and the
  // calculation goes on; an unreadable rectangle then ends as size 0 and takes the same fallback.
  if (!rectOk || !scaleOk) {
    if (aCbDestObject)
      GST_ERROR_OBJECT(logObject(aCbDestObject), "Unable to retrieve frame details");
    else
      OruNSLog("Unable to retrieve frame details");
  }
  if (sc && macosAtLeast(15, 0, 0)) {
    CGRect screenRect;
    if (CGRectMakeWithDictionaryRepresentation(find(SCStreamFrameInfoScreenRect), &screenRect) &&
        !CGRectIsEmpty(screenRect) && !CGRectEqualToRect(screenRect, sc->content_rect)) {
      // Stored before the look-up, so if that fails it is not repeated for every frame with the
      // same rectangle. The look-up blocks, and this runs on the delivery path under the
      // delegate's mutex.
      sc->content_rect = screenRect;
      auto content = GenerateShareableContentList();
      auto f = GenerateContentFilter(sc, content);
      // Just the scale is taken from the new filter, which is then dropped; the running stream
      // keeps its own. This follows a window that moves to a display with another pixel density.
      if (f) sc->point_pixel_scale = f->pointPixelScale;
    }
  }
  double pps = sc ? sc->point_pixel_scale : 1.0;
  // Guards the division below against a zero or negative scale. A rectangle 400 points wide, with
  // 2 pixels per point and a content scale of 0.5, gives 400 * 2 / 0.5 = 1600 pixels.
  double cs = scale > 0.0f ? double(scale) : 1.0;
  return CGRect{rect.x, rect.y, rect.width * pps / cs, rect.height * pps / cs};
}

void ScreenCaptureDelegate::ProcessNewAudio(const CMSampleBufferRef& sample) {
  if (!aCurrentAudioSegment) return;
  const AudioStreamBasicDescription* d = CMAudioFormatDescriptionGetStreamBasicDescription(sample);
  if (!d || d->mChannelsPerFrame == 0 || d->mBytesPerFrame == 0) return;
  CMBlockBufferRef bb = CMSampleBufferGetDataBuffer(sample);
  if (!bb) return;
  size_t size = CMBlockBufferGetDataLength(bb);
  size_t lengthAtOffset = 0, total = 0;
  char* ptr = nullptr;
  if (CMBlockBufferGetDataPointer(bb, 0, &lengthAtOffset, &total, &ptr) != 0) return;
  // Just the bytes that lie contiguously behind ptr are used, since the pointer says nothing about
  // data stored in other blocks.
  size = lengthAtOffset;
  aCurrentAudioSegment->size = size;
  // Borrowed from the sample's block buffer, so it is valid for the duration of this delivery. A
  // consumer that needs it longer takes a copy with OruSCKCreateAudioSegmentCopy.
  aCurrentAudioSegment->data = reinterpret_cast<guint8*>(ptr);
  // For planar audio mBytesPerFrame covers one channel, so dividing by the channel count completes
  // the sum: 7680 bytes of stereo float are 7680 / 4 / 2 = 960 frames.
  aCurrentAudioSegment->frames = guint32(size / d->mBytesPerFrame / d->mChannelsPerFrame);
  aCurrentAudioSegment->channels = d->mChannelsPerFrame;
  aCurrentAudioSegment->rate = guint32(d->mSampleRate);
  // Mono is skipped because its planar and interleaved layouts are identical.
  if (aInterleavedAudioBuffer && aIsInterleaved && aCurrentAudioSegment->channels > 1)
    InterleaveCurrentAudioSegment();
  if (aNewDataCallback && aCbDestObject) aNewDataCallback(aCbDestObject);
}

// Turns one plane per channel into alternating 4-byte samples. With 7680 stereo bytes a plane is
// 3840 bytes, so sample 1 of channel 1 moves from offset 3844 to offset 12. Afterwards the segment
// points at the delegate's buffer, which the next chunk overwrites.
void ScreenCaptureDelegate::InterleaveCurrentAudioSegment() {
  cAudioSegment* seg = aCurrentAudioSegment;
  if (!seg || seg->channels == 0 || !seg->data) return;
  // The buffer grows to the chunk, so no chunk is ever written past it or dropped.
  if (seg->size > aInterleavedAudioBufferSize) {
    aInterleavedAudioBuffer = static_cast<guint8*>(g_realloc(aInterleavedAudioBuffer, seg->size));
    aInterleavedAudioBufferSize = seg->size;
  }
  const size_t channels = seg->channels;
  const size_t planeSize = seg->size / channels;
  const size_t samples = planeSize / 4;  // whole samples only: never read past a plane
  const guint8* in = seg->data;
  guint8* out = aInterleavedAudioBuffer;
  for (size_t k = 0; k < samples; ++k)
    for (size_t ch = 0; ch < channels; ++ch) std::memcpy(out + (k * channels + ch) * 4, in + ch * planeSize + 4 * k, 4);
  seg->data = aInterleavedAudioBuffer;
}

// ---------------------------------------------------------------- function interface
extern "C" {

guint64 OruSCKWaitTimeoutNs(void) {
  guint64 v = gWaitTimeoutNs.load();
  return v ? v : G_GUINT64_CONSTANT(5000000000);
}

void OruSCKSetWaitTimeoutNsForTesting(guint64 ns) { gWaitTimeoutNs.store(ns); }

// The caller owns the result and releases it with OruSCKDestroyCapture. The main display is the
// starting choice, and target kind 5 replaces it.
screen_capture* OruSCKInitializeScreenCaptureKit(void) {
  auto* sc = new screen_capture();
  sc->display_id = CGMainDisplayID();
  sc->point_pixel_scale = 1.0;
  return sc;
}

gboolean OruSCKSetupFilterConfig(screen_capture* sc, int target_kind, const char* target) {
  if (!sc) return FALSE;
  sc->target.reset();
  auto content = GenerateShareableContentList();
  if (!content) return FALSE;
  sc->target_kind = target_kind;
  if (target) sc->target = std::string(target);
  // Must come before GenerateContentFilter, which searches for the display by this id. A null
  // target gives 0; other kinds keep the display chosen earlier.
  if (target_kind == 5) sc->display_id = guint32(target ? g_ascii_strtoull(target, nullptr, 10) : 0);
  sc->filter = GenerateContentFilter(sc, content);
  if (!sc->filter) return FALSE;
  // A stream that already exists takes the new filter without being rebuilt. An error or timeout
  // here still returns TRUE, because the filter itself was made and is stored in sc.
  if (sc->stream) {
    auto st = std::make_shared<WaitState>();
    sc->stream->updateContentFilter(sc->filter, [st](NSErrorRef e) { signal(st, std::move(e)); });
    NSErrorRef err;
    if (waitFor(st, &err) && err) OruNSLog("Error during Content filter update");
  }
  return TRUE;
}

gboolean OruSCKInitializeVideoStream(screen_capture* sc, cVideoStreamSettings settings) {
  if (!sc) return FALSE;
  if (!sc->filter) {
    g_print("OruSCKInitializeVideoStream called without a content filter\n");
    return FALSE;
  }
  auto delegate = ScreenCaptureDelegate::initForVideo();
  auto oldDelegate = std::move(sc->delegate);
  sc->delegate = delegate;
  if (!delegate) {
    g_print("Couldn't generate capture delegate\n");
    return FALSE;
  }
  // The new delegate stays locked while configuration and stream are exchanged in sc, so a sample
  // handed to it meanwhile waits and does not see half-finished state.
  delegate->lock();
  auto cfg = SCStreamConfiguration::create();
  if (cfg) {
    if (macosAtLeast(13, 0, 0)) cfg->setCapturesAudio(false);
    if (macosAtLeast(14, 0, 0)) {
      cfg->setCaptureResolution(1);
      cfg->setPreservesAspectRatio(false);
      cfg->setShouldBeOpaque(false);
      cfg->setCapturesShadowsOnly(false);
      cfg->setIgnoreShadowsDisplay(true);
      cfg->setIgnoreShadowsSingleWindow(true);
      cfg->setIgnoreGlobalClipDisplay(true);
      cfg->setIgnoreGlobalClipSingleWindow(true);
      // Read before the sizes below, which multiply points by it. Before macOS 14 the value
      // already in sc is used.
      sc->point_pixel_scale = sc->filter->pointPixelScale;
    }
    if (macosAtLeast(15, 0, 0) && (settings.color_space == 1 || settings.color_space == 2))
      cfg->setCaptureDynamicRange(2);
    cfg->setPixelFormat(settings.pixel_format);
    cfg->setColorSpaceName(settings.color_space == 1   ? kCGColorSpaceDisplayP3_PQ
                           : settings.color_space == 2 ? kCGColorSpaceDisplayP3_HLG
                                                       : kCGColorSpaceSRGB);
    cfg->setColorMatrix(kCVImageBufferYCbCrMatrix_ITU_R_709_2);
    cfg->setQueueDepth(8);
    cfg->setShowsCursor(settings.show_cursor != 0);
    // The interval is the inverse of the frame rate, so numerator and denominator swap places:
    // 30000/1001 frames per second becomes 1001/30000 seconds.
    cfg->setMinimumFrameInterval(CMTimeMake(settings.framerate_den, settings.framerate_num));
    cfg->setScalesToFit(false);
    // Frames are in points, the stream size in pixels: an 800x600 window at scale 2 gives
    // 1600x1200. Targets with neither a window nor kind 5 get no size here; ProcessNewVideo sets
    // one when a frame's size differs from the stored one.
    if (sc->window) {
      SetStreamDimensions(cfg, truncSize(sc->window->frame.width * sc->point_pixel_scale),
                          truncSize(sc->window->frame.height * sc->point_pixel_scale));
      sc->content_rect = sc->window->frame;
    } else if (sc->target_kind == 5 && sc->display) {
      SetStreamDimensions(cfg, truncSize(double(sc->display->width) * sc->point_pixel_scale),
                          truncSize(double(sc->display->height) * sc->point_pixel_scale));
      sc->content_rect = sc->display->frame;
    }
  }
  sc->configuration = cfg;
  if (!cfg) {
    delegate->unlock();
    g_print("Couldn't generate stream properties\n");
    return FALSE;
  }
  auto stream = SCStream::create(sc->filter, cfg, delegate);
  auto oldStream = std::move(sc->stream);
  sc->stream = stream;
  // These flags describe outputs detached from the previous stream. Left set, they would make
  // OruSCKStartCapture add outputs to the new stream a second time.
  sc->detached_screen = sc->detached_audio = false;
  delegate->unlock();
  oldStream.reset();  // joins its delivery thread: never under a delegate's lock
  oldDelegate.reset();
  if (!stream) {
    g_print("Stream initialization failed\n");
    return FALSE;
  }
  NSErrorRef err;
  if (!stream->addStreamOutput(delegate, SCStreamOutputTypeScreen, nullptr, &err)) {
    OruNSLog("Adding the video stream output failed.");
    sc->stream.reset();
    g_print("Couldn't add stream output\n");
    return FALSE;
  }
  return TRUE;
}

gboolean OruSCKInitializeAudioStream(screen_capture* sc) {
  if (!sc) return FALSE;
  auto delegate = ScreenCaptureDelegate::initForAudio();
  auto oldDelegate = std::move(sc->delegate);
  sc->delegate = delegate;
  sc->display_id = CGMainDisplayID();
  // With kind 0 the name is an exclusion: the filter covers the main display's applications except
  // the one matching this name.
  sc->target = std::string("kelvo");
  sc->target_kind = 0;
  auto content = GenerateShareableContentList();
  if (!content) return FALSE;
  sc->filter = GenerateContentFilter(sc, content);
  if (!sc->filter) return FALSE;
  auto cfg = GenerateDefaultAudioSettings();
  sc->configuration = cfg;
  if (!cfg) {
    g_print("Couldn't generate audio stream properties\n");
    return FALSE;
  }
  delegate->lock();
  auto stream = SCStream::create(sc->filter, cfg, delegate);
  auto oldStream = std::move(sc->stream);
  sc->stream = stream;
  sc->detached_screen = sc->detached_audio = false;
  delegate->unlock();
  // The old stream goes first, after the lock is released, because dropping it joins its delivery
  // thread; only then is its old delegate let go.
  oldStream.reset();
  oldDelegate.reset();
  if (!stream) {
    g_print("Stream initialization failed\n");
    return FALSE;
  }
  NSErrorRef err;
  // The screen output is added as well, though this delegate has no video segment and so discards
  // the pictures on arrival.
  if (!stream->addStreamOutput(delegate, SCStreamOutputTypeAudio, nullptr, &err) ||
      !stream->addStreamOutput(delegate, SCStreamOutputTypeScreen, nullptr, &err)) {
    sc->stream.reset();
    return FALSE;
  }
  return TRUE;
}

// Callback, destination and sc are stored in the delegate, and both stream initialisers create a
// new delegate, so this has to be called again after each of them and before capture starts.
// Without sc, ProcessNewVideo delivers nothing.
gboolean OruSCKConnectToAPI(screen_capture* sc, cCaptureConnection connection) {
  if (!sc || !sc->delegate) return FALSE;
  sc->delegate->SetNewDataCallback(connection.callback);
  sc->delegate->SetDestObject(connection.dest_object);
  sc->delegate->sc = sc;
  if (connection.audio_segment) *connection.audio_segment = sc->delegate->getCurrentAudioSegmentReference();
  if (connection.video_segment) *connection.video_segment = sc->delegate->getCurrentVideoSegmentReference();
  return TRUE;
}

gboolean OruSCKUpdateAudioSettings(screen_capture* sc, guint64 rate_and_channels, gboolean interleaved) {
  if (!sc || !sc->configuration) return FALSE;
  if (sc->delegate) sc->delegate->SetIsInterleaved(interleaved != FALSE);
  if (macosAtLeast(13, 0, 0)) {
    // The rate is in the upper 32 bits and the channel count in the lower 32: (48000 << 32) | 2
    // means 48 kHz stereo.
    sc->configuration->setSampleRate(int64_t(rate_and_channels >> 32));
    sc->configuration->setChannelCount(int64_t(rate_and_channels & 0xffffffffu));
  }
  // Without a stream the values just wait in the configuration for one to be created. With a
  // stream, a failed or late update is not reported to the caller, who gets TRUE either way.
  if (!sc->stream) return TRUE;
  auto st = std::make_shared<WaitState>();
  sc->stream->updateConfiguration(sc->configuration, [st](NSErrorRef e) { signal(st, std::move(e)); });
  NSErrorRef err;
  if (waitFor(st, &err) && err) OruNSLog("Error during Audio settings update");
  return TRUE;
}

gboolean OruSCKStartCapture(screen_capture* sc) {
  if (!sc || !sc->stream) return FALSE;
  // Outputs an earlier pause detached come back before the stream starts again.
  if (sc->delegate && (sc->detached_screen || sc->detached_audio)) {
    NSErrorRef err;
    // Each flag is cleared as soon as its output is back. If the second one fails, the next start
    // retries just that one and does not add the first twice.
    if (sc->detached_audio) {
      if (!sc->stream->addStreamOutput(sc->delegate, SCStreamOutputTypeAudio, nullptr, &err)) return FALSE;
      sc->detached_audio = false;
    }
    if (sc->detached_screen) {
      if (!sc->stream->addStreamOutput(sc->delegate, SCStreamOutputTypeScreen, nullptr, &err)) return FALSE;
      sc->detached_screen = false;
    }
  }
  auto st = std::make_shared<WaitState>();
  // The handler takes its own copy of the capturing handle and does not go through sc, because it
  // may run after the wait timed out and sc was deleted.
  sc->stream->startCapture([st, flag = sc->capturing](NSErrorRef e) {
    if (e)
      g_print("Unable to start the capture: %s - %s - %s\n", orNull(e->localizedDescription),
              orNull(e->localizedRecoverySuggestion), orNull(e->localizedFailureReason));
    else
      flag->store(1);
    signal(st, std::move(e));
  });
  waitFor(st, nullptr);
  // The flag decides, not the wait. A timeout leaves it unchanged, so a first start returns FALSE,
  // yet a late completion still sets it to 1.
  return sc->capturing->load() ? TRUE : FALSE;
}

gboolean OruSCKPauseCapture(screen_capture* sc) {
  if (!sc) return FALSE;
  if (!sc->capturing->load()) return TRUE;
  if (!sc->delegate || !sc->stream) return FALSE;
  if (macosAtLeast(15, 0, 0)) {
    // Taking the lock waits for a delivery in progress to finish, so no sample is being processed
    // while the outputs are removed.
    sc->delegate->lock();
    NSErrorRef err;
    // Just an output whose removal succeeded is marked, and OruSCKStartCapture adds back exactly
    // the marked ones.
    if (sc->stream->removeStreamOutput(sc->delegate, SCStreamOutputTypeScreen, &err)) sc->detached_screen = true;
    if (sc->stream->removeStreamOutput(sc->delegate, SCStreamOutputTypeAudio, &err)) sc->detached_audio = true;
    sc->delegate->unlock();
  }
  auto st = std::make_shared<WaitState>();
  sc->stream->stopCapture([st, flag = sc->capturing](NSErrorRef e) {
    if (!e) flag->store(0);
    signal(st, std::move(e));
  });
  waitFor(st, nullptr);
  // If stopping failed or timed out the flag is still 1 and FALSE is returned, even though the
  // outputs may already be detached.
  return sc->capturing->load() ? FALSE : TRUE;
}

gboolean OruSCKDestroyCapture(screen_capture* sc) {
  if (!sc) return FALSE;
  // The result is ignored: teardown continues even when the stop failed or timed out.
  OruSCKPauseCapture(sc);
  SCStreamRef stream;
  if (sc->delegate) sc->delegate->lock();
  // The stream is only moved out of sc here, not destroyed, because its members are cleared under
  // the lock while destroying it has to happen outside.
  stream = std::move(sc->stream);
  sc->filter.reset();
  sc->configuration.reset();
  sc->target.reset();
  sc->display.reset();
  sc->window.reset();
  sc->capturing->store(0);
  sc->width = sc->height = 0;
  if (sc->delegate) sc->delegate->unlock();
  // Dropping the stream joins its delivery thread, which may be waiting for the lock.
  stream.reset();
  // The delegate outlives the stream that delivers to it, and sc is deleted last because the
  // delegate keeps a plain pointer to it.
  sc->delegate.reset();
  delete sc;
  return TRUE;
}

cVideoSegment* OruSCKCreateVideoSegmentCopy(const cVideoSegment* s) {
  if (!s) return nullptr;
  cVideoSegment* c = g_new(cVideoSegment, 1);
  *c = *s;
  // The pixels are duplicated because the delegate reuses or frees its buffer on the next frame;
  // copying the struct alone would leave a pointer into it. With null data or size 0 the copy gets
  // null data. Free the result with OruSCKFreeVideoSegment.
  c->data = s->data && s->size ? static_cast<guint8*>(g_memdup2(s->data, s->size)) : nullptr;
  return c;
}

cAudioSegment* OruSCKCreateAudioSegmentCopy(const cAudioSegment* s) {
  if (!s) return nullptr;
  cAudioSegment* c = g_new(cAudioSegment, 1);
  *c = *s;
  c->data = s->data && s->size ? static_cast<guint8*>(g_memdup2(s->data, s->size)) : nullptr;
  return c;
}

void OruSCKFreeVideoSegment(cVideoSegment* s) {
  if (!s) return;
  g_free(s->data);
  g_free(s);
}

// For copies from OruSCKCreateAudioSegmentCopy only. The delegate's live segment has borrowed
// data, which must not be freed.
void OruSCKFreeAudioSegment(cAudioSegment* s) {
  if (!s) return;
  g_free(s->data);
  g_free(s);
}

guint32 GetDisplayIdFromDeviceIndex(guint index) {
  auto screens = NSScreenScreens();
  // Index 1 with a single screen gives 0. Indexes follow the same screen order as the index field
  // filled in by GetScreenDetails.
  return index < screens.size() ? screens[index].displayId : 0;
}

int GetScreenDetails(GSList** list) {
  auto screens = NSScreenScreens();
  int i = 0;
  for (const auto& s : screens) {
    cScreenDetails* d = g_new0(cScreenDetails, 1);
    d->index = i++;
    d->display_id = s.displayId;
    d->name = g_strdup(s.localizedName.c_str());
    d->width = gint32(s.widthPt);
    d->height = gint32(s.heightPt);
    d->hdr = s.maxEdr > 1.0;
    // Prepending reverses the order: two screens give a list with index 1 first and index 0
    // second, so use the index field, not the list position. The caller owns the entries and the
    // list.
    if (list) *list = g_slist_prepend(*list, d);
    else OruSCKFreeScreenDetails(d);
  }
  // The count is returned even when list is null, so a caller can ask just for the number of
  // screens.
  return int(screens.size());
}

void OruSCKFreeScreenDetails(cScreenDetails* d) {
  if (!d) return;
  g_free(d->name);
  g_free(d);
}

}  // extern "C"
