#pragma once

#include <cstdint>

#include "cRetryHandler.h"

namespace qarn::oru {

// Restarts the pipeline on the first error; stops it on every later one (never reset).
class cRetryHandlerOnce : public cRetryHandler {
 public:
  bool retry(cPipeline* pipeline) override;

 private:
  int32_t mRetried = 0;
};

}  // namespace qarn::oru
