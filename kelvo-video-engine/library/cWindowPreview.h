#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cWindowDimension.h"

namespace qarn::oru {

// One desktop window as the window chooser shows it: id, title, size, owning application
// and a base64 JPEG picture taken by a short-lived snapshot pipeline.
class cWindowPreview {
 public:
  // An empty label reads the window's title; with retrievePreview the picture is taken
  // last, after the title, size and application name.
  cWindowPreview(long long windowId, std::optional<std::string> label, bool retrievePreview, int snapshotArgument);
  virtual ~cWindowPreview();
  cWindowPreview(const cWindowPreview&) = default;
  cWindowPreview& operator=(const cWindowPreview&) = default;
  cWindowPreview(cWindowPreview&&) = default;
  cWindowPreview& operator=(cWindowPreview&&) = default;

  // True when a picture came. The size keeps its earlier value when none came.
  bool retrieveWindowPreview();
  void retrieveWindowName();
  bool retrieveWindowDimension();
  bool retrieveApplicationName();

  // With refresh, each first re-reads its field.
  std::string getWindowLabel(bool refresh);
  std::string getWindowPreview(bool refresh);
  uint64_t getWindowPreviewSize(bool refresh);
  cWindowDimension getWindowDimension(bool refresh);
  std::string getApplicationName(bool refresh);
  int64_t getWindowId() const;

 private:
  int64_t mWindowId;
  std::string mLabel;
  std::string mPreview;
  uint64_t mPreviewSize = 0;
  int32_t mSnapshotArgument;
  cWindowDimension mDimension{0, 0};
  std::string mApplicationName = "unknown";
};

}  // namespace qarn::oru
