/*
 * Serves ScreenCaptureKit-style calls, and the CoreVideo and CoreMedia helpers used with them,
 * from the oru desktop layer. A filter is reduced to a CaptureTarget, starting a stream opens a
 * Grabber for it (and an AudioCapture if asked), and one sample-handler thread turns what these
 * return into sample buffers for the attached outputs. A stream's state sits in a Core shared with
 * that thread and with pending completions, so it can outlive the stream object. Completions run
 * on detached threads of their own and are ordered by counters in the Core. Tests steer all this
 * through queued faults, a sample mutator, an emulated macOS version and counters. Where both of a
 * Core's mutexes are needed, calls is taken before m.
 */
#include "sckshim/sckshim.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <thread>

#include "oru/os/oru_os.h"

namespace sckshim {

namespace {

// Guards the three variables below, which all streams share. It is released before the mutator or
// the desktop layer is called, and it is never taken while a Core's m is held.
std::mutex gStateMutex;
std::vector<std::pair<testing::Call, testing::Outcome>> gFaults;
std::function<void(CMSampleBuffer&, SCStreamOutputType)> gMutator;
CaptureTarget gLastTarget;

testing::Counters& countersRef() {
  static testing::Counters* c = new testing::Counters();  // never destroyed: framework threads outlive main
  return *c;
}

// Counts a use of an API newer than the emulated system but doesn't block it: the setters below
// still store their value.
void countUnavailable(int major, int minor) {
  if (!macosAtLeast(major, minor, 0)) countersRef().unavailableApi++;
}

// Removes and returns the oldest queued fault for this call, so each fault strikes once and
// several for one call strike in queue order. For AddStreamOutput the output type must match too:
// a fault queued for audio stays queued while a screen output is added.
std::optional<testing::Outcome> takeFault(testing::Call call,
                                          SCStreamOutputType type = SCStreamOutputTypeScreen) {
  std::lock_guard<std::mutex> lk(gStateMutex);
  for (auto it = gFaults.begin(); it != gFaults.end(); ++it) {
    if (it->first != call) continue;
    if (call == testing::Call::AddStreamOutput && it->second.outputType != type) continue;
    testing::Outcome o = it->second;
    gFaults.erase(it);
    return o;
  }
  return std::nullopt;
}

NSErrorRef makeError(const NSError& e) { return std::make_shared<NSError>(e); }

// Runs a completion on a framework worker, as the outcome (if any) says.
void complete(CompletionHandler handler, const std::optional<testing::Outcome>& fault,
              std::function<void()> before = nullptr) {
  // The handler is dropped together with the step meant to run before it, so a caller that counts
  // on either must check for this outcome itself, as stopCapture does.
  if (fault && fault->kind == testing::Outcome::NoCompletion) return;
  NSErrorRef err;
  int delay = 0;
  if (fault && fault->kind == testing::Outcome::Error) err = makeError(fault->error);
  if (fault && fault->kind == testing::Outcome::Delay) delay = fault->delayMs;
  // The order is the wait in b, then the injected delay, then the handler, so a delay adds to the
  // wait. Running on a fresh thread means the handler never runs inside the caller, which lets
  // startCapture answer while it still holds the core's lock.
  std::thread([h = std::move(handler), err, delay, b = std::move(before)]() {
    if (b) b();
    if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    if (h) h(err);
  }).detach();
}

// Rounds up to a multiple of 64: 64 stays 64, 65 becomes 128 and 0 stays 0.
size_t pad64(size_t n) { return (n + 63) & ~size_t(63); }

}  // namespace

// ---------------------------------------------------------------- gate, log, desktop
bool macosAtLeast(int major, int minor, int patch) { return oru::os::macosAtLeast(major, minor, patch); }

// Takes printf-style formats. Text beyond 1023 bytes is cut, as vsnprintf keeps one byte of the
// buffer for the terminator.
void OruNSLog(const char* format, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  oru::os::systemLog(buf);
}

std::shared_ptr<Desktop> desktop() { return oru::desktop::current(); }

// ---------------------------------------------------------------- content
bool SCShareableContent::getShareableContentExcludingDesktopWindows(bool excludeDesktopWindows,
                                                                    bool onScreenWindowsOnly, Handler handler) {
  auto d = desktop();
  // On false the handler is never called and the request isn't counted, so the caller must act on
  // the return value.
  if (!d->frameworkAvailable() || !macosAtLeast(12, 3, 0)) return false;
  countersRef().contentRequests++;
  d->requestContent(excludeDesktopWindows, onScreenWindowsOnly,
                    [h = std::move(handler)](std::optional<ContentInfo> info, std::optional<ErrorInfo> err) {
                      // A reply with neither content nor error is also reported as an error, one
                      // whose texts are left at their defaults.
                      if (err || !info) {
                        NSError e;
                        if (err) {
                          e.localizedDescription = err->description;
                          e.localizedRecoverySuggestion = err->recoverySuggestion;
                          e.localizedFailureReason = err->failureReason;
                        }
                        h(nullptr, makeError(e));
                        return;
                      }
                      auto c = std::make_shared<SCShareableContent>();
                      for (const auto& d : info->displays) {
                        auto sd = std::make_shared<SCDisplay>();
                        sd->displayID = d.id;
                        // The integer sizes drop any fraction, while the frame below keeps the
                        // exact values.
                        sd->width = int64_t(d.frame.width);
                        sd->height = int64_t(d.frame.height);
                        sd->frame = CGRect{d.frame.x, d.frame.y, d.frame.width, d.frame.height};
                        sd->pointPixelScale = d.pointPixelScale;
                        c->displays.push_back(sd);
                      }
                      for (const auto& a : info->apps) {
                        auto sa = std::make_shared<SCRunningApplication>();
                        sa->applicationName = a.name;
                        sa->processID = a.pid;
                        c->applications.push_back(sa);
                      }
                      for (const auto& w : info->windows) {
                        auto sw = std::make_shared<SCWindow>();
                        sw->windowID = w.id;
                        sw->title = w.title;
                        sw->frame = CGRect{w.frame.x, w.frame.y, w.frame.width, w.frame.height};
                        sw->onScreen = w.onScreen;
                        sw->displayId = w.displayId;
                        sw->pointPixelScale = w.pointPixelScale;
                        // Windows are linked to the application objects built just above, so the
                        // applications must be converted first. The first one with the owner's pid
                        // wins, and a window whose owner isn't listed keeps its default
                        // owningApplication.
                        for (const auto& a : c->applications)
                          if (a->processID == w.ownerPid) {
                            sw->owningApplication = a;
                            break;
                          }
                        c->windows.push_back(sw);
                      }
                      h(c, nullptr);
                    });
  return true;
}

// ---------------------------------------------------------------- filters
namespace {
// Counts the attempt even when a queued fault makes it fail. A fault of any kind gives null here,
// since there is no completion to delay or drop.
std::shared_ptr<SCContentFilter> newFilter() {
  countersRef().createFilter++;
  if (takeFault(testing::Call::CreateFilter)) return nullptr;
  return std::make_shared<SCContentFilter>();
}
}  // namespace

// A null window returns before newFilter, so it is neither counted nor uses up a queued fault. The
// same holds for a null display in the initializers below.
std::shared_ptr<SCContentFilter> SCContentFilter::initWithDesktopIndependentWindow(SCWindowRef window) {
  if (!window) return nullptr;
  auto f = newFilter();
  if (!f) return nullptr;
  f->mode = Mode::DesktopIndependentWindow;
  f->window = window;
  f->pointPixelScale = window->pointPixelScale;
  return f;
}

std::shared_ptr<SCContentFilter> SCContentFilter::initWithDisplayExcludingWindows(SCDisplayRef display,
                                                                                  std::vector<SCWindowRef> excluded) {
  if (!display) return nullptr;
  auto f = newFilter();
  if (!f) return nullptr;
  f->mode = Mode::DisplayExcludingWindows;
  f->display = display;
  // These windows reach the desktop layer through captureTarget as exceptWindows, the same list
  // that carries the exceptions of the two application modes.
  f->windows = std::move(excluded);
  f->pointPixelScale = display->pointPixelScale;
  return f;
}

std::shared_ptr<SCContentFilter> SCContentFilter::initWithDisplayIncludingApplications(
    SCDisplayRef display, std::vector<SCRunningApplicationRef> apps, std::vector<SCWindowRef> excepting) {
  if (!display) return nullptr;
  auto f = newFilter();
  if (!f) return nullptr;
  f->mode = Mode::DisplayIncludingApplications;
  f->display = display;
  f->applications = std::move(apps);
  f->windows = std::move(excepting);
  f->pointPixelScale = display->pointPixelScale;
  return f;
}

std::shared_ptr<SCContentFilter> SCContentFilter::initWithDisplayExcludingApplications(
    SCDisplayRef display, std::vector<SCRunningApplicationRef> apps, std::vector<SCWindowRef> excepting) {
  if (!display) return nullptr;
  auto f = newFilter();
  if (!f) return nullptr;
  f->mode = Mode::DisplayExcludingApplications;
  f->display = display;
  f->applications = std::move(apps);
  f->windows = std::move(excepting);
  f->pointPixelScale = display->pointPixelScale;
  return f;
}

// Flattens the filter into plain ids for the desktop layer. In the display modes application pids
// go to the include or the exclude list by mode, and windows go to exceptWindows. Null entries are
// skipped, and a missing window or display gives id 0.
CaptureTarget SCContentFilter::captureTarget() const {
  CaptureTarget t;
  if (mode == Mode::DesktopIndependentWindow) {
    t.kind = CaptureTarget::SingleWindow;
    t.id = window ? window->windowID : 0;
    return t;
  }
  t.kind = CaptureTarget::DisplayArea;
  t.id = display ? display->displayID : 0;
  for (const auto& a : applications) {
    if (!a) continue;
    if (mode == Mode::DisplayIncludingApplications) t.includePids.push_back(a->processID);
    if (mode == Mode::DisplayExcludingApplications) t.excludePids.push_back(a->processID);
  }
  for (const auto& w : windows)
    if (w) t.exceptWindows.push_back(w->windowID);
  return t;
}

// ---------------------------------------------------------------- configuration
const char* const kCGColorSpaceSRGB = "kCGColorSpaceSRGB";
// Colour spaces are matched by the text of these names in tagsFor, not by pointer.
const char* const kCGColorSpaceDisplayP3_PQ = "kCGColorSpaceDisplayP3_PQ";
const char* const kCGColorSpaceDisplayP3_HLG = "kCGColorSpaceDisplayP3_HLG";
const char* const kCVImageBufferYCbCrMatrix_ITU_R_709_2 = "ITU_R_709_2";

// Any queued CreateConfiguration fault gives null, whatever its kind.
std::shared_ptr<SCStreamConfiguration> SCStreamConfiguration::create() {
  if (takeFault(testing::Call::CreateConfiguration)) return nullptr;
  return std::make_shared<SCStreamConfiguration>();
}

// This setter and those below count a call made under too old an emulated version, then store the
// value all the same. The numbers are the macOS version that the property needs.
void SCStreamConfiguration::setCapturesAudio(bool v) { countUnavailable(13, 0); capturesAudio = v; }
void SCStreamConfiguration::setExcludesCurrentProcessAudio(bool v) {
  countUnavailable(13, 0);
  excludesCurrentProcessAudio = v;
}
void SCStreamConfiguration::setSampleRate(int64_t v) { countUnavailable(13, 0); sampleRate = v; }
void SCStreamConfiguration::setChannelCount(int64_t v) { countUnavailable(13, 0); channelCount = v; }
void SCStreamConfiguration::setCaptureResolution(int64_t v) { countUnavailable(14, 0); captureResolution = v; }
void SCStreamConfiguration::setPreservesAspectRatio(bool v) { countUnavailable(14, 0); preservesAspectRatio = v; }
void SCStreamConfiguration::setShouldBeOpaque(bool v) { countUnavailable(14, 0); shouldBeOpaque = v; }
void SCStreamConfiguration::setCapturesShadowsOnly(bool v) { countUnavailable(14, 0); capturesShadowsOnly = v; }
void SCStreamConfiguration::setIgnoreShadowsDisplay(bool v) { countUnavailable(14, 0); ignoreShadowsDisplay = v; }
void SCStreamConfiguration::setIgnoreShadowsSingleWindow(bool v) {
  countUnavailable(14, 0);
  ignoreShadowsSingleWindow = v;
}
void SCStreamConfiguration::setIgnoreGlobalClipDisplay(bool v) {
  countUnavailable(14, 0);
  ignoreGlobalClipDisplay = v;
}
void SCStreamConfiguration::setIgnoreGlobalClipSingleWindow(bool v) {
  countUnavailable(14, 0);
  ignoreGlobalClipSingleWindow = v;
}
void SCStreamConfiguration::setCaptureDynamicRange(int64_t v) { countUnavailable(15, 0); captureDynamicRange = v; }

// ---------------------------------------------------------------- pixel buffers
CVPixelBufferRef CVPixelBufferCreate(size_t w, size_t h, uint32_t f) {
  auto pb = std::make_shared<CVPixelBuffer>();
  pb->width = w;
  pb->height = h;
  pb->pixelFormat = f;
  // Rounded up, so an odd last column or row still gets a chroma sample.
  size_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  // Both planes share one allocation, luma first and interleaved chroma right behind it. Plane
  // fields are offset, bytes per row, height and width, with the chroma width counted in U/V
  // pairs.
  auto two = [&](size_t bpr0, size_t bpr1, size_t w1, size_t h1) {
    CVPixelBuffer::Plane p0{0, bpr0, h, w};
    CVPixelBuffer::Plane p1{bpr0 * h, bpr1, h1, w1};
    pb->planes = {p0, p1};
    pb->data.assign(bpr0 * h + bpr1 * h1, 0);
  };
  switch (f) {
    case fourcc('4', '2', '0', 'f'): two(pad64(w), pad64(2 * cw), cw, ch); break;
    case fourcc('4', '2', '2', 'f'): two(pad64(w), pad64(2 * cw), cw, h); break;
    case fourcc('4', '4', '4', 'f'): two(pad64(w), pad64(2 * w), w, h); break;
    // The 'xf' formats store each sample in 16 bits, so their rows take twice the bytes of the
    // 8-bit ones before padding.
    case fourcc('x', 'f', '2', '0'): two(pad64(2 * w), pad64(4 * cw), cw, ch); break;
    case fourcc('x', 'f', '2', '2'): two(pad64(2 * w), pad64(4 * cw), cw, h); break;
    case fourcc('x', 'f', '4', '4'): two(pad64(2 * w), pad64(4 * w), w, h); break;
    default:
      // Any other format code gets one packed plane of four bytes a pixel. The planes list stays
      // empty, which is how the code below tells packed from planar.
      pb->bytesPerRow = pad64(w * 4);
      pb->data.assign(pb->bytesPerRow * h, 0);
      break;
  }
  pb->dataSize = pb->data.size();
  return pb;
}

namespace {
// BT.709 full-range coefficients in 16.16 fixed point.
constexpr int kYR = 13933, kYG = 46871, kYB = 4732;
// Each chroma row sums to 0, so grey pixels give exactly the neutral value, and the luma row sums
// to 65536, so white gives full scale. Changing one coefficient means adjusting its row to keep
// these sums.
constexpr int kUR = -7509, kUG = -25259, kUB = 32768;
constexpr int kVR = 32768, kVG = -29763, kVB = -3005;

// Clamping is needed at the top of the range: pure red gives V = (32768 * 255 + 128 * 65536 +
// 32768) >> 16 = 256, which would wrap to 0 in a byte.
inline int clampI(int64_t v, int hi) { return v < 0 ? 0 : (v > hi ? hi : int(v)); }
// 16.16 value in 0..255 scale to 8 bits or to 10 bits.
inline int to8(int64_t fix) { return clampI((fix + 32768) >> 16, 255); }
// Needs 64 bits: 255 in 16.16 times 1023 is about 1.7e10. White comes to 1023.
inline int to10(int64_t fix) { return clampI(((fix * 1023) / 255 + 32768) >> 16, 1023); }
}  // namespace

// Fills a buffer laid out by CVPixelBufferCreate from tightly packed BGRA. The buffer must have
// the same width and height as the source, as nothing here checks its size.
void ConvertBgraInto(const uint8_t* bgra, size_t w, size_t h, CVPixelBuffer& out) {
  const size_t stride = w * 4;
  if (out.planes.empty()) {
    // Copied row by row because the source has no padding between rows while the destination may
    // have.
    for (size_t y = 0; y < h; ++y) std::memcpy(out.data.data() + y * out.bytesPerRow, bgra + y * stride, stride);
    return;
  }
  const uint32_t f = out.pixelFormat;
  const bool ten = f == fourcc('x', 'f', '2', '0') || f == fourcc('x', 'f', '2', '2') || f == fourcc('x', 'f', '4', '4');
  // sx and sy are how many source pixels share one chroma sample across and down: 1x1 for 4:4:4,
  // 2x1 for 4:2:2 and 2x2 for 4:2:0.
  const size_t sx = (f == fourcc('4', '4', '4', 'f') || f == fourcc('x', 'f', '4', '4')) ? 1 : 2;
  const size_t sy = (f == fourcc('4', '2', '0', 'f') || f == fourcc('x', 'f', '2', '0')) ? 2 : 1;
  const auto& p0 = out.planes[0];
  const auto& p1 = out.planes[1];
  uint8_t* base = out.data.data();
  for (size_t y = 0; y < h; ++y) {
    const uint8_t* s = bgra + y * stride;
    uint8_t* row = base + p0.offset + y * p0.bytesPerRow;
    for (size_t x = 0; x < w; ++x, s += 4) {
      int64_t fix = int64_t(kYR) * s[2] + int64_t(kYG) * s[1] + int64_t(kYB) * s[0];
      if (ten) {
        // The ten bits sit at the top of a 16-bit little-endian word: 1023 becomes 0xFFC0, stored
        // as C0 FF.
        uint16_t v = uint16_t(to10(fix) << 6);
        row[2 * x] = uint8_t(v & 0xff);
        row[2 * x + 1] = uint8_t(v >> 8);
      } else {
        row[x] = uint8_t(to8(fix));
      }
    }
  }
  for (size_t cy = 0; cy < p1.height; ++cy) {
    uint8_t* row = base + p1.offset + cy * p1.bytesPerRow;
    for (size_t cx = 0; cx < p1.width; ++cx) {
      // Chroma is the mean of the source pixels that lie inside the picture. In a 3x3 picture at
      // 4:2:0 the last chroma sample covers a single pixel, so n is 1 there and 4 for the first.
      int64_t r = 0, g = 0, b = 0, n = 0;
      for (size_t dy = 0; dy < sy; ++dy) {
        size_t y = cy * sy + dy;
        if (y >= h) break;
        for (size_t dx = 0; dx < sx; ++dx) {
          size_t x = cx * sx + dx;
          if (x >= w) break;
          const uint8_t* s = bgra + y * stride + x * 4;
          b += s[0];
          g += s[1];
          r += s[2];
          ++n;
        }
      }
      // Avoids a division by zero if the chroma plane reaches past the source. Planes sized for
      // this picture have at least one pixel per sample.
      if (n == 0) n = 1;
      // The sums are signed, so the division comes first and the 128 offset, in 16.16, moves the
      // result into the unsigned range.
      int64_t u = (kUR * r + kUG * g + kUB * b) / n + (int64_t(128) << 16);
      int64_t v = (kVR * r + kVG * g + kVB * b) / n + (int64_t(128) << 16);
      if (ten) {
        uint16_t uu = uint16_t(to10(u) << 6), vv = uint16_t(to10(v) << 6);
        row[4 * cx] = uint8_t(uu & 0xff);
        row[4 * cx + 1] = uint8_t(uu >> 8);
        row[4 * cx + 2] = uint8_t(vv & 0xff);
        row[4 * cx + 3] = uint8_t(vv >> 8);
      } else {
        row[2 * cx] = uint8_t(to8(u));
        row[2 * cx + 1] = uint8_t(to8(v));
      }
    }
  }
}

// The accessors from here on accept a null buffer and answer false, 0 or nullptr. Those that take
// a plane do the same for an index out of range, and so for packed buffers, which have no planes.
bool CVPixelBufferIsPlanar(const CVPixelBufferRef& pb) { return pb && !pb->planes.empty(); }
size_t CVPixelBufferGetPlaneCount(const CVPixelBufferRef& pb) { return pb ? pb->planes.size() : 0; }
size_t CVPixelBufferGetWidth(const CVPixelBufferRef& pb) { return pb ? pb->width : 0; }
size_t CVPixelBufferGetHeight(const CVPixelBufferRef& pb) { return pb ? pb->height : 0; }
uint32_t CVPixelBufferGetPixelFormatType(const CVPixelBufferRef& pb) { return pb ? pb->pixelFormat : 0; }
size_t CVPixelBufferGetDataSize(const CVPixelBufferRef& pb) { return pb ? pb->dataSize : 0; }
size_t CVPixelBufferGetBytesPerRow(const CVPixelBufferRef& pb) {
  if (!pb) return 0;
  // For a planar buffer this is the luma row length; the chroma one can differ, so ask per plane.
  return pb->planes.empty() ? pb->bytesPerRow : pb->planes[0].bytesPerRow;
}
// For planar buffers this is also the start of plane 0, whose offset is 0.
const uint8_t* CVPixelBufferGetBaseAddress(const CVPixelBufferRef& pb) { return pb ? pb->data.data() : nullptr; }
size_t CVPixelBufferGetBytesPerRowOfPlane(const CVPixelBufferRef& pb, size_t plane) {
  return (pb && plane < pb->planes.size()) ? pb->planes[plane].bytesPerRow : 0;
}
size_t CVPixelBufferGetHeightOfPlane(const CVPixelBufferRef& pb, size_t plane) {
  return (pb && plane < pb->planes.size()) ? pb->planes[plane].height : 0;
}
const uint8_t* CVPixelBufferGetBaseAddressOfPlane(const CVPixelBufferRef& pb, size_t plane) {
  return (pb && plane < pb->planes.size()) ? pb->data.data() + pb->planes[plane].offset : nullptr;
}
// The pixels are ordinary memory, so locking only counts; tests can compare the lock and unlock
// counts to find an unbalanced pair.
int CVPixelBufferLockBaseAddress(const CVPixelBufferRef&, uint32_t) {
  countersRef().pixelLocks++;
  return 0;
}
int CVPixelBufferUnlockBaseAddress(const CVPixelBufferRef&, uint32_t) {
  countersRef().pixelUnlocks++;
  return 0;
}

size_t CMBlockBufferGetDataLength(const CMBlockBufferRef& bb) { return bb ? bb->data.size() : 0; }
int CMBlockBufferGetDataPointer(const CMBlockBufferRef& bb, size_t offset, size_t* lengthAtOffset,
                                size_t* totalLength, char** dataPointer) {
  // An offset equal to the size is accepted and yields a length of 0 at that offset; only one past
  // the end fails.
  if (!bb || offset > bb->data.size()) return -1;
  // A set contiguousLength makes the data look split although it is one block. With 100 bytes and
  // a contiguous length of 40, offset 10 reports 30 bytes and offset 50 reports 0, with a total of
  // 100 both times.
  size_t contiguous = bb->contiguousLength ? std::min(*bb->contiguousLength, bb->data.size()) : bb->data.size();
  if (lengthAtOffset) *lengthAtOffset = offset < contiguous ? contiguous - offset : 0;
  if (totalLength) *totalLength = bb->data.size();
  if (dataPointer) *dataPointer = reinterpret_cast<char*>(bb->data.data() + offset);
  return 0;
}

const char* const SCStreamFrameInfoContentRect = "SCStreamFrameInfoContentRect";
const char* const SCStreamFrameInfoContentScale = "SCStreamFrameInfoContentScale";
const char* const SCStreamFrameInfoScreenRect = "SCStreamFrameInfoScreenRect";

// Requires all four keys and writes to rect only when they are all there, so a failed call leaves
// the caller's value as it was.
bool CGRectMakeWithDictionaryRepresentation(const CFValue* value, CGRect* rect) {
  const auto* d = value ? std::get_if<CFRectDictionary>(value) : nullptr;
  if (!d) return false;
  auto get = [&](const char* k, double* out) {
    auto it = d->find(k);
    if (it == d->end()) return false;
    *out = it->second;
    return true;
  };
  CGRect r;
  if (!get("X", &r.x) || !get("Y", &r.y) || !get("Width", &r.width) || !get("Height", &r.height)) return false;
  if (rect) *rect = r;
  return true;
}

// Accepts only a value held as double; anything else fails and leaves out unchanged.
bool CFNumberGetFloat(const CFValue* value, float* out) {
  const auto* d = value ? std::get_if<double>(value) : nullptr;
  if (!d) return false;
  if (out) *out = float(*d);
  return true;
}

// The keys must stay the same as those CGRectMakeWithDictionaryRepresentation looks up, since
// frame attachments are written here and read there.
CFRectDictionary CGRectCreateDictionaryRepresentation(const CGRect& r) {
  return CFRectDictionary{{"X", r.x}, {"Y", r.y}, {"Width", r.width}, {"Height", r.height}};
}

// ---------------------------------------------------------------- screens
uint32_t CGMainDisplayID() {
  // The first screen of the desktop's list counts as the main one; 0 means there are no screens.
  auto s = desktop()->screens();
  return s.empty() ? 0 : s.front().displayId;
}

std::vector<ScreenInfo> NSScreenScreens() { return desktop()->screens(); }

// ---------------------------------------------------------------- test hooks
namespace testing {
// A null desktop undoes an earlier install.
void installDesktop(std::shared_ptr<Desktop> d) {
  if (d)
    oru::desktop::testing::install(std::move(d));
  else
    oru::desktop::testing::reset();
}
void setMacosVersion(int major, int minor, int patch) {
  oru::os::testing::setEmulatedMacosVersion(std::to_string(major) + "." + std::to_string(minor) + "." +
                                            std::to_string(patch));
}
// Adds to the queue and doesn't replace: two faults for one call hit its next two uses.
void failNext(Call call, Outcome outcome) {
  std::lock_guard<std::mutex> lk(gStateMutex);
  gFaults.emplace_back(call, std::move(outcome));
}
void clearFaults() {
  std::lock_guard<std::mutex> lk(gStateMutex);
  gFaults.clear();
}
// An empty function removes the mutator. A sample already on its way may still meet the earlier
// one, as deliver works on a copy.
void setSampleMutator(std::function<void(CMSampleBuffer&, SCStreamOutputType)> mutator) {
  std::lock_guard<std::mutex> lk(gStateMutex);
  gMutator = std::move(mutator);
}
Counters& counters() { return countersRef(); }
// Call it while no stream holds outputs: outputsAttached is zeroed too, and a later detach still
// subtracts one.
void resetCounters() {
  auto& c = countersRef();
  for (auto* a : {&c.startCapture, &c.stopCapture, &c.updateConfiguration, &c.updateContentFilter,
                  &c.addStreamOutput, &c.removeStreamOutput, &c.createStream, &c.createFilter, &c.contentRequests,
                  &c.pixelLocks, &c.pixelUnlocks, &c.samplesDelivered, &c.screenSamples, &c.audioSamples,
                  &c.unavailableApi, &c.outputsAttached[0], &c.outputsAttached[1]})
    a->store(0);
}
// Holds the target of the last start or running filter update that got as far as opening its
// content, whether or not the opening succeeded.
CaptureTarget lastCaptureTarget() {
  std::lock_guard<std::mutex> lk(gStateMutex);
  return gLastTarget;
}
}  // namespace testing

// ---------------------------------------------------------------- streams
struct SCStream::Core : std::enable_shared_from_this<SCStream::Core> {
  // Must not be held while joining the thread or calling an output: the thread needs it to finish,
  // and an output may call back into the stream.
  std::mutex m;
  std::condition_variable cv;
  SCContentFilterRef filter;
  SCStreamConfiguration config;
  std::vector<std::pair<SCStreamOutputRef, SCStreamOutputType>> outputs;
  bool stopRequested = false;
  // The grabber of a filter update, taken over by the sample-handler thread.
  std::unique_ptr<Grabber> nextGrabber;
  // Starts and filter updates one at a time: each opens the content of the filter it reads.
  std::mutex calls;
  // Sample-handler threads started and ended, stop completions due and delivered: a stop
  // completes once the thread it stopped has ended (a later start may already run the next
  // one), and a start never completes before an earlier stop.
  uint64_t runsStarted = 0, runsEnded = 0;
  uint64_t stopsDue = 0, stopsDone = 0;
  std::thread thread;
  // Passed to outputs as the calling stream. It is a plain pointer because an owning one would
  // form a cycle with core_ and keep the stream alive for good.
  SCStream* outer = nullptr;
  std::unique_ptr<Grabber> grabber;
  std::unique_ptr<AudioCapture> audio;
  CVPixelBufferRef pool;  // sample-handler thread only

  // Call with m held. It stays true while a stopped thread is still winding down, so callers also
  // check stopRequested to learn whether the capture is live.
  bool running() const { return runsStarted != runsEnded; }
  // Compares with >= because a later run may already be going: a stop of run 1 is satisfied once
  // runsEnded is 1, even if run 2 has started.
  void awaitRunEnded(uint64_t run) {
    std::unique_lock<std::mutex> lk(m);
    cv.wait(lk, [&] { return runsEnded >= run; });
  }
  void awaitStopsDone(uint64_t due) {
    std::unique_lock<std::mutex> lk(m);
    cv.wait(lk, [&] { return stopsDone >= due; });
  }
  void run();
  void deliver(const CMSampleBufferRef& s, SCStreamOutputType type);
  CMSampleBufferRef makeScreenSample(const SCStreamConfiguration& cfg, std::vector<uint8_t>& bgra, bool* gone);
};

namespace {
using Clock = std::chrono::steady_clock;

// Turns a value/timescale pair into a duration: 1/30 gives 33333333 ns. A zero or negative part
// falls back to the default, which also keeps the division away from zero.
Clock::duration intervalOf(const CMTime& t) {
  if (t.timescale <= 0 || t.value <= 0) return std::chrono::microseconds(16667);  // 60 fps
  return std::chrono::nanoseconds(int64_t(double(t.value) * 1e9 / double(t.timescale)));
}

// The matrix tag is the same in all three cases because ConvertBgraInto uses BT.709 coefficients
// whatever the colour space. An unknown name is tagged like sRGB.
ColourTags tagsFor(const std::string& colourSpace) {
  if (colourSpace == kCGColorSpaceDisplayP3_PQ)
    return ColourTags{std::string("ITU_R_709_2"), std::string("SMPTE_ST_2084_PQ"), std::string("P3_D65")};
  if (colourSpace == kCGColorSpaceDisplayP3_HLG)
    return ColourTags{std::string("ITU_R_709_2"), std::string("ITU_R_2100_HLG"), std::string("P3_D65")};
  return ColourTags{std::string("ITU_R_709_2"), std::string("ITU_R_709_2"), std::string("ITU_R_709_2")};
}
}  // namespace

// Runs on the sample-handler thread. The mutator sees each sample once, before the outputs and
// even if there are none.
void SCStream::Core::deliver(const CMSampleBufferRef& s, SCStreamOutputType type) {
  std::function<void(CMSampleBuffer&, SCStreamOutputType)> mut;
  {
    std::lock_guard<std::mutex> lk(gStateMutex);
    mut = gMutator;
  }
  if (mut) mut(*s, type);
  std::vector<SCStreamOutputRef> targets;
  {
    // The targets are copied so that outputs are called without the lock and may add, remove or
    // stop from inside the callback. An output removed meanwhile can therefore still get this one
    // sample.
    std::lock_guard<std::mutex> lk(m);
    if (stopRequested) return;
    for (auto& o : outputs)
      if (o.second == type) targets.push_back(o.first);
  }
  for (auto& t : targets) {
    countersRef().samplesDelivered++;
    (type == SCStreamOutputTypeScreen ? countersRef().screenSamples : countersRef().audioSamples)++;
    t->streamDidOutputSampleBuffer(outer, s, type);
  }
}

// Grabs one picture and packs it as a sample. Null means no frame this time; gone is set only when
// the grabber reports that its content no longer exists, which tells run to stop asking.
CMSampleBufferRef SCStream::Core::makeScreenSample(const SCStreamConfiguration& cfg, std::vector<uint8_t>& bgra,
                                                   bool* gone) {
  if (!grabber) return nullptr;
  // If either configured dimension isn't positive, both are taken from the content.
  int64_t w = cfg.width, h = cfg.height;
  if (w <= 0 || h <= 0) {
    // The framework's own size for filters without one: the content at its pixel size.
    std::lock_guard<std::mutex> lk(m);
    // Read under the lock because updateContentFilter may swap the filter. An 800x600 window at
    // scale 2 gives 1600x1200.
    if (filter && filter->window) {
      w = int64_t(filter->window->frame.width * filter->pointPixelScale);
      h = int64_t(filter->window->frame.height * filter->pointPixelScale);
    } else if (filter && filter->display) {
      w = int64_t(double(filter->display->width) * filter->pointPixelScale);
      h = int64_t(double(filter->display->height) * filter->pointPixelScale);
    }
  }
  // The limit holds the BGRA buffer to 16384 * 16384 * 4 bytes, which is 1 GiB, and also covers
  // the case where no size could be found.
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return nullptr;
  bgra.resize(size_t(w) * size_t(h) * 4);
  FrameInfo info;
  Grab g = grabber->grab(int(w), int(h), cfg.showsCursor, bgra, info);
  if (g == Grab::Gone) {
    *gone = true;
    return nullptr;
  }
  // Any other failure skips just this frame, and the next one tries again.
  if (g != Grab::Ok) return nullptr;
  auto s = std::make_shared<CMSampleBuffer>();
  // Like CoreVideo's pool: a buffer nobody holds any more is filled again.
  if (!pool || pool.use_count() != 1 || pool->width != size_t(w) || pool->height != size_t(h) ||
      pool->pixelFormat != cfg.pixelFormat)
    pool = CVPixelBufferCreate(size_t(w), size_t(h), cfg.pixelFormat);
  // The sample now shares the buffer, raising its use count, so the next frame gets a new one for
  // as long as an output keeps this sample.
  s->imageBuffer = pool;
  ConvertBgraInto(bgra.data(), size_t(w), size_t(h), *s->imageBuffer);
  // Tags supplied with the frame take precedence over those derived from the configured colour
  // space.
  s->extensions = info.tagOverride ? *info.tagOverride : tagsFor(cfg.colorSpaceName);
  CFDictionary a;
  a[SCStreamFrameInfoContentRect] = CGRectCreateDictionaryRepresentation(
      CGRect{info.contentRect.x, info.contentRect.y, info.contentRect.width, info.contentRect.height});
  a[SCStreamFrameInfoContentScale] = info.contentScale;
  a[SCStreamFrameInfoScreenRect] = CGRectCreateDictionaryRepresentation(
      CGRect{info.screenRect.x, info.screenRect.y, info.screenRect.width, info.screenRect.height});
  s->attachments = std::vector<CFDictionary>{a};
  return s;
}

// Body of the sample-handler thread: each turn picks up the current settings, delivers an audio
// chunk if audio is on, and delivers a picture when one is due. It leaves the loop only on
// stopRequested, then closes the capture and reports the run as ended.
void SCStream::Core::run() {
  std::vector<uint8_t> bgra;
  std::vector<float> planar;
  bool gone = false;
  auto nextScreen = Clock::now();
  for (;;) {
    SCStreamConfiguration cfg;
    std::unique_ptr<Grabber> next;
    {
      std::unique_lock<std::mutex> lk(m);
      // Without audio the loop sleeps until the next picture or a stop. With audio it must not
      // sleep here, since audio chunks are read between pictures.
      if (!config.capturesAudio || !audio) {
        cv.wait_until(lk, nextScreen, [&] { return stopRequested; });
      }
      if (stopRequested) break;
      // Copied on every turn, so updateConfiguration takes effect on a running capture without a
      // restart.
      cfg = config;
      next = std::move(nextGrabber);
    }
    // Replacing the grabber outside the lock means the old one is closed without holding up other
    // calls. New content also clears gone, so pictures resume.
    if (next) {
      grabber = std::move(next);
      gone = false;
    }
    // The audio capture is opened only by startCapture. Clearing capturesAudio later pauses the
    // reading, and setting it on a capture started without audio has no effect until the next
    // start.
    if (cfg.capturesAudio && audio) {
      const int frames = 1024;
      const int channels = int(cfg.channelCount > 0 ? cfg.channelCount : 2);
      if (audio->read(frames, planar) && !planar.empty()) {
        auto s = std::make_shared<CMSampleBuffer>();
        AudioStreamBasicDescription d;
        d.mSampleRate = double(cfg.sampleRate);
        d.mChannelsPerFrame = uint32_t(channels);
        // In a non-interleaved format these sizes describe a single channel, so a frame is one
        // 4-byte float whatever the channel count.
        d.mBytesPerFrame = 4;
        d.mBytesPerPacket = 4;
        d.mFramesPerPacket = 1;
        d.mBitsPerChannel = 32;
        d.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsNonInterleaved;
        s->asbd = d;
        s->blockBuffer = std::make_shared<CMBlockBuffer>();
        s->blockBuffer->data.resize(planar.size() * sizeof(float));
        std::memcpy(s->blockBuffer->data.data(), planar.data(), s->blockBuffer->data.size());
        deliver(s, SCStreamOutputTypeAudio);
      } else {
        // Nothing was read, so pause briefly instead of spinning; a stop ends the pause early.
        std::unique_lock<std::mutex> lk(m);
        cv.wait_for(lk, std::chrono::milliseconds(10), [&] { return stopRequested; });
      }
      // No picture is due yet, so go back for the next audio chunk.
      if (Clock::now() < nextScreen) continue;
    }
    // Stepping from the previous deadline and not from now keeps small delays from adding up. If
    // the thread fell behind, the deadline moves to now, so missed pictures are dropped: with a
    // picture due at 0 ms and reached at 50 ms, the next deadline would be about 17 ms and becomes
    // 50 ms.
    nextScreen += intervalOf(cfg.minimumFrameInterval);
    auto now = Clock::now();
    if (nextScreen < now) nextScreen = now;
    // The thread stays alive with its content gone: audio continues, and a filter update can bring
    // new content.
    if (gone) continue;
    auto s = makeScreenSample(cfg, bgra, &gone);
    if (s) deliver(s, SCStreamOutputTypeScreen);
  }
  // The capture's desktop connections close with the capture, here: completions and
  // other holders of the core may outlive the stream, even until the process exits.
  std::unique_ptr<Grabber> untaken;
  {
    // No filter update can leave another grabber after this, as stopRequested is set and only a
    // start that has joined this thread clears it.
    std::lock_guard<std::mutex> lk(m);
    untaken = std::move(nextGrabber);
  }
  untaken.reset();
  grabber.reset();
  audio.reset();
  std::lock_guard<std::mutex> lk(m);
  // Comes after the closing above, so a stop's completion also means that the desktop connections
  // of that run are closed.
  runsEnded++;
  cv.notify_all();
}

SCStream::SCStream(std::shared_ptr<Core> core) : core_(std::move(core)) { core_->outer = this; }

// Copies the configuration, so later changes to the caller's object count only through
// updateConfiguration. Nothing is opened until startCapture, and a queued fault is used up even
// when an argument is null.
std::shared_ptr<SCStream> SCStream::create(SCContentFilterRef filter, SCStreamConfigurationRef configuration,
                                           SCStreamOutputRef) {
  countersRef().createStream++;
  if (takeFault(testing::Call::CreateStream) || !filter || !configuration) return nullptr;
  auto core = std::make_shared<Core>();
  core->filter = std::move(filter);
  core->config = *configuration;
  return std::shared_ptr<SCStream>(new SCStream(core));
}

// Stops the capture and waits for the thread, so with the usual destruction from another thread no
// output is called afterwards. The lock is dropped before the join because the thread needs it to
// end.
SCStream::~SCStream() {
  std::thread t;
  std::vector<std::pair<SCStreamOutputRef, SCStreamOutputType>> outs;
  {
    std::lock_guard<std::mutex> lk(core_->m);
    core_->stopRequested = true;
    core_->cv.notify_all();
    t = std::move(core_->thread);
    outs.swap(core_->outputs);
  }
  if (t.joinable()) {
    // The last reference can go away inside an output's callback, on the sample-handler thread
    // itself. A thread can't join itself, so it is detached, and its own reference keeps the core
    // alive until it ends.
    if (t.get_id() == std::this_thread::get_id())
      t.detach();
    else
      t.join();
  }
  // Balances the counts for outputs that were never removed.
  for (auto& o : outs) countersRef().outputsAttached[o.second]--;
  core_->outer = nullptr;
}

// Adding the same output and type again succeeds without a second entry, so it still gets each
// sample once. One output may be attached for both types. A null output fails without filling in
// the error.
bool SCStream::addStreamOutput(SCStreamOutputRef output, SCStreamOutputType type, void*, NSErrorRef* error) {
  countersRef().addStreamOutput++;
  if (auto f = takeFault(testing::Call::AddStreamOutput, type)) {
    if (error) *error = makeError(f->error);
    return false;
  }
  if (!output) return false;
  std::lock_guard<std::mutex> lk(core_->m);
  for (auto& o : core_->outputs)
    if (o.first == output && o.second == type) return true;
  core_->outputs.emplace_back(std::move(output), type);
  countersRef().outputsAttached[type]++;
  return true;
}

// Matches output and type together, so removing an output's audio leaves its screen entry.
// Removing a pair that isn't attached fails with an error.
bool SCStream::removeStreamOutput(SCStreamOutputRef output, SCStreamOutputType type, NSErrorRef* error) {
  countersRef().removeStreamOutput++;
  countUnavailable(15, 0);
  std::lock_guard<std::mutex> lk(core_->m);
  for (auto it = core_->outputs.begin(); it != core_->outputs.end(); ++it) {
    if (it->first == output && it->second == type) {
      core_->outputs.erase(it);
      countersRef().outputsAttached[type]--;
      return true;
    }
  }
  if (error) *error = makeError(NSError{std::string("The stream output was not found"), std::nullopt, std::nullopt});
  return false;
}

namespace {
// A start or filter update the desktop layer cannot serve fails with the layer's texts (a
// clear one when it gives no description).
testing::Outcome captureError(const ErrorInfo& e, const char* otherwise) {
  testing::Outcome o;
  o.kind = testing::Outcome::Error;
  // Only the description has a fallback; the recovery suggestion and failure reason pass through
  // as they came.
  o.error = NSError{(e.description && !e.description->empty()) ? *e.description : std::string(otherwise),
                    e.recoverySuggestion, e.failureReason};
  return o;
}

// Opens the content of a start or filter update (the target tests read back is the one
// asked for); the error when the desktop layer cannot serve it.
std::optional<testing::Outcome> openContent(const CaptureTarget& target, std::unique_ptr<Grabber>& grabber) {
  {
    std::lock_guard<std::mutex> lk(gStateMutex);
    gLastTarget = target;
  }
  ErrorInfo err;
  grabber = desktop()->openGrabber(target, &err);
  // An empty result means success, with the grabber handed to the caller.
  if (grabber) return std::nullopt;
  return captureError(err, "The content of the stream cannot be captured");
}
}  // namespace

// Opens the content on the calling thread and starts a new run; only the answer is asynchronous.
// Starting a stream that is already capturing succeeds and changes nothing. It may block while a
// stopped run winds down.
void SCStream::startCapture(CompletionHandler handler) {
  countersRef().startCapture++;
  auto fault = takeFault(testing::Call::StartCapture);
  // An injected error leaves the stream untouched. The other kinds let the start go ahead and
  // affect only its completion.
  if (fault && fault->kind == testing::Outcome::Error) {
    complete(std::move(handler), fault);
    return;
  }
  auto core = core_;
  std::lock_guard<std::mutex> serial(core->calls);
  uint64_t stops = 0;
  // Moves the handler away, so each path may answer just once. The wait copies stops at the moment
  // of answering, after it has been read under the lock.
  auto answer = [&](const std::optional<testing::Outcome>& outcome) {
    complete(std::move(handler), outcome, [core, stops] { core->awaitStopsDone(stops); });
  };
  std::thread old;
  {
    std::lock_guard<std::mutex> lk(core->m);
    // Stops requested before this point must complete first. With one stop due, this start's
    // completion waits until stopsDone reaches 1.
    stops = core->stopsDue;
    if (core->running() && !core->stopRequested) {
      answer(fault);
      return;
    }
    // A thread still finishing a stop ends first; the capture then starts anew.
    old = std::move(core->thread);
  }
  // Joined without m, which the old thread needs to finish. The calls mutex keeps a second start
  // from slipping in between.
  if (old.joinable()) old.join();
  SCStreamConfiguration cfg;
  SCContentFilterRef filter;
  {
    std::lock_guard<std::mutex> lk(core->m);
    cfg = core->config;
    filter = core->filter;
  }
  CaptureTarget target = filter ? filter->captureTarget() : CaptureTarget{};
  std::unique_ptr<Grabber> grabber;
  if (auto failed = openContent(target, grabber)) {
    answer(failed);
    return;
  }
  std::unique_ptr<AudioCapture> audio;
  // If audio can't be opened the whole start fails, and the grabber opened above is released with
  // the local variable.
  if (cfg.capturesAudio) {
    ErrorInfo aerr;
    audio = desktop()->openAudio(target, int(cfg.sampleRate), int(cfg.channelCount), &aerr);
    if (!audio) {
      answer(captureError(aerr, "The audio of the stream cannot be captured"));
      return;
    }
  }
  {
    // Hands everything over in one step, so a stop or update sees either the old state or a
    // complete new run. runsStarted rises before the thread exists, so runsEnded can't overtake
    // it.
    std::lock_guard<std::mutex> lk(core->m);
    core->grabber = std::move(grabber);
    core->audio = std::move(audio);
    core->stopRequested = false;
    core->runsStarted++;
    core->thread = std::thread([core] { core->run(); });
  }
  answer(fault);
}

// Only asks the thread to end and returns, so an output may call it from its callback. The join is
// left to the next start or the destructor.
void SCStream::stopCapture(CompletionHandler handler) {
  countersRef().stopCapture++;
  auto fault = takeFault(testing::Call::StopCapture);
  auto core = core_;
  if (fault && fault->kind == testing::Outcome::Error) {
    // With an injected error the capture keeps running.
    complete(std::move(handler), fault);
    return;
  }
  // A stop whose completion never comes must not be counted as due, or a later start would wait
  // for it forever.
  const bool answers = !(fault && fault->kind == testing::Outcome::NoCompletion);
  uint64_t run;
  {
    std::lock_guard<std::mutex> lk(core->m);
    core->stopRequested = true;
    core->cv.notify_all();
    // Remembers which run is being stopped. If run 2 begins before the completion, it waits only
    // for run 1. Without any start this is 0 and the wait ends at once.
    run = core->runsStarted;
    if (answers) core->stopsDue++;
  }
  // The completion comes only once the sample-handler thread has stopped delivering.
  complete(
      [core, h = std::move(handler)](NSErrorRef e) {
        // The stop counts as done only after its handler has returned, which is what places it
        // before the completion of a later start. The handler runs without the lock and may call
        // the stream again.
        if (h) h(std::move(e));
        std::lock_guard<std::mutex> lk(core->m);
        core->stopsDone++;
        core->cv.notify_all();
      },
      fault, [core, run] { core->awaitRunEnded(run); });
}

// A null configuration changes nothing but still completes. The new values apply at once for the
// next start and from the next turn of a running thread; a delay fault holds back only the
// completion.
void SCStream::updateConfiguration(SCStreamConfigurationRef configuration, CompletionHandler handler) {
  countersRef().updateConfiguration++;
  auto fault = takeFault(testing::Call::UpdateConfiguration);
  if (configuration && !(fault && fault->kind == testing::Outcome::Error)) {
    std::lock_guard<std::mutex> lk(core_->m);
    core_->config = *configuration;
  }
  complete(std::move(handler), fault);
}

// Null filters and injected errors leave the current filter in place; a null one without a fault
// completes without an error.
void SCStream::updateContentFilter(SCContentFilterRef filter, CompletionHandler handler) {
  countersRef().updateContentFilter++;
  auto fault = takeFault(testing::Call::UpdateContentFilter);
  if (!filter || (fault && fault->kind == testing::Outcome::Error)) {
    complete(std::move(handler), fault);
    return;
  }
  auto core = core_;
  // Keeps a start from opening the old filter while this call replaces it.
  std::lock_guard<std::mutex> serial(core->calls);
  bool capturing;
  {
    std::lock_guard<std::mutex> lk(core->m);
    capturing = core->running() && !core->stopRequested;
  }
  // A running capture moves to the new content only once it is open; content that cannot
  // be captured fails the update and the capture goes on with what it had. A stream not
  // capturing just keeps the filter: its start opens the content.
  std::unique_ptr<Grabber> grabber;
  if (capturing) {
    // Opened without holding m, so the running capture goes on delivering meanwhile.
    if (auto failed = openContent(filter->captureTarget(), grabber)) {
      complete(std::move(handler), failed);
      return;
    }
  }
  {
    std::lock_guard<std::mutex> lk(core->m);
    // The swap below leaves any grabber the thread hasn't taken yet in the local variable, so with
    // two quick updates only the later content is used.
    core->filter = std::move(filter);
    // A stop since then leaves the grabber unused: the next start opens the filter itself.
    if (core->running() && !core->stopRequested) std::swap(core->nextGrabber, grabber);
  }
  grabber.reset();  // unused, or an earlier update's the thread never took
  // Reports that the update was accepted; the thread may still deliver a picture of the former
  // content before it takes the new grabber.
  complete(std::move(handler), fault);
}

}  // namespace sckshim
