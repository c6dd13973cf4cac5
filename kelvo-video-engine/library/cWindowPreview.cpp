/*
 * Gathers what a chooser needs to know about one window, looked up by its id, and keeps it as a
 * snapshot. The constructor fills the fields once; after that the getters return copies of the
 * stored values and go back to the window only when asked to refresh. Title, size and application
 * name come straight from cWindowCaptureNative, while each picture needs a pipeline built for that
 * one call.
 */
#include "cWindowPreview.h"

#include <utility>

#include "OruTrace.h"
#include "cWindowCaptureAndSnapshotPipelineBuilder.h"
#include "cWindowCaptureNative.h"

namespace qarn::oru {

cWindowPreview::cWindowPreview(long long windowId, std::optional<std::string> label, bool retrievePreview,
                               int snapshotArgument)
    : mWindowId(windowId), mSnapshotArgument(snapshotArgument) {
  // A label that is present but empty is kept; only std::nullopt makes the window's own title be
  // read.
  if (label)
    mLabel = std::move(*label);
  else
    retrieveWindowName();
  retrieveWindowDimension();
  retrieveApplicationName();
  if (retrievePreview) retrieveWindowPreview();
}

cWindowPreview::~cWindowPreview() = default;

bool cWindowPreview::retrieveWindowPreview() {
  ORU_TRACE("retrieve Window Preview for Window ID " + std::to_string(mWindowId));
  auto pipeline = cWindowCaptureAndSnapshotPipelineBuilder(mWindowId, mSnapshotArgument).make();
  pipeline->setPipelineName("windowpreview-" + std::to_string(mWindowId));
  // The sample call writes the size only when a sample came; the field keeps its value
  // otherwise.
  unsigned long size = static_cast<unsigned long>(mPreviewSize);
  // mPreview is overwritten even when no sample came, so after a failed retake the picture is
  // empty while the size still belongs to the earlier one. Judge success by the return value, not
  // by the size.
  mPreview = pipeline->getAppSinkSampleRaw(size, true);
  mPreviewSize = size;
  ORU_TRACE("Window Preview Size [" + std::to_string(mPreview.size()) + "] for Window ID [" +
            std::to_string(mWindowId) + "]");
  return !mPreview.empty();
}

void cWindowPreview::retrieveWindowName() { mLabel = cWindowCaptureNative::retrieveWindowName(mWindowId); }

bool cWindowPreview::retrieveWindowDimension() {
  mDimension = cWindowCaptureNative::retrieveWindowSize(mWindowId);
  return true;
}

bool cWindowPreview::retrieveApplicationName() {
  mApplicationName = cWindowCaptureNative::retrieveAffiliatedApplicationName(mWindowId);
  return true;
}

std::string cWindowPreview::getWindowLabel(bool refresh) {
  // A refresh replaces a label given to the constructor with the window's title.
  if (refresh) retrieveWindowName();
  return mLabel;
}

std::string cWindowPreview::getWindowPreview(bool refresh) {
  if (refresh) retrieveWindowPreview();
  return mPreview;
}

uint64_t cWindowPreview::getWindowPreviewSize(bool refresh) {
  // This takes a whole new picture, not just its size. To get a matching pair, refresh through one
  // getter and read the other with false.
  if (refresh) retrieveWindowPreview();
  return mPreviewSize;
}

cWindowDimension cWindowPreview::getWindowDimension(bool refresh) {
  if (refresh) retrieveWindowDimension();
  return mDimension;
}

std::string cWindowPreview::getApplicationName(bool refresh) {
  if (refresh) retrieveApplicationName();
  return mApplicationName;
}

int64_t cWindowPreview::getWindowId() const { return mWindowId; }

}  // namespace qarn::oru
