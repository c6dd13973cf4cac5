#pragma once

#include "cRetryHandler.h"

namespace qarn::oru {

// Restarts the pipeline on every error and always goes on.
class cRetryHandlerAlways : public cRetryHandler {
 public:
  bool retry(cPipeline* pipeline) override;

};

}  // namespace qarn::oru
