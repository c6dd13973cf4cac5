#include "BridgeObjC.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "oru/os/oru_os.h"

namespace qarn::oru {
namespace {

namespace desktop = ::oru::desktop;

constexpr auto kShareableContentWait = std::chrono::seconds(2);

// The format must consume exactly one int; text beyond 255 characters is cut off.
std::string format(const char* fmt, int value) {
  char line[256];
  std::snprintf(line, sizeof line, fmt, value);
  return line;
}

}  // namespace

std::optional<desktop::Content> GetShareableContent() {
  auto backend = desktop::current();
  if (!backend->frameworkAvailable()) {
    // No request can be made: the wait runs out.
    std::this_thread::sleep_for(kShareableContentWait);
    return std::nullopt;
  }
  // Shared with the completion, which may come after the wait gave up.
  struct State {
    std::mutex mutex;
    std::condition_variable signal;
    bool done = false;
    std::optional<desktop::Content> content;
  };
  auto state = std::make_shared<State>();
  backend->requestContent(true, false, [state](std::optional<desktop::Content> content,
                                               std::optional<desktop::Error> error) {
    if (error) {
      ::oru::os::systemLog("Unable to retrieve the shareable content: " + desktop::errorText(error->description) +
                           " - " + desktop::errorText(error->recoverySuggestion) + " - " +
                           desktop::errorText(error->failureReason));
    }
    std::lock_guard<std::mutex> lock(state->mutex);
    // Content and flag are set under the same lock, so a waiter that sees done also sees the
    // result. After an error the content stays empty.
    if (!error) state->content = std::move(content);
    state->done = true;
    state->signal.notify_all();
  });
  // Locked only after the request has been issued, so a completion that runs at once on this
  // thread can take the mutex itself.
  std::unique_lock<std::mutex> lock(state->mutex);
  // The predicate covers spurious wake-ups and a completion that finished before the wait began.
  state->signal.wait_for(lock, kShareableContentWait, [&state] { return state->done; });
  // The result is copied while the lock is still held, because a late completion may yet write to
  // the state.
  return state->content;
}

// The pointer refers into the given content and is valid only as long as that object lives and is
// not changed.
const desktop::Window* GetWindowFromWindowId(const std::optional<desktop::Content>& content, int windowId) {
  if (!content) return nullptr;
  for (const auto& window : content->windows)
    if (window.id == static_cast<uint32_t>(windowId)) return &window;
  return nullptr;
}

std::vector<WindowInfo> BridgeObjC::retrieveWindowInfos(unsigned pid, const char* windowNameHint) {
  std::vector<WindowInfo> infos;
  auto backend = desktop::current();
  const bool everyProcess = pid == 1;
  const int32_t owner = pid == 0 ? backend->ownProcessId() : static_cast<int32_t>(pid);
  for (const auto& record :
       backend->windowList(desktop::kListOnScreenOnly | desktop::kListExcludeDesktopElements, 0)) {
    if (!everyProcess && record.ownerPid != owner) continue;
    WindowInfo info(record.number, record.name);
    if (!info.windowName()) continue;
    // An empty hint matches every title.
    if (windowNameHint != nullptr && std::strstr(info.windowName()->c_str(), windowNameHint) == nullptr) continue;
    infos.push_back(std::move(info));
  }
  return infos;
}

bool BridgeObjC::isAvailableWindow(unsigned windowId) {
  for (const auto& record : desktop::current()->windowList(
           desktop::kListOnScreenOnly | desktop::kListExcludeDesktopElements, 0)) {
    // The first record with this number settles the answer.
    if (record.number == windowId) return record.name.has_value();
  }
  return false;
}

std::optional<std::string> BridgeObjC::retrieveWindowName(unsigned windowId) {
  auto records = desktop::current()->windowList(desktop::kListIncludingWindow, windowId);
  // Anything but exactly one record counts as an unknown window.
  if (records.size() != 1) return std::nullopt;
  return records.front().name;
}

CGSize BridgeObjC::getWindowSize(unsigned windowId) {
  auto content = GetShareableContent();
  // The window points into the local content, so its size is copied out before returning.
  const desktop::Window* window = GetWindowFromWindowId(content, static_cast<int>(windowId));
  if (window == nullptr) {
    ::oru::os::systemLog(format("Unable to find the window ID %d", static_cast<int>(windowId)));
    return {};
  }
  return {window->frame.width, window->frame.height};
}

std::optional<std::vector<double>> BridgeObjC::retrieveWindowSize(unsigned windowId) {
  CGSize size = getWindowSize(windowId);
  // A missing window and a zero-sized one look the same here. Fractions round up, so 800.5 x 600
  // gives 801 x 600.
  if (size.width != 0 && size.height != 0) return std::vector<double>{std::ceil(size.width), std::ceil(size.height)};
  ::oru::os::systemLog(format("Unable to retrieve window's size (id : %d) (cannot create image)",
                              static_cast<int>(windowId)));
  return std::nullopt;
}

void BridgeObjC::imageToRawBuffer(const ImageRecord& image, char** out) {
  // The check avoids a division by zero. With 32 bits per pixel, 8 per component and width 3, a
  // packed row is 3 * 4 * 1 = 12 bytes.
  const size_t components = image.bitsPerComponent ? image.bitsPerPixel / image.bitsPerComponent : 0;
  const size_t bytesPerComponent = image.bitsPerComponent / 8;
  const size_t packedRow = image.width * components * bytesPerComponent;
  *out = static_cast<char*>(std::malloc(image.height * packedRow));
  if (*out == nullptr || image.data == nullptr) return;
  // Rows are copied singly because the source stride may exceed the packed row: with 16 bytes per
  // row and 12 packed, 4 are skipped each time.
  for (size_t row = 0; row < image.height; ++row)
    std::memcpy(*out + row * packedRow, image.data + row * image.bytesPerRow, packedRow);
}

}  // namespace qarn::oru
