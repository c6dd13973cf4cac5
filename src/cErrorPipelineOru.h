#pragma once

#include "cStreamingPipelineOru.h"

// Stands in the table for a window that could not be captured: nothing is built or
// started; it counts as running (status "error") until it is stopped.
class cErrorPipelineOru : public cStreamingPipelineOru {
 public:
  explicit cErrorPipelineOru(const OruStreamInformationWithId& info);

  // Not running afterwards; keeps the room and URL.
  bool stop() override;
  OruStatus getStatus() override;
};
