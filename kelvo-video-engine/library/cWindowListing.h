#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "cWindowPreview.h"

namespace qarn::oru {

// Lists the candidate windows of one process with their previews: one thread per window,
// started 100 ms apart, all joined before the listing is returned. Static functions only.
class cWindowListing {
 public:
  using tListing = std::unordered_map<long long, cWindowPreview>;

  // pid 0: this process's windows, 1: every process's, any other: that process's. The
  // fourth argument is handed to the window access as it is.
  static std::shared_ptr<tListing> getWindowListing(unsigned pid, std::string windowNameHint, bool previewsWanted,
                                                    bool listFlag, bool excludeWithoutPreview);
  // The body of one preview thread: adds the window unless it is to be left out for want
  // of a picture; an id already listed keeps its first entry. Never throws.
  static void startWindowListThread(std::shared_ptr<tListing> listing, long long windowId, std::string label,
                                    bool retrievePreview, int snapshotArgument, bool excludeWithoutPreview);
  // Always takes a picture; withLabel reads the window's title, otherwise the label is "".
  static cWindowPreview getWindowPreview(long long windowId, bool withLabel, int snapshotArgument);
  static bool isAvailableWindow(long long windowId);

 private:
  // Serialises the preview threads' inserts into a shared listing.
  static std::mutex sInsertMutex;
};

}  // namespace qarn::oru
