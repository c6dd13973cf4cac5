// The capture glue over the framework stand-in and a scripted desktop, without
// pipelines: target choice, copies, colour tags, resize, audio, versions, lifecycle.
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include "InstrumentedBuild.h"
#include "OruScreenCaptureKitInternal.h"
#include "WaitFor.h"
#include "oru/desktop/testing/backend_fake.h"
#include "oru/os/oru_os.h"

using namespace sckshim;
using oru::desktop::fake::ContentFault;
using oru::desktop::fake::FakeBackend;
using oru::desktop::fake::FakeWindow;
namespace shim = sckshim::testing;

namespace {

// The "f" formats hold 8-bit samples. The "xf" formats hold 10-bit samples in the upper bits of
// 16-bit words, which is why the copy checks below shift by 6.
constexpr uint32_t kBGRA = fourcc('B', 'G', 'R', 'A');
constexpr uint32_t k420f = fourcc('4', '2', '0', 'f');
constexpr uint32_t k422f = fourcc('4', '2', '2', 'f');
constexpr uint32_t k444f = fourcc('4', '4', '4', 'f');
constexpr uint32_t kxf20 = fourcc('x', 'f', '2', '0');
constexpr uint32_t kxf22 = fourcc('x', 'f', '2', '2');
constexpr uint32_t kxf44 = fourcc('x', 'f', '4', '4');

// The glue gets this object as a raw pointer, so it has to outlive the capture or delegate that
// calls it. The count is atomic because a started capture calls back from another thread while the
// test reads it.
struct Callbacks {
  std::atomic<int> count{0};
  static void cb(void* p) { static_cast<Callbacks*>(p)->count++; }
};

class Glue : public ::testing::Test {
 protected:
  // Desktop, version, faults, counters and wait time are global to the shim, so each test begins
  // by setting them all. Tests that expect exact counter values rely on the reset here.
  void SetUp() override {
    desk = std::make_shared<FakeBackend>();
    shim::installDesktop(desk);
    shim::setMacosVersion(15, 0, 0);
    shim::clearFaults();
    shim::setSampleMutator(nullptr);
    shim::resetCounters();
    OruSCKSetWaitTimeoutNsForTesting(0);
  }
  // This runs even when an ASSERT ends a test early, so a changed version, a queued fault or a
  // shortened wait cannot leak into the next test.
  void TearDown() override {
    shim::setSampleMutator(nullptr);
    shim::clearFaults();
    shim::installDesktop(nullptr);
    shim::setMacosVersion(15, 0, 0);
    OruSCKSetWaitTimeoutNsForTesting(0);
  }
  // The shim holds the same object through installDesktop. The test keeps its own reference so
  // that it can change windows and read counters while a capture runs.
  std::shared_ptr<FakeBackend> desk;
};

// The order is kept and nothing is merged, so comparing the result also catches an application
// listed twice.
std::vector<std::string> appNames(const SCContentFilterRef& f) {
  std::vector<std::string> v;
  for (const auto& a : f->applications) v.push_back(a->applicationName);
  return v;
}

// ------------------------------------------------------------------ filters
TEST_F(Glue, FilterPerTargetKind) {
  auto appWindow = [&](uint32_t id, const std::string& app, int32_t pid) {
    FakeWindow w;
    w.window.id = id;
    w.window.title = "Window of " + std::to_string(pid);
    w.window.ownerPid = pid;
    w.window.frame = Rect{0, 0, 100, 100};
    w.window.displayId = 1;
    w.appName = app;
    desk->addWindow(w, false);
  };
  // Both extra applications are decoys for a loose name match: one name begins with "viewer" and
  // the other, a thousand letters long, ends with it. The rows for "viewer" still expect the
  // single application "Viewer". The windows are titled "Window of ...", so the title search for
  // "prev" cannot pick them either.
  appWindow(50, "Viewer Technology Preview", 5151);
  appWindow(51, std::string(1000, 'v') + "iewer", 6161);
  struct Row {
    int kind;
    const char* text;
    SCContentFilter::Mode mode;
    std::vector<std::string> apps;
    // Zero means that no window is expected, and the window checks are skipped for that row.
    uint32_t window;
  };
  using M = SCContentFilter::Mode;
  const Row rows[] = {
      {0, "viewer", M::DisplayExcludingApplications, {"Viewer"}, 0},
      {0, "NoSuchApp", M::DisplayExcludingApplications, {}, 0},
      {1, "VIEWER", M::DisplayIncludingApplications, {"Viewer"}, 0},
      {1, "NoSuchApp", M::DisplayIncludingApplications, {}, 0},
      {2, "4343", M::DisplayIncludingApplications, {"Notes"}, 0},
      {3, "prev", M::DesktopIndependentWindow, {}, 42},
      {4, "43", M::DesktopIndependentWindow, {}, 43},
      {5, "1", M::DisplayExcludingWindows, {}, 0},
      {6, "notes", M::DisplayIncludingApplications, {"Notes"}, 0},
      {7, "42", M::DisplayIncludingApplications, {"Viewer"}, 0},
      {7, "999", M::DisplayIncludingApplications, {}, 0},
      {99, "whatever", M::DisplayExcludingApplications, {}, 0},
  };
  // An application name that matches nothing still gives a filter, with an empty list, unlike the
  // window and display kinds in NoFilterCases. Kind 7 starts from a window id and ends at an
  // application: 42 gives "Viewer", and the unknown 999 gives an empty list. The unknown kind 99
  // falls back to excluding no application.
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.kind) + " " + r.text);
    screen_capture* sc = OruSCKInitializeScreenCaptureKit();
    // ASSERT rather than EXPECT, because the lines below dereference the filter and its window.
    ASSERT_TRUE(OruSCKSetupFilterConfig(sc, r.kind, r.text));
    ASSERT_TRUE(sc->filter);
    EXPECT_EQ(sc->filter->mode, r.mode);
    EXPECT_EQ(appNames(sc->filter), r.apps);
    if (r.window) {
      ASSERT_TRUE(sc->filter->window);
      EXPECT_EQ(sc->filter->window->windowID, r.window);
      // This compares the references, so the context and its filter must share one window object,
      // not two with equal ids.
      EXPECT_EQ(sc->window, sc->filter->window);
    }
    // A display is set for window targets too, not just for the display kinds.
    EXPECT_EQ(sc->display->displayID, 1u);
    EXPECT_EQ(sc->target_kind, r.kind);
    EXPECT_EQ(*sc->target, r.text);
    OruSCKDestroyCapture(sc);
  }
}

TEST_F(Glue, WindowByTitleKeepsTheFirstOfEqualTitlesAndTheShortest) {
  // The search ignores case and accepts a part of the title, so "preview" now matches both windows
  // equally well and 42, the earlier one, wins.
  desk->updateWindow(43, [](FakeWindow& w) { w.window.title = "Preview"; });  // two windows named "Preview"
  screen_capture* sc = OruSCKInitializeScreenCaptureKit();
  ASSERT_TRUE(OruSCKSetupFilterConfig(sc, 3, "preview"));
  EXPECT_EQ(sc->window->windowID, 42u);
  // The title of 42 still contains the text but is now longer than that of 43, so the later window
  // wins by its shorter title. The second setup on the same context replaces the first choice.
  desk->updateWindow(42, [](FakeWindow& w) { w.window.title = "Preview of something"; });
  ASSERT_TRUE(OruSCKSetupFilterConfig(sc, 3, "preview"));
  EXPECT_EQ(sc->window->windowID, 43u);
  OruSCKDestroyCapture(sc);
}

TEST_F(Glue, NoFilterCases) {
  struct Row {
    int kind;
    const char* text;
  };
  // Unknown display, unknown window title, unknown id, ids beyond 32 bits never wrap.
  const Row rows[] = {{5, "77"}, {3, "NoSuchWindow"}, {4, "999"}, {4, "4294967338"}, {4, "-1"}};
  // 4294967338 is 2^32 + 42, so cutting it to 32 bits would select the existing window 42. A
  // wrapped -1 would become the largest 32-bit id.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    screen_capture* sc = OruSCKInitializeScreenCaptureKit();
    EXPECT_FALSE(OruSCKSetupFilterConfig(sc, r.kind, r.text));
    EXPECT_FALSE(sc->filter);
    OruSCKDestroyCapture(sc);
  }
}

TEST_F(Glue, ContentErrorAndTimeOutChangeNothing) {
  screen_capture* sc = OruSCKInitializeScreenCaptureKit();
  ASSERT_TRUE(OruSCKSetupFilterConfig(sc, 4, "42"));
  // The setup with window 42 gives a known good state. Keeping the reference lets the end of the
  // loop check that the very same filter object is still in place, not an equal one built again.
  auto filter = sc->filter;
  for (bool hangs : {false, true}) {
    SCOPED_TRACE(hangs ? "no completion" : "error");
    // As for a start: only the request that never completes waits the short time.
    OruSCKSetWaitTimeoutNsForTesting((hangs ? 200 : 5000) * guint64{1000 * 1000});
    // The fault is queued for the next content request. It has to come after the successful setup
    // above, which would otherwise use it up.
    desk->pushContentFault(hangs ? ContentFault::noCompletion()
                                 : ContentFault::fail(ErrorInfo{std::string("Denied"), std::nullopt, std::nullopt}));
    ::testing::internal::CaptureStdout();
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(OruSCKSetupFilterConfig(sc, 3, "Notes"));
    auto took = std::chrono::steady_clock::now() - t0;
    std::string out = ::testing::internal::GetCapturedStdout();
    if (hangs) {
      EXPECT_LT(took, std::chrono::seconds(5));
    } else {
      // The three parts of an error are joined with " - ", and a part without a value prints as
      // "(null)". Here only the description is set.
      EXPECT_NE(out.find("Couldn't retrieve shareable content: Denied - (null) - (null)\n"), std::string::npos) << out;
    }
    EXPECT_EQ(sc->filter, filter);
    // The failed request asked for kind 3, so a 4 shows that the target is not overwritten before
    // the content has arrived.
    EXPECT_EQ(sc->target_kind, 4);
  }
  OruSCKDestroyCapture(sc);
}

// ------------------------------------------------------------------ copies
GstVideoFormat gstFormatOf(uint32_t f) {
  // The 8-bit formats keep their interleaved chroma plane and map to the NV layouts. The 10-bit
  // ones map to three-plane layouts with samples in the low bits, so for them the glue has to
  // split the chroma and shift. Any other value counts as BGRA.
  switch (f) {
    case k420f: return GST_VIDEO_FORMAT_NV12;
    case k422f: return GST_VIDEO_FORMAT_NV16;
    case k444f: return GST_VIDEO_FORMAT_NV24;
    case kxf20: return GST_VIDEO_FORMAT_I420_10LE;
    case kxf22: return GST_VIDEO_FORMAT_I422_10LE;
    case kxf44: return GST_VIDEO_FORMAT_Y444_10LE;
    default: return GST_VIDEO_FORMAT_BGRA;
  }
}

// The bytes vary along and across rows, so a wrong stride, offset or plane shows up as a
// difference: byte 1 is 7, and byte 13 is 91 + 1 = 92. The picture is made in BGRA and then
// converted to the wanted format. The sample gets no attachments.
CMSampleBufferRef patternSample(size_t w, size_t h, uint32_t f) {
  std::vector<uint8_t> bgra(w * h * 4);
  for (size_t i = 0; i < bgra.size(); ++i) bgra[i] = uint8_t((i * 7 + i / 13) & 0xff);
  // Every fourth byte is alpha and is made opaque.
  for (size_t i = 3; i < bgra.size(); i += 4) bgra[i] = 0xff;
  auto s = std::make_shared<CMSampleBuffer>();
  s->imageBuffer = CVPixelBufferCreate(w, h, f);
  ConvertBgraInto(bgra.data(), w, h, *s->imageBuffer);
  return s;
}

// Reads a little-endian sample byte by byte, so the address need not be aligned: the bytes C0 FF
// give 0xFFC0.
uint16_t rd16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
// The first of `n` columns where `same` fails (n when none does): every pixel is compared,
// with one assertion a row, which keeps large frames quick under the sanitizers.
template <typename Same>
size_t firstDifference(size_t n, Same&& same) {
  // The bound is tested before `same` runs, so `same` never sees column n. When a row differs, the
  // failed assertion prints the column returned here.
  size_t x = 0;
  while (x < n && same(x)) ++x;
  return x;
}

TEST_F(Glue, CopiesMatchGStreamerLayouts) {
  const uint32_t formats[] = {kBGRA, k420f, k422f, k444f, kxf20, kxf22, kxf44};
  // 1922 and 6 are not multiples of 4, so GStreamer pads the rows: a 6-pixel NV12 luma row takes 8
  // bytes. A copy that packed rows tightly would pass at 1920 and fail at these sizes.
  const std::pair<size_t, size_t> sizes[] = {{1920, 1080}, {1922, 1082}, {6, 4}};
  // One delegate serves all formats and sizes, so its output also has to follow each change from a
  // large frame to a small one and back.
  auto d = ScreenCaptureDelegate::initForVideo();
  for (uint32_t f : formats) {
    for (auto [w, h] : sizes) {
      SCOPED_TRACE(std::to_string(f) + " " + std::to_string(w) + "x" + std::to_string(h));
      auto s = patternSample(w, h, f);
      ASSERT_TRUE(d->ProcessNewVideoUpdateBuffer(s));
      cVideoSegment* seg = d->getCurrentVideoSegmentReference();
      GstVideoInfo info;
      // GStreamer works out the expected layout by itself from format and size. The glue's segment
      // is then checked against that total size and, through the mapped frame, against those plane
      // offsets and strides.
      ASSERT_TRUE(gst_video_info_set_format(&info, gstFormatOf(f), guint(w), guint(h)));
      ASSERT_EQ(seg->size, info.size);
      EXPECT_EQ(seg->width, w);
      EXPECT_EQ(seg->pixel_format, f);
      // The buffer wraps the delegate's memory without copying. With no destroy function given,
      // the unref at the end of the loop leaves that memory alone, and the mapping must end before
      // the next update writes to it.
      GstBuffer* buf = gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY, seg->data, seg->size, 0, seg->size,
                                                   nullptr, nullptr);
      GstVideoFrame frame;
      ASSERT_TRUE(gst_video_frame_map(&frame, &info, buf, GST_MAP_READ));
      const auto& pb = *s->imageBuffer;
      const bool ten = GstComponentDepth(f) == 10;
      if (f == kBGRA) {
        // Source and output strides may differ, so rows are compared one at a time and just over
        // their w * 4 bytes of pixels, leaving out any padding.
        for (size_t y = 0; y < h; ++y)
          ASSERT_EQ(0, std::memcmp(static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)) +
                                       y * size_t(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0)),
                                   pb.data.data() + y * pb.bytesPerRow, w * 4));
      } else {
        for (size_t y = 0; y < h; ++y) {
          const uint8_t* out = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)) +
                               y * size_t(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0));
          const uint8_t* in = pb.data.data() + pb.planes[0].offset + y * pb.planes[0].bytesPerRow;
          // The shift binds tighter than the comparison, so the source sample is moved down by 6
          // bits first and then compared with the output.
          ASSERT_EQ(firstDifference(w, [&](size_t x) {
                      return ten ? rd16(out + 2 * x) == rd16(in + 2 * x) >> 6 : out[x] == in[x];
                    }),
                    w)
              << "luma row " << y;
        }
        // Height and width come from the source's chroma plane, so the same loop serves 4:2:0,
        // 4:2:2 and 4:4:4. Its width counts Cb/Cr pairs, not bytes.
        const auto& p1 = pb.planes[1];
        for (size_t y = 0; y < p1.height; ++y) {
          const uint8_t* in = pb.data.data() + p1.offset + y * p1.bytesPerRow;
          const auto plane = [&](int i) {
            return static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, i)) +
                   y * size_t(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, i));
          };
          const uint8_t* u = plane(1);
          // The 8-bit layouts have just two planes, so a third is asked for in the 10-bit case
          // alone.
          const uint8_t* v = ten ? plane(2) : nullptr;
          // A 10-bit source pair takes four bytes and is split over two planes. Pair 3 has Cb at
          // byte 12 and Cr at byte 14, and both land at byte 6 of their own plane. An 8-bit pair
          // keeps its two bytes side by side.
          ASSERT_EQ(firstDifference(p1.width, [&](size_t k) {
                      return ten ? rd16(u + 2 * k) == rd16(in + 4 * k) >> 6 && rd16(v + 2 * k) == rd16(in + 4 * k + 2) >> 6
                                 : u[2 * k] == in[2 * k] && u[2 * k + 1] == in[2 * k + 1];
                    }),
                    p1.width)
              << "chroma row " << y;
        }
      }
      gst_video_frame_unmap(&frame);
      gst_buffer_unref(buf);
    }
  }
  // The delegate must release each pixel buffer it locked, whatever the format.
  EXPECT_EQ(shim::counters().pixelLocks.load(), shim::counters().pixelUnlocks.load());
}

TEST_F(Glue, TenBitSamplesShiftDown) {
  // The values are set by hand, so this check does not depend on the converter behind
  // patternSample. 0xFFC0 >> 6 is the 10-bit maximum 0x03FF, and 0x0040 >> 6 is 1, the smallest
  // step.
  auto s = std::make_shared<CMSampleBuffer>();
  s->imageBuffer = CVPixelBufferCreate(4, 2, kxf20);
  auto& pb = *s->imageBuffer;
  pb.data[0] = 0xC0;
  pb.data[1] = 0xFF;  // Y0 = 0xFFC0
  pb.data[2] = 0x40;
  pb.data[3] = 0x00;  // Y1 = 0x0040
  uint8_t* c = pb.data.data() + pb.planes[1].offset;
  c[0] = 0xC0, c[1] = 0xFF, c[2] = 0x40, c[3] = 0x00;  // Cb, Cr
  auto d = ScreenCaptureDelegate::initForVideo();
  ASSERT_TRUE(d->ProcessNewVideoUpdateBuffer(s));
  const guint8* out = d->getCurrentVideoSegmentReference()->data;
  EXPECT_EQ(rd16(out), 0x03FF);
  EXPECT_EQ(rd16(out + 2), 0x0001);
  // For 4x2 the luma takes 16 bytes, so U starts at byte 16 and V at byte 20.
  const size_t yPlane = 8 * 2, uPlane = 4 * 1;  // round4(2w) x h, round4(w) x (h+1)/2
  EXPECT_EQ(rd16(out + yPlane), 0x03FF);
  EXPECT_EQ(rd16(out + yPlane + uPlane), 0x0001);
}

TEST_F(Glue, CopyFailuresKeepThePreviousFrame) {
  struct Row {
    const char* name;
    uint32_t format;
    // Applied after the buffer has been built and filled, so the named property is what sets it
    // apart from a good frame.
    std::function<void(CVPixelBuffer&)> mutate;
  };
  const Row rows[] = {
      {"three planes", k420f, [](CVPixelBuffer& p) { p.planes.push_back(p.planes[1]); }},
      {"data too small", k420f, [](CVPixelBuffer& p) { p.dataSize = 100; }},
      {"input stride too small", k420f, [](CVPixelBuffer& p) { p.planes[0].bytesPerRow = 4; }},
      {"10-bit plane 1 stride too small", kxf22, [](CVPixelBuffer& p) { p.planes[1].bytesPerRow = 8; }},
      {"rgb data too small", kBGRA, [](CVPixelBuffer& p) { p.dataSize = 10; }},
      {"rgb stride too small", kBGRA, [](CVPixelBuffer& p) { p.bytesPerRow = 8; }},
      {"zero size", k420f, [](CVPixelBuffer& p) { p.width = 0; p.height = 0; }},
  };
  // The broken frames are 32x16, and the altered values fall well below what that needs. A luma
  // row needs 32 bytes and gets 4, a 4:2:2 10-bit chroma row needs 16 * 4 = 64 and gets 8, and a
  // BGRA row needs 128 and gets 8.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto d = ScreenCaptureDelegate::initForVideo();
    ASSERT_TRUE(d->ProcessNewVideoUpdateBuffer(patternSample(64, 32, r.format)));
    // Copying the segment struct copies its data pointer, not the pixels. The bytes are saved
    // separately, because a faulty copy could overwrite them in place.
    cVideoSegment before = *d->getCurrentVideoSegmentReference();
    std::vector<uint8_t> bytes(before.data, before.data + before.size);
    // A size other than the first frame's makes a half-done update visible, since the width below
    // must still be 64.
    auto bad = patternSample(32, 16, r.format);
    r.mutate(*bad->imageBuffer);
    // The good frame has already locked and unlocked, so the checks use differences. A rejected
    // buffer is locked once and must be unlocked on the failure path as well.
    long locks = shim::counters().pixelLocks, unlocks = shim::counters().pixelUnlocks;
    EXPECT_FALSE(d->ProcessNewVideoUpdateBuffer(bad));
    EXPECT_EQ(shim::counters().pixelLocks - locks, 1);
    EXPECT_EQ(shim::counters().pixelUnlocks - unlocks, 1);
    cVideoSegment* after = d->getCurrentVideoSegmentReference();
    EXPECT_EQ(after->width, 64u);
    // The sizes must agree before memcmp runs, or it could read past the end of the segment.
    ASSERT_EQ(after->size, before.size);
    EXPECT_EQ(0, std::memcmp(after->data, bytes.data(), bytes.size()));
  }
}

TEST_F(Glue, ColourTags) {
  using T = std::optional<std::string>;
  // A missing tag is not the same as an unknown one. No tag gives the defaults 3, 5 and 1, while
  // the unknown "junk" below gives 0 for all three.
  EXPECT_EQ(OruSCKMatrixFromTag(T{}), 3);
  EXPECT_EQ(OruSCKTransferFromTag(T{}), 5);
  EXPECT_EQ(OruSCKPrimariesFromTag(T{}), 1);
  // Each tag goes through all three functions, and 0 is expected where a function does not know
  // it: "DCI_P3" has a value for primaries alone.
  struct Row {
    const char* tag;
    int matrix, transfer, primaries;
  };
  const Row rows[] = {
      {"ITU_R_709_2", 3, 7, 1},     {"SMPTE_240M_1995", 5, 6, 0}, {"ITU_R_601_4", 4, 0, 0},
      {"ITU_R_2020", 6, 13, 7},     {"SMPTE_ST_2084_PQ", 0, 14, 0}, {"ITU_R_2100_HLG", 0, 15, 0},
      {"sRGB", 0, 7, 0},            {"DCI_P3", 0, 0, 10},          {"P3_D65", 0, 0, 11},
      {"EBU_3213", 0, 0, 12},       {"junk", 0, 0, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.tag);
    EXPECT_EQ(OruSCKMatrixFromTag(std::string(r.tag)), r.matrix);
    EXPECT_EQ(OruSCKTransferFromTag(std::string(r.tag)), r.transfer);
    EXPECT_EQ(OruSCKPrimariesFromTag(std::string(r.tag)), r.primaries);
  }
}

// ------------------------------------------------------------------ resize
CMSampleBufferRef framedSample(size_t w, size_t h, std::optional<CGRect> content, double scale = 1.0) {
  // The pixel buffer and the content rectangle are independent, so a small 64x32 buffer can
  // announce a content size of 1920x1080. Without a rectangle the sample carries no attachments at
  // all.
  auto s = patternSample(w, h, k420f);
  if (content) {
    CFDictionary a;
    a[SCStreamFrameInfoContentRect] = CGRectCreateDictionaryRepresentation(*content);
    a[SCStreamFrameInfoContentScale] = scale;
    s->attachments = std::vector<CFDictionary>{a};
  }
  return s;
}

TEST_F(Glue, ResizeCheckDeliversFromTheSecondFrameOfASize) {
  struct Row {
    std::optional<CGRect> rect;
    double contentScale, filterScale;
    uint64_t w, h;
  };
  // The expected size is the rectangle divided by the content scale, multiplied by the filter
  // scale and rounded up to an even number. So 1919.5 gives 1920, 1921 gives 1922, 640 / 2.0 gives
  // 320 and 640 * 2.0 gives 1280.
  const Row rows[] = {
      {CGRect{0, 0, 1919.5, 1079.2}, 1.0, 1.0, 1920, 1080},
      {CGRect{0, 0, 1921, 1081}, 1.0, 1.0, 1922, 1082},
      {std::nullopt, 1.0, 1.0, 64, 32},  // no attachments: the pixel size
      {CGRect{0, 0, 640, 360}, 2.0, 1.0, 320, 180},
      {CGRect{0, 0, 640, 360}, 1.0, 2.0, 1280, 720},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.w));
    screen_capture* sc = OruSCKInitializeScreenCaptureKit();
    ASSERT_TRUE(OruSCKSetupFilterConfig(sc, 4, "42"));
    // Set before the video stream is built from this filter, so the whole setup sees the row's
    // scale.
    sc->filter->pointPixelScale = r.filterScale;
    ASSERT_TRUE(OruSCKInitializeVideoStream(sc, cVideoStreamSettings{60, 1, 0, 0, k420f}));
    Callbacks cb;
    ASSERT_TRUE(OruSCKConnectToAPI(sc, cCaptureConnection{nullptr, nullptr, Callbacks::cb, &cb}));
    auto s = framedSample(64, 32, r.rect, r.contentScale);
    // The capture is never started; frames go straight into the delegate on this thread, so the
    // counts are exact without waiting. The first frame brings a new size, which updates the
    // context and the configuration, and is itself held back.
    sc->delegate->ProcessNewVideo(s);
    EXPECT_EQ(cb.count.load(), 0);
    EXPECT_EQ(sc->width, r.w);
    EXPECT_EQ(sc->height, r.h);
    EXPECT_EQ(sc->configuration->width, int64_t(r.w));
    sc->delegate->ProcessNewVideo(s);
    EXPECT_EQ(cb.count.load(), 1);
    OruSCKDestroyCapture(sc);
  }
}

TEST_F(Glue, ScreenRectChangeRefreshesTheScaleFrom15) {
  for (int major : {14, 15}) {
    // Set before the context is created, so that setup and frame handling run under the same
    // version.
    shim::setMacosVersion(major, 0, 0);
    screen_capture* sc = OruSCKInitializeScreenCaptureKit();
    ASSERT_TRUE(OruSCKSetupFilterConfig(sc, 4, "42"));
    ASSERT_TRUE(OruSCKInitializeVideoStream(sc, cVideoStreamSettings{60, 1, 0, 0, k420f}));
    Callbacks cb;
    ASSERT_TRUE(OruSCKConnectToAPI(sc, cCaptureConnection{nullptr, nullptr, Callbacks::cb, &cb}));
    // The window's scale changes after setup, so the value stored in the context is now out of
    // date. The frame with a screen rectangle makes version 15 read it again, giving 640 * 2 =
    // 1280, while version 14 keeps 1.0 and 640.
    desk->updateWindow(42, [](FakeWindow& w) { w.window.pointPixelScale = 2.0; });
    auto s = framedSample(64, 32, CGRect{0, 0, 640, 360});
    (*s->attachments)[0][SCStreamFrameInfoScreenRect] = CGRectCreateDictionaryRepresentation(CGRect{5, 5, 640, 360});
    sc->delegate->ProcessNewVideo(s);
    EXPECT_EQ(sc->point_pixel_scale, major == 15 ? 2.0 : 1.0);
    EXPECT_EQ(sc->width, major == 15 ? 1280u : 640u);
    // The desktop is shared by both rounds, and the next one must start from scale 1.0 again.
    desk->updateWindow(42, [](FakeWindow& w) { w.window.pointPixelScale = 1.0; });
    OruSCKDestroyCapture(sc);
  }
}

TEST_F(Glue, NeverFilledSegmentIsNotDelivered) {
  screen_capture* sc = OruSCKInitializeScreenCaptureKit();
  ASSERT_TRUE(OruSCKSetupFilterConfig(sc, 4, "42"));
  ASSERT_TRUE(OruSCKInitializeVideoStream(sc, cVideoStreamSettings{60, 1, 0, 0, k420f}));
  Callbacks cb;
  ASSERT_TRUE(OruSCKConnectToAPI(sc, cCaptureConnection{nullptr, nullptr, Callbacks::cb, &cb}));
  auto bad = framedSample(64, 32, CGRect{0, 0, 64, 32});
  bad->imageBuffer->planes.push_back(bad->imageBuffer->planes[1]);
  // The resize check holds back the first of these. The other two have a known size and would pass
  // it, so what stops them is that no frame has been copied yet.
  for (int i = 0; i < 3; ++i) sc->delegate->ProcessNewVideo(bad);
  EXPECT_EQ(cb.count.load(), 0);
  auto good = framedSample(64, 32, CGRect{0, 0, 64, 32});
  // Delivered at once, because the failed frames already settled the size at 64x32.
  sc->delegate->ProcessNewVideo(good);
  EXPECT_EQ(cb.count.load(), 1);
  sc->delegate->ProcessNewVideo(bad);  // a later failure repeats the previous frame
  EXPECT_EQ(cb.count.load(), 2);
  OruSCKDestroyCapture(sc);
}

// ------------------------------------------------------------------ audio
CMSampleBufferRef audioSample(const std::vector<float>& planar, uint32_t channels) {
  // The samples are planar: all of channel 0, then all of channel 1. Without interleaving,
  // mBytesPerFrame covers one channel, so it stays 4 for stereo too.
  auto s = std::make_shared<CMSampleBuffer>();
  AudioStreamBasicDescription d;
  d.mSampleRate = 48000.0;
  d.mChannelsPerFrame = channels;
  d.mBytesPerFrame = 4;
  d.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsNonInterleaved;
  s->asbd = d;
  s->blockBuffer = std::make_shared<CMBlockBuffer>();
  s->blockBuffer->data.resize(planar.size() * 4);
  std::memcpy(s->blockBuffer->data.data(), planar.data(), planar.size() * 4);
  return s;
}

TEST_F(Glue, AudioInterleavesStereoAndPassesMonoThrough) {
  auto d = ScreenCaptureDelegate::initForAudio();
  Callbacks cb;
  d->SetNewDataCallback(Callbacks::cb);
  d->SetDestObject(&cb);
  // Six floats in two channels make 3 frames of 8 bytes, 24 in all. The first half holds the left
  // samples, so the interleaved order is 0, 10, 1, 11, 2, 12.
  auto s = audioSample({0, 1, 2, 10, 11, 12}, 2);
  d->ProcessNewAudio(s);
  // The segment is owned by the delegate and updated in place, so this one pointer shows the
  // result of each later sample as well.
  cAudioSegment* seg = d->getCurrentAudioSegmentReference();
  ASSERT_EQ(cb.count.load(), 1);
  EXPECT_EQ(seg->frames, 3u);
  EXPECT_EQ(seg->channels, 2u);
  EXPECT_EQ(seg->rate, 48000u);
  EXPECT_EQ(seg->size, 24u);
  std::vector<float> got(6);
  std::memcpy(got.data(), seg->data, 24);
  EXPECT_EQ(got, (std::vector<float>{0, 10, 1, 11, 2, 12}));

  auto mono = audioSample({5, 6, 7}, 1);
  d->ProcessNewAudio(mono);
  // Mono needs no reordering, so the segment points straight into the sample's block buffer. Its
  // bytes last only as long as that buffer does.
  EXPECT_EQ(seg->data, mono->blockBuffer->data.data());
  EXPECT_EQ(seg->frames, 3u);

  auto zero = audioSample({1, 2}, 0);  // no channels: ignored
  d->ProcessNewAudio(zero);
  // Stereo and mono were delivered; the sample without channels leaves the count at 2.
  EXPECT_EQ(cb.count.load(), 2);

  auto shortRun = audioSample({0, 1, 2, 3, 10, 11, 12, 13}, 2);
  // The sample holds 4 frames, but 16 contiguous bytes at 8 bytes a frame allow just 2.
  shortRun->blockBuffer->contiguousLength = 16;  // only the first 16 bytes lie together
  d->ProcessNewAudio(shortRun);
  EXPECT_EQ(seg->size, 16u);
  EXPECT_EQ(seg->frames, 2u);
}

TEST_F(Glue, LargeAudioChunkGrowsTheInterleaveBuffer) {
  auto d = ScreenCaptureDelegate::initForAudio();
  // 31250 frames at 8 bytes each make 250000 bytes. The second channel is the negative of the
  // first, so swapped or shifted channels show up, and floats hold whole numbers of this size
  // exactly.
  const size_t frames = 250000 / 8;
  std::vector<float> planar(frames * 2);
  for (size_t i = 0; i < frames; ++i) {
    planar[i] = float(i);
    planar[frames + i] = -float(i);
  }
  d->SetNewDataCallback(Callbacks::cb);
  Callbacks cb;
  d->SetDestObject(&cb);
  // The sample is a temporary and is gone when the output is read, so the interleaved data must
  // lie in the delegate's own buffer.
  d->ProcessNewAudio(audioSample(planar, 2));
  cAudioSegment* seg = d->getCurrentAudioSegmentReference();
  ASSERT_EQ(seg->size, frames * 8);
  EXPECT_GE(d->interleavedBufferSize(), seg->size);
  const float* out = reinterpret_cast<const float*>(seg->data);
  for (size_t i = 0; i < frames; ++i) {
    ASSERT_EQ(out[2 * i], float(i));
    ASSERT_EQ(out[2 * i + 1], -float(i));
  }
}

// ------------------------------------------------------------------ versions
TEST_F(Glue, VersionBranches) {
  // `audio` tells whether an audio stream can be set up, which begins with 13. `pauseRemoves`
  // tells whether a pause detaches the stream outputs, which begins with 15.
  struct Row {
    int major, minor;
    bool audio;
    bool pauseRemoves;
  };
  const Row rows[] = {{12, 3, false, false}, {13, 0, true, false}, {14, 0, true, false}, {15, 0, true, true}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.major);
    shim::setMacosVersion(r.major, r.minor, 0);
    // The expectations below are absolute counts, so each version starts from zero.
    shim::resetCounters();
    desk->updateWindow(42, [](FakeWindow& w) { w.window.pointPixelScale = 2.0; });
    screen_capture* sc = OruSCKInitializeScreenCaptureKit();
    ASSERT_TRUE(OruSCKSetupFilterConfig(sc, 4, "42"));
    ASSERT_TRUE(OruSCKInitializeVideoStream(sc, cVideoStreamSettings{60, 1, 1, 1, k420f}));
    // Before 14 the window's scale of 2.0 is not used, so the context keeps 1.0 and the configured
    // width stays 640 instead of 1280.
    EXPECT_EQ(sc->point_pixel_scale, r.major >= 14 ? 2.0 : 1.0);
    EXPECT_EQ(sc->configuration->ignoreShadowsDisplay, r.major >= 14);
    EXPECT_EQ(sc->configuration->captureDynamicRange, r.major >= 15 ? 2 : 0);
    EXPECT_EQ(sc->configuration->minimumFrameInterval.value, 1);
    EXPECT_EQ(sc->configuration->minimumFrameInterval.timescale, 60);
    EXPECT_EQ(sc->configuration->width, r.major >= 14 ? 1280 : 640);
    ASSERT_TRUE(OruSCKStartCapture(sc));
    ASSERT_TRUE(OruSCKPauseCapture(sc));
    // At 15 the pause removes two outputs; the earlier versions leave both attached.
    EXPECT_EQ(shim::counters().removeStreamOutput.load(), r.pauseRemoves ? 2 : 0);
    OruSCKDestroyCapture(sc);

    screen_capture* audio = OruSCKInitializeScreenCaptureKit();
    EXPECT_EQ(bool(OruSCKInitializeAudioStream(audio)), r.audio);
    OruSCKDestroyCapture(audio);
    // Still zero after a whole video and audio run, which means the glue checked the version
    // before using newer calls.
    EXPECT_EQ(shim::counters().unavailableApi.load(), 0);
    desk->updateWindow(42, [](FakeWindow& w) { w.window.pointPixelScale = 1.0; });
  }
}

// ------------------------------------------------------------------ lifecycle
TEST_F(Glue, PauseOnANeverStartedContextCallsNothing) {
  screen_capture* sc = OruSCKInitializeScreenCaptureKit();
  ASSERT_TRUE(OruSCKSetupFilterConfig(sc, 4, "42"));
  ASSERT_TRUE(OruSCKInitializeVideoStream(sc, cVideoStreamSettings{30, 1, 1, 0, k420f}));
  // A pause with nothing running counts as success, and it must not reach the stream.
  EXPECT_TRUE(OruSCKPauseCapture(sc));
  EXPECT_EQ(shim::counters().stopCapture.load(), 0);
  EXPECT_EQ(shim::counters().removeStreamOutput.load(), 0);
  OruSCKDestroyCapture(sc);
}

TEST_F(Glue, NilRowsAnswerAtOnce) {
  screen_capture* sc = OruSCKInitializeScreenCaptureKit();
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(OruSCKStartCapture(sc));                       // no stream
  // The settings word carries the sample rate in its upper 32 bits, as the 44100 read back below
  // shows. The ull suffix is needed, since shifting a 32-bit value by 32 is undefined.
  EXPECT_FALSE(OruSCKUpdateAudioSettings(sc, 48000ull << 32 | 2, TRUE));  // no configuration
  EXPECT_FALSE(OruSCKInitializeVideoStream(sc, cVideoStreamSettings{30, 1, 1, 0, k420f}));  // no filter
  EXPECT_FALSE(OruSCKConnectToAPI(sc, cCaptureConnection{}));  // no delegate
  // Set by hand to get past the missing configuration while there is still no stream: the settings
  // are then stored and the call succeeds without asking anything of the framework.
  sc->configuration = SCStreamConfiguration::create();
  EXPECT_TRUE(OruSCKUpdateAudioSettings(sc, 44100ull << 32 | 1, TRUE));  // no stream: no wait
  EXPECT_EQ(sc->configuration->sampleRate, 44100);
  // None of them waits: well below the 5 s wait even in an instrumented build.
  EXPECT_LT(std::chrono::steady_clock::now() - t0,
            orutest::boundForBuild(std::chrono::milliseconds(500), std::chrono::milliseconds(2000)));
  EXPECT_FALSE(OruSCKDestroyCapture(nullptr));
  EXPECT_TRUE(OruSCKDestroyCapture(sc));
}

TEST_F(Glue, StartFailures) {
  shim::Outcome hang;
  hang.kind = shim::Outcome::NoCompletion;
  shim::Outcome err;
  // The parts are description, recovery suggestion and failure reason. The missing middle one
  // prints as "(null)" between the others.
  err.error = NSError{std::string("Busy"), std::nullopt, std::string("Reason")};
  for (const auto& o : {hang, err}) {
    screen_capture* sc = OruSCKInitializeScreenCaptureKit();
    ASSERT_TRUE(OruSCKSetupFilterConfig(sc, 4, "42"));
    ASSERT_TRUE(OruSCKInitializeVideoStream(sc, cVideoStreamSettings{30, 1, 1, 0, k420f}));
    // A start that never completes gives up after the wait; an error completion arrives at
    // once, so its wait is long enough for a loaded machine never to reach it.
    const bool hangs = o.kind == shim::Outcome::NoCompletion;
    OruSCKSetWaitTimeoutNsForTesting((hangs ? 200 : 5000) * guint64{1000 * 1000});
    // Queued after the setup so that it hits this start. The fault is for one call, and each round
    // sets its own.
    shim::failNext(shim::Call::StartCapture, o);
    ::testing::internal::CaptureStdout();
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(OruSCKStartCapture(sc));
    auto took = std::chrono::steady_clock::now() - t0;
    std::string out = ::testing::internal::GetCapturedStdout();
    if (hangs) {
      // The lower bound proves that the call really waited for its 200 ms, with some slack for
      // timing.
      EXPECT_GE(took, std::chrono::milliseconds(150));
      EXPECT_LT(took, std::chrono::seconds(5));
    } else {
      EXPECT_NE(out.find("Unable to start the capture: Busy - (null) - Reason\n"), std::string::npos) << out;
    }
    OruSCKDestroyCapture(sc);
  }
}

// A desktop whose grabbers never open, and which gives no reason.
struct GrabbersNeverOpen : FakeBackend {
  // The ErrorInfo is left untouched, so the failure text has to come from the framework side.
  std::unique_ptr<oru::desktop::Grabber> openGrabber(const CaptureTarget&, ErrorInfo*) override { return nullptr; }
};

// Content that cannot be captured fails the start with the desktop's reason; the stream
// starts once the content is back.
TEST_F(Glue, StartFailsWhenTheContentCannotBeCaptured) {
  // A copy, because the first row removes the window from the scene and needs the full description
  // to put it back.
  const FakeWindow preview = desk->scene().windows.front();
  ASSERT_EQ(preview.window.id, 42u);
  struct Row {
    const char* name;
    std::function<void()> take, giveBack;
    const char* printed;
  };
  const Row rows[] = {
      {"window closed since the filter", [&] { desk->removeWindow(42); }, [&] { desk->addWindow(preview); },
       "Unable to start the capture: The capture target is not available - Choose another window or display - "
       "No such window or display\n"},
      {"no reason given", [] { shim::installDesktop(std::make_shared<GrabbersNeverOpen>()); },
       [&] { shim::installDesktop(desk); },
       "Unable to start the capture: The content of the stream cannot be captured - (null) - (null)\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    screen_capture* sc = OruSCKInitializeScreenCaptureKit();
    ASSERT_TRUE(OruSCKSetupFilterConfig(sc, 4, "42"));
    ASSERT_TRUE(OruSCKInitializeVideoStream(sc, cVideoStreamSettings{60, 1, 0, 0, k420f}));
    Callbacks cb;
    ASSERT_TRUE(OruSCKConnectToAPI(sc, cCaptureConnection{nullptr, nullptr, Callbacks::cb, &cb}));
    // Taken away after filter and stream are set up, so the failure comes up at the start and not
    // while the target is being chosen.
    r.take();
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(OruSCKStartCapture(sc));
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(r.printed), std::string::npos) << out;
    EXPECT_EQ(sc->capturing->load(), 0);
    r.giveBack();
    // The same context starts again without a new setup, so a failed start must not leave it half
    // started.
    ASSERT_TRUE(OruSCKStartCapture(sc));
    EXPECT_TRUE(orutest::waitFor([&] { return cb.count > 0; }, std::chrono::seconds(5)));
    OruSCKDestroyCapture(sc);
    EXPECT_EQ(desk->counters().liveGrabbers, 0u);
  }
}

// A desktop whose window 43 cannot be captured: it closes the moment a capture reaches it
// (the desktop says why), or the desktop refuses it without a reason.
struct Window43CannotBeCaptured : FakeBackend {
  explicit Window43CannotBeCaptured(bool givesReason) : givesReason(givesReason) {}
  std::unique_ptr<oru::desktop::Grabber> openGrabber(const CaptureTarget& t, ErrorInfo* e) override {
    // Window 43 stays in the scene until a grabber is opened for it, so choosing it as a target
    // still succeeds. After the removal the base class finds no window and fills in the error.
    // Other targets open as usual.
    if (t.kind == CaptureTarget::SingleWindow && t.id == 43) {
      if (!givesReason) return nullptr;
      removeWindow(43);
    }
    return FakeBackend::openGrabber(t, e);
  }
  const bool givesReason;
};

// A retarget to content that cannot be captured fails with the desktop's reason and changes
// nothing: the capture goes on with the content it had, and a later retarget still works.
TEST_F(Glue, RetargetToContentThatCannotBeCapturedKeepsTheCapture) {
  struct Row {
    bool givesReason;
    std::optional<std::string> description, suggestion, reason;
  };
  const Row rows[] = {
      {true, std::string("The capture target is not available"), std::string("Choose another window or display"),
       std::string("No such window or display")},
      {false, std::string("The content of the stream cannot be captured"), std::nullopt, std::nullopt},
  };
  std::vector<std::string> lines;
  std::mutex linesMutex;
  // Log lines may come from other threads, so the list is guarded by a mutex here and wherever the
  // test reads or clears it.
  oru::os::testing::captureSystemLog([&](const std::string& line) {
    std::lock_guard<std::mutex> lk(linesMutex);
    lines.push_back(line);
  });
  // Detaches the log hook on every way out, including a failed ASSERT. It is declared after the
  // list and the mutex, so it is destroyed first and the hook never outlives what it refers to.
  struct EndCapture {
    ~EndCapture() { oru::os::testing::captureSystemLog(nullptr); }
  } endCapture;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.givesReason ? "with a reason" : "without a reason");
    auto d = std::make_shared<Window43CannotBeCaptured>(r.givesReason);
    shim::installDesktop(d);
    screen_capture* sc = OruSCKInitializeScreenCaptureKit();
    ASSERT_TRUE(OruSCKSetupFilterConfig(sc, 4, "42"));
    ASSERT_TRUE(OruSCKInitializeVideoStream(sc, cVideoStreamSettings{60, 1, 0, 0, k420f}));
    Callbacks cb;
    ASSERT_TRUE(OruSCKConnectToAPI(sc, cCaptureConnection{nullptr, nullptr, Callbacks::cb, &cb}));
    ASSERT_TRUE(OruSCKStartCapture(sc));
    // Index 0 is the grabber opened by the start. If it keeps counting, the original capture is
    // still running.
    auto grabsOfFirst = [&] { return d->counters().grabsPerGrabber.at(0); };
    ASSERT_TRUE(orutest::waitFor([&] { return cb.count > 0; }, std::chrono::seconds(5)));

    {
      // Drops the lines logged during setup and start, so a match below belongs to the retarget.
      std::lock_guard<std::mutex> lk(linesMutex);
      lines.clear();
    }
    EXPECT_TRUE(OruSCKSetupFilterConfig(sc, 4, "43"));  // the glue goes on and logs the failure
    {
      std::lock_guard<std::mutex> lk(linesMutex);
      EXPECT_NE(std::find(lines.begin(), lines.end(), "Error during Content filter update"), lines.end());
    }
    auto done = std::make_shared<std::promise<NSErrorRef>>();
    // The setup call returns TRUE and merely logs, so the same update is sent to the stream
    // directly to see the error itself. The promise is shared with the callback, so a completion
    // after a timed-out wait would still have a valid object to write to.
    sc->stream->updateContentFilter(sc->filter, [done](NSErrorRef e) { done->set_value(std::move(e)); });
    auto answer = done->get_future();
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    NSErrorRef err = answer.get();
    ASSERT_TRUE(err);
    EXPECT_EQ(err->localizedDescription, r.description);
    EXPECT_EQ(err->localizedRecoverySuggestion, r.suggestion);
    EXPECT_EQ(err->localizedFailureReason, r.reason);

    // Window 42 is still the one captured and delivered.
    const uint64_t grabs = grabsOfFirst();
    const int delivered = cb.count;
    EXPECT_TRUE(orutest::waitFor([&] { return grabsOfFirst() > grabs + 3 && cb.count > delivered + 3; },
                                 std::chrono::seconds(5)));
    EXPECT_EQ(d->counters().liveGrabbers, 1u);
    EXPECT_EQ(sc->capturing->load(), 1);

    // Content that can be captured takes over.
    ASSERT_TRUE(OruSCKSetupFilterConfig(sc, 5, "1"));
    EXPECT_TRUE(orutest::waitFor([&] {
      auto c = d->counters();
      return c.grabsPerGrabber.size() == 2 && c.grabsPerGrabber[1] > 3 && c.liveGrabbers == 1;
    }, std::chrono::seconds(5)));
    OruSCKDestroyCapture(sc);
    EXPECT_EQ(d->counters().liveGrabbers, 0u);
  }
}

// A start while the delivery thread is still finishing a stop waits for that thread and
// captures anew (and a late stop completion leaves it capturing).
TEST_F(Glue, StartWhileAStopIsFinishingCapturesAgain) {
  shim::setMacosVersion(14, 0, 0);  // the pause leaves the outputs, and so the busy delegate, alone
  struct Busy {
    std::atomic<int> count{0};
    std::atomic<bool> inside{false};
    // The first frame keeps the delivery thread busy until the next start is asked for.
    static void cb(void* p) {
      auto* b = static_cast<Busy*>(p);
      // The first call sees 0 and goes on to block; later calls return at once.
      if (b->count++ > 0) return;
      b->inside = true;
      // The counter is 1 after the first start, so 2 means that the second start has been asked
      // for. The limit of 10 seconds keeps a failure from hanging the test.
      orutest::waitFor([] { return shim::counters().startCapture >= 2; }, std::chrono::seconds(10));
    }
  };
  Busy busy;
  screen_capture* sc = OruSCKInitializeScreenCaptureKit();
  ASSERT_TRUE(OruSCKSetupFilterConfig(sc, 4, "42"));
  ASSERT_TRUE(OruSCKInitializeVideoStream(sc, cVideoStreamSettings{60, 1, 0, 0, k420f}));
  ASSERT_TRUE(OruSCKConnectToAPI(sc, cCaptureConnection{nullptr, nullptr, Busy::cb, &busy}));
  ASSERT_TRUE(OruSCKStartCapture(sc));
  ASSERT_TRUE(orutest::waitFor([&] { return busy.inside.load(); }, std::chrono::seconds(5)));
  // Short enough for the pause to give up while the callback still holds the delivery thread. The
  // wait is put back before the restart, which needs time for the old thread to end.
  OruSCKSetWaitTimeoutNsForTesting(100 * 1000 * 1000);
  EXPECT_FALSE(OruSCKPauseCapture(sc));  // the stop cannot finish yet
  OruSCKSetWaitTimeoutNsForTesting(0);
  ASSERT_TRUE(OruSCKStartCapture(sc));
  EXPECT_TRUE(orutest::waitFor([&] { return busy.count >= 5; }, std::chrono::seconds(5))) << "no capture";
  EXPECT_EQ(sc->capturing->load(), 1);
  OruSCKDestroyCapture(sc);
}

TEST_F(Glue, DestroyDuringFastDeliveryNeverCallsBackAfterwards) {
  // Static, because the callback is a plain function that cannot capture locals, and atomic,
  // because it runs on the delivery thread.
  static std::atomic<bool> destroyed{false};
  static std::atomic<int> late{0};
  struct Dest {
    static void cb(void*) {
      if (destroyed) late++;
    }
  };
  int dummy = 0;
  for (int i = 0; i < 50; ++i) {
    destroyed = false;
    screen_capture* sc = OruSCKInitializeScreenCaptureKit();
    ASSERT_TRUE(OruSCKSetupFilterConfig(sc, 4, "42"));
    // At 240 frames a second a frame is due about every 4 ms. The sleeps below step through 0, 4,
    // 8, 12 and 16 ms, so the destroy falls before the first frame in some rounds and amid
    // delivery in others.
    ASSERT_TRUE(OruSCKInitializeVideoStream(sc, cVideoStreamSettings{240, 1, 0, 0, k420f}));
    ASSERT_TRUE(OruSCKConnectToAPI(sc, cCaptureConnection{nullptr, nullptr, Dest::cb, &dummy}));
    ASSERT_TRUE(OruSCKStartCapture(sc));
    std::this_thread::sleep_for(std::chrono::milliseconds(i % 5 * 4));
    ASSERT_TRUE(OruSCKDestroyCapture(sc));
    destroyed = true;
  }
  // Gives a straggling callback time to show up before the count is read.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(late.load(), 0);
  EXPECT_EQ(shim::counters().outputsAttached[0].load(), 0);
}

// A stop completion may land long after the glue stopped waiting for it: the window and
// sound connections are released by the destroy itself, not whenever that completion ends.
TEST_F(Glue, DestroyReleasesTheCaptureWhileAStopCompletionIsLate) {
  for (bool audio : {false, true}) {
    SCOPED_TRACE(audio ? "audio" : "video");
    // The round before left a 50 ms wait in place, which could cut this round's start short.
    OruSCKSetWaitTimeoutNsForTesting(0);
    screen_capture* sc = OruSCKInitializeScreenCaptureKit();
    if (audio) {
      ASSERT_TRUE(OruSCKInitializeAudioStream(sc));
    } else {
      ASSERT_TRUE(OruSCKSetupFilterConfig(sc, 4, "42"));
      ASSERT_TRUE(OruSCKInitializeVideoStream(sc, cVideoStreamSettings{30, 1, 1, 0, k420f}));
    }
    ASSERT_TRUE(OruSCKStartCapture(sc));
    // An audio stream opens a grabber as well, so the count is 1 in both rounds; the sound
    // connection comes on top of it.
    EXPECT_EQ(desk->counters().liveGrabbers, 1u);
    EXPECT_EQ(desk->counters().liveAudio, audio ? 1u : 0u);
    // Shortened only after the start has finished, so that it applies to the stop inside the
    // destroy.
    OruSCKSetWaitTimeoutNsForTesting(50 * 1000 * 1000);
    shim::failNext(shim::Call::StopCapture, shim::Outcome{shim::Outcome::Delay, NSError{}, 3000});
    ASSERT_TRUE(OruSCKDestroyCapture(sc));
    // Read right after the destroy returns, without polling, so the release must already be
    // complete by then.
    EXPECT_EQ(desk->counters().liveGrabbers, 0u);
    EXPECT_EQ(desk->counters().liveAudio, 0u);
  }
}

TEST_F(Glue, RestartAfterPauseAt15AddsTheOutputsBack) {
  Callbacks cb;
  screen_capture* sc = OruSCKInitializeScreenCaptureKit();
  ASSERT_TRUE(OruSCKInitializeAudioStream(sc));
  ASSERT_TRUE(OruSCKConnectToAPI(sc, cCaptureConnection{nullptr, nullptr, Callbacks::cb, &cb}));
  for (int round = 0; round < 2; ++round) {
    // The count runs on over both rounds, so each round measures from its own starting point.
    int before = cb.count;
    ASSERT_TRUE(OruSCKStartCapture(sc));
    EXPECT_EQ(shim::counters().outputsAttached[1].load(), 1);
    EXPECT_EQ(shim::counters().outputsAttached[0].load(), 1);
    // The result is not used here; the check after the pause reports a shortfall together with the
    // number of frames and the round.
    orutest::waitFor([&] { return cb.count - before >= 3; }, std::chrono::seconds(20));
    ASSERT_TRUE(OruSCKPauseCapture(sc));
    EXPECT_GE(cb.count - before, 3) << "round " << round;
    // The pause detached the output, so the next round passes only if the start attaches it again.
    EXPECT_EQ(shim::counters().outputsAttached[1].load(), 0);
  }
  // The fault names the audio output. Failing to attach that one output is enough to make the
  // whole start fail.
  shim::failNext(shim::Call::AddStreamOutput, shim::Outcome{shim::Outcome::Error, NSError{}, 0,
                                                                     SCStreamOutputTypeAudio});
  EXPECT_FALSE(OruSCKStartCapture(sc));
  OruSCKDestroyCapture(sc);
}

// ------------------------------------------------------------------ screens
TEST_F(Glue, Screens) {
  desk->mutateScene([](oru::desktop::fake::FakeScene& sc) {
    sc.displays = {DisplayInfo{7, Rect{0, 0, 1920.7, 1080}, "Left", 1.0, 1.0},
                   DisplayInfo{9, Rect{1920, 0, 2560, 1440}, "Right", 1.0, 2.0}};
  });
  // The index is the position in the display list, not the display id. Indexes past the end give
  // 0, and guint(-1), the largest index, does not wrap round to a valid one.
  EXPECT_EQ(GetDisplayIdFromDeviceIndex(0), 7u);
  EXPECT_EQ(GetDisplayIdFromDeviceIndex(1), 9u);
  EXPECT_EQ(GetDisplayIdFromDeviceIndex(2), 0u);
  EXPECT_EQ(GetDisplayIdFromDeviceIndex(guint(-1)), 0u);
  GSList* list = nullptr;
  EXPECT_EQ(GetScreenDetails(&list), 2);
  ASSERT_EQ(g_slist_length(list), 2u);
  // The list runs backwards: the last display comes first, and its index field still gives its
  // place in the scene.
  auto* first = static_cast<cScreenDetails*>(list->data);
  auto* second = static_cast<cScreenDetails*>(list->next->data);
  EXPECT_EQ(first->index, 1);
  EXPECT_STREQ(first->name, "Right");
  EXPECT_TRUE(first->hdr);
  EXPECT_EQ(second->index, 0);
  // The width 1920.7 is cut to 1920, not rounded up.
  EXPECT_EQ(second->width, 1920);
  EXPECT_FALSE(second->hdr);
  // The caller owns the list. This call frees the links and hands each entry to the glue's own
  // release function, which has to match how the entry was allocated.
  g_slist_free_full(list, [](gpointer p) { OruSCKFreeScreenDetails(static_cast<cScreenDetails*>(p)); });
}

}  // namespace
