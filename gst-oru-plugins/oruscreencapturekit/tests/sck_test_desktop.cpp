/*
 * Scene data guarded by one mutex drives everything here: content requests, screen lists, frames
 * and audio reads take it before they look at the displays, windows or fault switches, so a test
 * can change the scene while streams run. Content requests answer from a snapshot on a separate
 * thread. Grabbers and audio readers hold a shared pointer to the desktop and consult it again on
 * each call, so a resize, a close or a freeze shows up at the next frame. Pixels and tones are
 * computed from ids and running counters, which lets tests predict them exactly.
 */
#include "sck_test_desktop.h"

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <thread>

namespace scktest {

using namespace sckshim;

// Each channel is a linear function of the id modulo 256, so a test can compute the expected pixel
// itself. Id 42 gives B = 2243 & 0xff = 195, G = 4103 & 0xff = 7 and R = 1373 & 0xff = 93.
void colourOf(uint32_t id, uint8_t* b, uint8_t* g, uint8_t* r) {
  *b = uint8_t((id * 53u + 17u) & 0xff);
  *g = uint8_t((id * 97u + 29u) & 0xff);
  *r = uint8_t((id * 31u + 71u) & 0xff);
}

std::shared_ptr<TestDesktop> TestDesktop::makeDefault() {
  auto d = std::make_shared<TestDesktop>();
  d->displays.push_back(DisplayInfo{1, Rect{0, 0, 1920, 1080}, "Fake Display", 1.0, 1.0});
  SceneWindow w42;
  w42.info.id = 42;
  w42.info.title = "Preview";
  // Same pid as ownProcessId() reports, so this window counts as the caller's own, while 4343
  // below stands for a foreign process.
  w42.info.ownerPid = int32_t(getpid());
  w42.info.frame = Rect{100, 100, 640, 360};
  w42.info.displayId = 1;
  w42.app = "Viewer";
  SceneWindow w43;
  w43.info.id = 43;
  w43.info.title = "Notes";
  w43.info.ownerPid = 4343;
  // Odd on both axes, so a frame rounded up to even numbers has a padding column and row to fill.
  w43.info.frame = Rect{300, 200, 801, 601};
  w43.info.displayId = 1;
  w43.app = "Notes";
  d->windows = {w42, w43};
  return d;
}

int32_t TestDesktop::ownProcessId() const { return int32_t(getpid()); }

// Faults are used up one per request, in order; once the list is empty, requests succeed at once.
void TestDesktop::requestContent(bool excludeDesktopWindows, bool onScreenOnly, ContentDone done) {
  ContentInfo c;
  std::optional<ContentFault> fault;
  {
    std::lock_guard<std::mutex> lk(m);
    if (!contentFaults.empty()) {
      fault = contentFaults.front();
      contentFaults.erase(contentFaults.begin());
    }
    c.displays = displays;
    for (const auto& w : windows) {
      if (w.closed) continue;
      if (excludeDesktopWindows && w.info.isDesktop) continue;
      if (onScreenOnly && !w.info.onScreen) continue;
      c.windows.push_back(w.info);
      bool known = false;
      // One application per pid, taken from windows that passed the filters. Entries in extraApps
      // are appended afterwards without this duplicate check.
      for (const auto& a : c.apps) known = known || a.pid == w.info.ownerPid;
      if (!known && w.info.ownerPid != 0) c.apps.push_back(ApplicationInfo{w.app, w.info.ownerPid});
    }
    for (const auto& a : extraApps) c.apps.push_back(a);
  }
  // The fault is already consumed and done is dropped uncalled, so the caller has to rely on its
  // own timeout.
  if (fault && fault->kind == ContentFault::NoCompletion) return;
  // The callback runs on its own thread without the mutex, so it may call back into the desktop. A
  // delayed reply still carries the scene as it was when requested.
  std::thread([c, fault, d = std::move(done)]() {
    if (fault && fault->kind == ContentFault::Delay)
      std::this_thread::sleep_for(std::chrono::milliseconds(fault->delayMs));
    if (fault && fault->kind == ContentFault::Error)
      d(std::nullopt, fault->error);
    else
      d(c, std::nullopt);
  }).detach();
}

std::vector<ScreenInfo> TestDesktop::screens() {
  std::lock_guard<std::mutex> lk(m);
  if (!screenList.empty()) return screenList;
  std::vector<ScreenInfo> out;
  for (const auto& d : displays) out.push_back(ScreenInfo{d.id, d.frame.width, d.frame.height, d.name, d.maxEdr});
  return out;
}

// A running grabber sees the new size at its next grab even if its caller still passes the old
// one: shrinking 640 to 320 at scale 1 leaves columns 320 to 639 black.
void TestDesktop::resizeWindow(uint32_t id, double w, double h) {
  std::lock_guard<std::mutex> lk(m);
  for (auto& win : windows)
    if (win.info.id == id) {
      win.info.frame.width = w;
      win.info.frame.height = h;
    }
}

void TestDesktop::closeWindow(uint32_t id) {
  std::lock_guard<std::mutex> lk(m);
  for (auto& win : windows)
    if (win.info.id == id) win.closed = true;
}

class TestGrabber final : public Grabber {
 public:
  TestGrabber(std::shared_ptr<TestDesktop> d, CaptureTarget t) : d_(std::move(d)), t_(std::move(t)) {}

  // The caller must size bgra to w * h * 4 beforehand, since nothing here resizes it. The scene is
  // read under the lock and the pixels are drawn after it is released.
  Grab grab(int w, int h, bool cursor, std::vector<uint8_t>& bgra, FrameInfo& info) override {
    d_->grabs++;
    double cw = 0, ch = 0, scale = 1.0;
    uint32_t colourId = t_.id;
    {
      std::lock_guard<std::mutex> lk(d_->m);
      if (t_.kind == CaptureTarget::SingleWindow) {
        const SceneWindow* win = nullptr;
        for (const auto& x : d_->windows)
          if (x.info.id == t_.id) win = &x;
        // A window that is closed or missing is Gone, whereas a missing display below is Failed.
        if (!win || win->closed) return Grab::Gone;
        cw = win->info.frame.width;
        ch = win->info.frame.height;
        scale = win->info.pointPixelScale;
        info.contentRect = Rect{0, 0, cw, ch};
        info.contentScale = win->contentScale;
        info.screenRect = win->screenRect ? *win->screenRect : win->info.frame;
        info.tagOverride = win->tags;
      } else {
        const DisplayInfo* disp = nullptr;
        for (const auto& x : d_->displays)
          if (x.id == t_.id) disp = &x;
        if (!disp) return Grab::Failed;
        cw = disp->frame.width;
        ch = disp->frame.height;
        scale = disp->pointPixelScale;
        info.contentRect = Rect{0, 0, cw, ch};
        info.screenRect = disp->frame;
      }
      // A frozen desktop leaves the previous pixels and counter in bgra and still reports Ok, with
      // info already refreshed. frozen_ makes sure this grabber has drawn once before.
      if (d_->freeze && !bgra.empty() && frozen_) return Grab::Ok;
      frozen_ = true;
    }
    uint8_t b, g, r;
    colourOf(colourId, &b, &g, &r);
    // Content is clipped to its size in pixels; the rest of the frame becomes opaque black. An
    // 801-wide window at scale 1 in an 802-wide frame leaves column 801 black.
    const int pw = std::min(w, int(cw * scale)), ph = std::min(h, int(ch * scale));
    for (int y = 0; y < h; ++y) {
      uint8_t* row = bgra.data() + size_t(y) * size_t(w) * 4;
      for (int x = 0; x < w; ++x) {
        bool in = x < pw && y < ph;
        row[4 * x] = in ? b : 0;
        row[4 * x + 1] = in ? g : 0;
        row[4 * x + 2] = in ? r : 0;
        row[4 * x + 3] = 0xff;
      }
    }
    if (w > 0) {
      // A two-pixel white bar moves right by two pixels per drawn frame, so successive frames
      // differ: at w = 640, frame 5 has it at x = 10 and frame 320 is back at 0.
      int bar = int((2 * n_) % uint64_t(w));
      for (int y = 0; y < ph; ++y)
        for (int x = bar; x < bar + 2 && x < pw; ++x) std::memset(bgra.data() + (size_t(y) * w + x) * 4, 0xff, 4);
    }
    if (cursor && w >= 4 && h >= 4)
      for (int y = h / 2 - 2; y < h / 2 + 2; ++y)
        for (int x = w / 2 - 2; x < w / 2 + 2; ++x) std::memset(bgra.data() + (size_t(y) * w + x) * 4, 0xff, 4);
    // Written last, over the first two pixels including their alpha, so neither bar nor cursor can
    // damage the counter.
    if (size_t(w) * 4 >= 8) std::memcpy(bgra.data(), &n_, 8);  // frame counter, little-endian
    ++n_;
    return Grab::Ok;
  }

 private:
  std::shared_ptr<TestDesktop> d_;
  CaptureTarget t_;
  uint64_t n_ = 0;
  bool frozen_ = false;
};

class TestAudio final : public AudioCapture {
 public:
  TestAudio(std::shared_ptr<TestDesktop> d, int rate, int channels)
      : d_(std::move(d)), rate_(rate > 0 ? rate : 48000), channels_(channels > 0 ? channels : 2) {
    next_ = std::chrono::steady_clock::now();
  }
  bool read(int frames, std::vector<float>& planar) override {
    // The deadline advances from the previous deadline, not from now, so late wakeups don't add
    // up. At 48000 Hz, 480 frames move it by 10 ms.
    next_ += std::chrono::nanoseconds(int64_t(frames) * 1000000000 / rate_);
    std::this_thread::sleep_until(next_);
    {
      std::lock_guard<std::mutex> lk(d_->m);
      if (d_->audioNoData) return false;
    }
    planar.resize(size_t(frames) * size_t(channels_));
    for (int c = 0; c < channels_; ++c)
      for (int i = 0; i < frames; ++i)
        planar[size_t(c) * frames + i] =
            float(0.5 * std::sin(2.0 * M_PI * 440.0 * (c + 1) * double(pos_ + i) / rate_));
    pos_ += uint64_t(frames);
    return true;
  }

 private:
  std::shared_ptr<TestDesktop> d_;
  int rate_, channels_;
  uint64_t pos_ = 0;
  std::chrono::steady_clock::time_point next_;
};

std::unique_ptr<Grabber> TestDesktop::openGrabber(const CaptureTarget& t, ErrorInfo*) {
  // shared_from_this() needs the desktop to be owned by a shared_ptr, as makeDefault() arranges;
  // the grabber then keeps it alive.
  return std::make_unique<TestGrabber>(shared_from_this(), t);
}

std::unique_ptr<AudioCapture> TestDesktop::openAudio(const CaptureTarget&, int rate, int channels, ErrorInfo* e) {
  {
    std::lock_guard<std::mutex> lk(m);
    if (audioFails) {
      if (e)
        *e = ErrorInfo{std::string("Audio capture unavailable"), std::string("Start a PulseAudio-compatible sound server"),
                       std::string("No sound server reachable")};
      return nullptr;
    }
  }
  return std::make_unique<TestAudio>(shared_from_this(), rate, channels);
}

}  // namespace scktest
