#pragma once

#include "cRetryHandler.h"

namespace qarn::oru {

// Stops the pipeline on every error.
class cRetryHandlerNever : public cRetryHandler {
 public:
  bool retry(cPipeline* pipeline) override;

};

}  // namespace qarn::oru
