#include "cErrorPipelineOru.h"

cErrorPipelineOru::cErrorPipelineOru(const OruStreamInformationWithId& info) : cStreamingPipelineOru(info) {
  mRunning.store(true);
}

bool cErrorPipelineOru::stop() {
  mRunning.store(false);
  return true;
}

OruStatus cErrorPipelineOru::getStatus() {
  OruStatus status = statusWithInformation();
  if (isRunning()) {
    status.outputBitrateKbps = -1;
    status.status = "error";
  } else {
    status.outputBitrateKbps = 0;
    status.status = "not-started";
  }
  return status;
}
