#pragma once
// The fake backend: a deterministic scene with fault injection for tests. Every member,
// the injections included, is thread-safe while streams run.
//
// Synthetic pixels: the background is colourOf(id); a 2-pixel white bar at x = 2n mod
// width; the grab counter n as a little-endian uint64 in the first 8 bytes of row 0; with
// the cursor asked for, a 4x4 block of kCursorColour at the centre.
// Synthetic audio: planar float, channel c a sine of 440 x (c + 1) Hz, paced in real time.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "oru/desktop/desktop.h"
#include "oru/desktop/testing/fake_scene.h"

namespace oru::desktop::fake {

// What one content request does.
struct ContentFault {
  enum Kind { Normal, Fail, NoCompletion, Delay };  // (not "None": Xlib defines that name as a macro)
  Kind kind = Normal;
  Error error;      // Fail: the error delivered (any text may be absent)
  int delayMs = 0;  // Delay: the completion comes this late

  static ContentFault none() { return {}; }
  static ContentFault fail(Error e) { return {Fail, std::move(e), 0}; }
  static ContentFault noCompletion() { return {NoCompletion, {}, 0}; }
  static ContentFault delay(int ms) { return {Delay, {}, ms}; }
};

struct Counters {
  uint64_t windowList = 0, requestContent = 0, completions = 0, screens = 0;
  uint64_t openGrabber = 0, openAudio = 0, grabs = 0, audioReads = 0;
  uint64_t liveGrabbers = 0, liveAudio = 0;  // opened and not yet destroyed
  std::optional<CaptureTarget> lastTarget;
  std::vector<uint64_t> grabsPerGrabber;  // in the order the grabbers were opened
};

class FakeBackend : public Backend {
 public:
  explicit FakeBackend(FakeScene scene = FakeScene::defaults());
  ~FakeBackend() override;

  const char* name() const override;
  bool frameworkAvailable() const override;
  int32_t ownProcessId() const override;
  std::vector<WindowRecord> windowList(uint32_t option, uint32_t relativeTo) override;
  void requestContent(bool excludeDesktopWindows, bool onScreenOnly, ContentDone done) override;
  std::vector<ScreenInfo> screens() override;
  std::unique_ptr<Grabber> openGrabber(const CaptureTarget& target, Error* error) override;
  std::unique_ptr<AudioCapture> openAudio(const CaptureTarget& target, int rate, int channels,
                                          Error* error) override;

  // Content requests: queued faults apply to the next requests in order (queue none() to
  // aim at a later one); the standing fault applies once the queue is empty.
  void pushContentFault(ContentFault fault);
  void setContentFault(ContentFault fault);
  void setFrameworkAvailable(bool available);
  // The next `count` content requests throw std::runtime_error on the caller's thread.
  void throwOnNextRequests(int count);

  // Scene changes. A window removed from the scene is closed: its grabbers answer Gone.
  void mutateScene(const std::function<void(FakeScene&)>& change);
  bool updateWindow(uint32_t id, const std::function<void(FakeWindow&)>& change);
  void addWindow(FakeWindow window, bool atFront = true);
  bool removeWindow(uint32_t id);
  bool raiseWindow(uint32_t id);
  FakeScene scene() const;

  // Grabs: the next `count` grabs (of any grabber) answer Failed; frozen grabbers repeat the
  // same pixels with the counter stopped.
  void failNextGrabs(int count);
  void setFrozen(bool frozen);

  // Audio: openAudio fails; reads return no data; the frames delivered per read (0: as asked).
  void setAudioOpenFails(bool fails);
  void setAudioNoData(bool noData);
  void setAudioChunkFrames(int frames);

  Counters counters() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace oru::desktop::fake
