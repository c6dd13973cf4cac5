/*
 * Serves an in-memory desktop through the backend interface, with paced frames, audio and failures
 * that a caller can script. One State, guarded by its mutex, holds the scene, the switches and the
 * counters; the backend, its grabbers and its audio captures share it by shared_ptr, so a capture
 * or a pending answer can outlive the backend. Setters change State, and later requests, grabs and
 * reads see the change. Grabbers and audio captures take their own busy_ lock before the State
 * mutex, and painting, sleeping and completion callbacks run with the State mutex released.
 */
#include "oru/desktop/testing/backend_fake.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "canvas.h"
#include "oru/os/oru_os.h"
#include "worker.h"

namespace oru::desktop::fake {

// Once the constructor has filled in the scene, these fields are touched only with mutex held.
struct FakeBackend::State {
  mutable std::mutex mutex;
  FakeScene scene;
  bool frameworkAvailable = true;
  // Used up one per request, oldest first; standingFault applies only while this queue is empty.
  std::deque<ContentFault> queuedFaults;
  ContentFault standingFault;
  int throwCount = 0;
  // One budget shared by all grabbers: whichever grabs next uses it up.
  int failGrabs = 0;
  bool frozen = false;
  bool audioOpenFails = false;
  bool audioNoData = false;
  // Zero or less means a read delivers as many frames as its caller asked for.
  int audioChunkFrames = 0;
  Counters counters;
};

namespace {

using State = FakeBackend::State;

// The result points into the scene's vector, so it is valid only while the caller keeps the state
// mutex.
const FakeWindow* findWindow(const FakeScene& scene, uint32_t id) {
  for (const auto& fw : scene.windows)
    if (fw.window.id == id) return &fw;
  return nullptr;
}

const Display* findDisplay(const FakeScene& scene, uint32_t id) {
  for (const auto& d : scene.displays)
    if (d.id == id) return &d;
  return nullptr;
}

// Rounds up so a partly covered pixel still counts: 100.5 points at scale 1 give 101 pixels.
// Negative sizes become 0.
int pixelsOf(double points, double scale) {
  double v = std::ceil(points * scale);
  return v > 0 ? static_cast<int>(v) : 0;
}

// Looks its target up again on each grab, so moves, resizes and removals in the scene show in the
// next frame.
class FakeGrabber : public Grabber {
 public:
  FakeGrabber(std::shared_ptr<State> state, CaptureTarget target, size_t index)
      : state_(std::move(state)), target_(std::move(target)), index_(index) {}
  ~FakeGrabber() override {
    std::lock_guard<std::mutex> wait(busy_);  // waits for a grab in progress
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->counters.liveGrabbers--;
  }

  Grab grab(int w, int h, bool cursor, std::vector<uint8_t>& bgra, FrameInfo& info) override {
    // Held for the whole grab: it protects frame_ and lets the destructor wait.
    std::lock_guard<std::mutex> busy(busy_);
    uint32_t colour = 0;
    int contentW = 0, contentH = 0;
    bool frozen = false;
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      // Counted before the outcome is known, so Gone and Failed grabs are included.
      state_->counters.grabs++;
      state_->counters.grabsPerGrabber[index_]++;
      const FakeScene& scene = state_->scene;
      if (target_.kind == CaptureTarget::SingleWindow) {
        const FakeWindow* fw = findWindow(scene, target_.id);
        // Checked before failGrabs, so a vanished target does not use up a scripted failure.
        if (!fw) return Grab::Gone;
        if (state_->failGrabs > 0) {
          state_->failGrabs--;
          return Grab::Failed;
        }
        const Window& win = fw->window;
        const Display* d = findDisplay(scene, win.displayId);
        Rect onDisplay = win.frame;
        // Makes the frame relative to its display: a window at x 2000 on a display starting at x
        // 1920 gets x 80. Without a known display the global position stays.
        if (d) {
          onDisplay.x -= d->frame.x;
          onDisplay.y -= d->frame.y;
        }
        info.contentRect = {0, 0, win.frame.width, win.frame.height};
        info.contentScale = fw->contentScale;
        info.screenRect = fw->screenRect ? *fw->screenRect : onDisplay;
        info.tagOverride = fw->tags;
        colour = colourOf(win.id);
        contentW = pixelsOf(win.frame.width, win.pointPixelScale);
        contentH = pixelsOf(win.frame.height, win.pointPixelScale);
      } else {
        const Display* d = findDisplay(scene, target_.id);
        if (!d) return Grab::Gone;
        if (state_->failGrabs > 0) {
          state_->failGrabs--;
          return Grab::Failed;
        }
        info.contentRect = {0, 0, d->frame.width, d->frame.height};
        info.contentScale = d->pointPixelScale;
        info.screenRect = d->frame;
        // Clears a value that an earlier use of the same FrameInfo may have left.
        info.tagOverride.reset();
        colour = colourOf(d->id);
        contentW = pixelsOf(d->frame.width, d->pointPixelScale);
        contentH = pixelsOf(d->frame.height, d->pointPixelScale);
      }
      frozen = state_->frozen;
    }
    // Everything needed was copied under the state mutex, so painting does not hold up other users
    // of the backend.
    uint32_t* canvas = detail::clearCanvas(bgra, w, h);
    detail::fillRect(canvas, w, h, 0, 0, contentW, contentH, colour);
    if (contentW > 0) {
      // The bar moves two pixels per frame and wraps at the content width: at width 801, frame 400
      // puts it at 800 and frame 401 at 1. The check for a positive width also keeps the modulo
      // from dividing by zero.
      int bar = static_cast<int>((2 * frame_) % static_cast<uint64_t>(contentW));
      // Clips the bar at the content's right edge; at position 800 of 801 it is one pixel wide.
      detail::fillRect(canvas, w, h, bar, 0, 2 < contentW - bar ? 2 : contentW - bar, contentH, kBarColour);
    }
    if (cursor) detail::fillRect(canvas, w, h, contentW / 2 - 2, contentH / 2 - 2, 4, 4, kCursorColour);
    // Stamps the frame number into the first eight bytes, lowest byte first, so a reader can tell
    // frames apart. That takes two pixels of one row, hence the size check, and it comes last so
    // that no drawing covers it.
    if (w >= 2 && h >= 1) {
      uint64_t n = frame_;
      for (int i = 0; i < 8; ++i) bgra[i] = static_cast<uint8_t>(n >> (8 * i));
    }
    // While frozen, the number and the bar stay put, so repeated grabs of an unchanged scene are
    // identical.
    if (!frozen) frame_++;
    return Grab::Ok;
  }

 private:
  std::mutex busy_;
  std::shared_ptr<State> state_;
  CaptureTarget target_;
  size_t index_;
  uint64_t frame_ = 0;
};

// Produces a sine tone per channel at the pace of a real device, timed from the moment of
// construction.
class FakeAudio : public AudioCapture {
 public:
  FakeAudio(std::shared_ptr<State> state, int rate, int channels)
      : state_(std::move(state)), rate_(rate), channels_(channels), start_(std::chrono::steady_clock::now()) {}
  ~FakeAudio() override {
    std::lock_guard<std::mutex> wait(busy_);  // waits for a read in progress
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->counters.liveAudio--;
  }

  bool read(int frames, std::vector<float>& planar) override {
    std::lock_guard<std::mutex> busy(busy_);
    bool noData;
    int chunk;
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      state_->counters.audioReads++;
      noData = state_->audioNoData;
      chunk = state_->audioChunkFrames > 0 ? state_->audioChunkFrames : frames;
    }
    // Reached when there is no override and the caller asked for no frames; a positive chunk keeps
    // the clock advancing.
    if (chunk <= 0) chunk = 1024;
    produced_ += static_cast<uint64_t>(chunk);
    // The deadline comes from the total produced, not from the last read, so rounding and late
    // wake-ups do not add up. At 48000 Hz, the first 1024 frames are due after 21333 microseconds.
    auto due = start_ + std::chrono::microseconds(produced_ * 1000000ull / static_cast<uint64_t>(rate_));
    std::this_thread::sleep_until(due);
    // Tested after the sleep, so a read without data takes as long as a normal one and the tone's
    // position still advances.
    if (noData) {
      planar.clear();
      return false;
    }
    planar.resize(static_cast<size_t>(chunk) * static_cast<size_t>(channels_));
    // Index of this chunk's first frame in the whole stream, which keeps the wave continuous
    // between reads.
    uint64_t first = produced_ - static_cast<uint64_t>(chunk);
    for (int c = 0; c < channels_; ++c) {
      // Channel 0 gets 440 Hz, channel 1 gets 880 Hz, and so on in multiples.
      double step = 2.0 * M_PI * 440.0 * (c + 1) / rate_;
      // Planar layout: channel c fills its own run of chunk samples, starting at c * chunk.
      float* out = planar.data() + static_cast<size_t>(c) * chunk;
      for (int i = 0; i < chunk; ++i) {
        // Each tone completes a whole number of cycles per second, so wrapping at rate_ samples
        // leaves no jump and keeps the sine's argument small.
        uint64_t n = (first + static_cast<uint64_t>(i)) % static_cast<uint64_t>(rate_);
        out[i] = static_cast<float>(0.5 * std::sin(step * static_cast<double>(n)));
      }
    }
    return true;
  }

 private:
  std::mutex busy_;
  std::shared_ptr<State> state_;
  int rate_, channels_;
  std::chrono::steady_clock::time_point start_;
  uint64_t produced_ = 0;
};

}  // namespace

FakeBackend::FakeBackend(FakeScene scene) : state_(std::make_shared<State>()) {
  state_->scene = std::move(scene);
}
FakeBackend::~FakeBackend() = default;

const char* FakeBackend::name() const { return "fake"; }

bool FakeBackend::frameworkAvailable() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  // Both must hold: the switch can hide the framework but cannot override the version check.
  return state_->frameworkAvailable && oru::os::macosAtLeast(12, 3, 0);
}

int32_t FakeBackend::ownProcessId() const { return static_cast<int32_t>(getpid()); }

std::vector<WindowRecord> FakeBackend::windowList(uint32_t option, uint32_t relativeTo) {
  std::vector<WindowRecord> out;
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->counters.windowList++;
  for (const auto& fw : state_->scene.windows) {
    const Window& w = fw.window;
    if (!fw.inWindowList) continue;
    bool take = false;
    // Options are compared as whole values, so another combination of flags yields an empty list.
    if (option == (kListOnScreenOnly | kListExcludeDesktopElements)) take = w.onScreen && !w.isDesktop;
    if (option == kListIncludingWindow) take = w.id == relativeTo;
    if (take) out.push_back({w.id, w.ownerPid, w.title});
  }
  return out;
}

// Decides the outcome and snapshots the scene under the lock, then answers through a worker. A
// delayed answer therefore shows the desktop as it was at the time of the request.
void FakeBackend::requestContent(bool excludeDesktopWindows, bool onScreenOnly, ContentDone done) {
  ContentFault fault;
  Content content;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->counters.requestContent++;
    // Comes before the fault queue, so a refused request leaves the queued faults for later ones.
    if (state_->throwCount > 0) {
      state_->throwCount--;
      throw std::runtime_error("fake desktop: content request refused");
    }
    if (!state_->queuedFaults.empty()) {
      fault = state_->queuedFaults.front();
      state_->queuedFaults.pop_front();
    } else {
      fault = state_->standingFault;
    }
    content.displays = state_->scene.displays;
    for (const auto& fw : state_->scene.windows) {
      const Window& w = fw.window;
      if (!fw.inContent || (excludeDesktopWindows && w.isDesktop) || (onScreenOnly && !w.onScreen)) continue;
      content.windows.push_back(w);
      // Owner 0 adds no application. Otherwise the first listed window of a process supplies the
      // application's name.
      if (w.ownerPid == 0) continue;
      bool known = false;
      for (const auto& app : content.apps) known = known || app.pid == w.ownerPid;
      if (!known) content.apps.push_back({fw.appName, w.ownerPid});
    }
  }
  // Drops done without calling it, so the caller sees a request that never completes.
  if (fault.kind == ContentFault::NoCompletion) return;
  // The worker captures the state instead of this, so the backend may be destroyed before the
  // answer arrives.
  auto state = state_;
  std::optional<Error> error;
  std::optional<Content> answer;
  if (fault.kind == ContentFault::Fail) {
    error = fault.error;
  } else {
    answer = std::move(content);
  }
  detail::runOnWorker(
      [state, done = std::move(done), answer = std::move(answer), error = std::move(error)]() mutable {
        {
          // Counted before done runs, so a callback that reads the counters finds itself included.
          // The lock ends first, which lets the callback call the backend again.
          std::lock_guard<std::mutex> lock(state->mutex);
          state->counters.completions++;
        }
        done(std::move(answer), std::move(error));
      },
      fault.kind == ContentFault::Delay ? fault.delayMs : 0);
}

std::vector<ScreenInfo> FakeBackend::screens() {
  std::vector<ScreenInfo> out;
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->counters.screens++;
  for (const auto& d : state_->scene.displays) out.push_back({d.id, d.frame.width, d.frame.height, d.name, d.maxEdr});
  return out;
}

// Failed attempts also count and update lastTarget; only a target present in the scene gets a
// grabber.
std::unique_ptr<Grabber> FakeBackend::openGrabber(const CaptureTarget& target, Error* error) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->counters.openGrabber++;
  state_->counters.lastTarget = target;
  bool exists = target.kind == CaptureTarget::SingleWindow ? findWindow(state_->scene, target.id) != nullptr
                                                           : findDisplay(state_->scene, target.id) != nullptr;
  if (!exists) {
    if (error)
      *error = {std::string("The capture target is not available"), std::string("Choose another window or display"),
                std::string("No such window or display")};
    return nullptr;
  }
  // The new slot's position becomes the grabber's index. Slots are not removed when a grabber
  // closes, so indexes stay valid.
  state_->counters.grabsPerGrabber.push_back(0);
  state_->counters.liveGrabbers++;
  return std::make_unique<FakeGrabber>(state_, target, state_->counters.grabsPerGrabber.size() - 1);
}

std::unique_ptr<AudioCapture> FakeBackend::openAudio(const CaptureTarget& target, int rate, int channels,
                                                     Error* error) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->counters.openAudio++;
  state_->counters.lastTarget = target;
  // The rate must be positive because read divides by it. The target is recorded but not looked
  // up.
  if (state_->audioOpenFails || rate <= 0 || channels <= 0) {
    if (error)
      *error = {std::string("Audio capture unavailable"), std::string("Start a PulseAudio-compatible sound server"),
                std::string("No sound server reachable")};
    return nullptr;
  }
  state_->counters.liveAudio++;
  return std::make_unique<FakeAudio>(state_, rate, channels);
}

void FakeBackend::pushContentFault(ContentFault fault) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->queuedFaults.push_back(std::move(fault));
}

void FakeBackend::setContentFault(ContentFault fault) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->standingFault = std::move(fault);
}

void FakeBackend::setFrameworkAvailable(bool available) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->frameworkAvailable = available;
}

// Sets the number of refusals left, replacing any remainder; 0 cancels them.
void FakeBackend::throwOnNextRequests(int count) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->throwCount = count;
}

// The change runs with the state mutex held, so it must not call back into methods that lock it.
void FakeBackend::mutateScene(const std::function<void(FakeScene&)>& change) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  change(state_->scene);
}

bool FakeBackend::updateWindow(uint32_t id, const std::function<void(FakeWindow&)>& change) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  for (auto& fw : state_->scene.windows) {
    if (fw.window.id == id) {
      change(fw);
      return true;
    }
  }
  return false;
}

// Index 0 is the front of the stack, as raiseWindow also assumes.
void FakeBackend::addWindow(FakeWindow window, bool atFront) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  auto& ws = state_->scene.windows;
  ws.insert(atFront ? ws.begin() : ws.end(), std::move(window));
}

bool FakeBackend::removeWindow(uint32_t id) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  auto& ws = state_->scene.windows;
  for (auto it = ws.begin(); it != ws.end(); ++it) {
    if (it->window.id == id) {
      ws.erase(it);
      return true;
    }
  }
  return false;
}

bool FakeBackend::raiseWindow(uint32_t id) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  auto& ws = state_->scene.windows;
  for (auto it = ws.begin(); it != ws.end(); ++it) {
    if (it->window.id == id) {
      // Moved out before the erase, which destroys the element and invalidates the iterator; the
      // loop ends right after.
      FakeWindow fw = std::move(*it);
      ws.erase(it);
      ws.insert(ws.begin(), std::move(fw));
      return true;
    }
  }
  return false;
}

// Returns a copy, so the caller can inspect it without the lock and later changes do not reach it.
FakeScene FakeBackend::scene() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->scene;
}

void FakeBackend::failNextGrabs(int count) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->failGrabs = count;
}

void FakeBackend::setFrozen(bool frozen) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->frozen = frozen;
}

void FakeBackend::setAudioOpenFails(bool fails) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->audioOpenFails = fails;
}

void FakeBackend::setAudioNoData(bool noData) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->audioNoData = noData;
}

// Overrides the size of every read until set back to zero or less.
void FakeBackend::setAudioChunkFrames(int frames) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->audioChunkFrames = frames;
}

Counters FakeBackend::counters() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->counters;
}

}  // namespace oru::desktop::fake
