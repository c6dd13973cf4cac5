/*
 * Builds a map from window id to preview: the matching windows come from the native window access,
 * and each gets a worker that makes its preview and inserts it. The calling thread reads the
 * labels, starts the workers with a pause after each, and joins them before handing the map back,
 * so the caller can read it without a lock. The workers meet at the map, whose mutex is held for
 * the insert but not while a picture is taken, so pictures can overlap.
 */
#include "cWindowListing.h"

#include <chrono>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "OruTrace.h"
#include "cWindowCaptureNative.h"

namespace qarn::oru {

// Being static, it is shared by listings that run at the same time, which then also wait for each
// other's inserts.
std::mutex cWindowListing::sInsertMutex;

namespace {

// Joins every thread still joinable, whichever way the listing is left.
class cThreadJoiner {
 public:
  explicit cThreadJoiner(std::vector<std::thread>& threads) : mThreads(threads) {}
  ~cThreadJoiner() {
    for (auto& thread : mThreads)
      if (thread.joinable()) thread.join();
  }
  cThreadJoiner(const cThreadJoiner&) = delete;
  cThreadJoiner& operator=(const cThreadJoiner&) = delete;

 private:
  std::vector<std::thread>& mThreads;
};

}  // namespace

std::shared_ptr<cWindowListing::tListing> cWindowListing::getWindowListing(unsigned pid, std::string windowNameHint,
                                                                           bool previewsWanted, bool listFlag,
                                                                           bool excludeWithoutPreview) {
  auto listing = std::make_shared<tListing>();
  listing->max_load_factor(1.0f);
  const auto infos = cWindowCaptureNative::retrieveWindowInfos(pid, std::move(windowNameHint), listFlag);

  std::vector<std::thread> threads;
  threads.reserve(infos.size());
  // Declared after the vector, so it is destroyed first and joins while the threads still exist.
  // If the loop throws, destroying a joinable std::thread would end the process.
  cThreadJoiner joiner(threads);
  for (const auto& info : infos) {
    const long long id = info.getWindowId();
    std::string label = cWindowCaptureNative::retrieveWindowNamePrintable(id);
    try {
      // The label is copied, not moved, because the fallback below still needs it when the start
      // fails.
      threads.emplace_back(&cWindowListing::startWindowListThread, listing, id, label, previewsWanted, 1,
                           excludeWithoutPreview);
    } catch (const std::system_error&) {
      // No thread could be started: this window's preview is taken here.
      startWindowListThread(listing, id, std::move(label), previewsWanted, 1, excludeWithoutPreview);
    }
    std::this_thread::sleep_for(std::chrono::nanoseconds(100000000));
  }
  for (auto& thread : threads) thread.join();
  return listing;
}

void cWindowListing::startWindowListThread(std::shared_ptr<tListing> listing, long long windowId, std::string label,
                                           bool retrievePreview, int snapshotArgument, bool excludeWithoutPreview) {
  // An exception leaving a thread's body would end the process: the window is left out.
  try {
    cWindowPreview preview(windowId, std::move(label), retrievePreview, snapshotArgument);
    // A size of 0 counts as a missing picture just when one was asked for; without previews it is
    // the normal value.
    if (retrievePreview && excludeWithoutPreview && preview.getWindowPreviewSize(false) == 0) {
      ORU_TRACE("Window ID [" + std::to_string(windowId) +
                "] excludes from the window list since we are not able to capture its preview");
      return;
    }
    std::lock_guard<std::mutex> lock(sInsertMutex);
    listing->try_emplace(windowId, std::move(preview));
  } catch (const std::exception& error) {
    ORU_TRACE("Window ID [" + std::to_string(windowId) + "] preview failed: " + error.what());
  } catch (...) {
    ORU_TRACE("Window ID [" + std::to_string(windowId) + "] preview failed: unknown exception");
  }
}

cWindowPreview cWindowListing::getWindowPreview(long long windowId, bool withLabel, int snapshotArgument) {
  // An unset label makes the preview read the title itself; an empty string counts as a label
  // already given.
  std::optional<std::string> label;
  if (!withLabel) label = std::string("");
  return cWindowPreview(windowId, std::move(label), true, snapshotArgument);
}

bool cWindowListing::isAvailableWindow(long long windowId) { return cWindowCaptureNative::isWindowCapturable(windowId); }

}  // namespace qarn::oru
