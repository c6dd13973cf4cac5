/*
 * Answers every error with a restart and reports success without checking how the restart went.
 */
#include "cRetryHandlerAlways.h"

#include "cPipeline.h"

namespace qarn::oru {

bool cRetryHandlerAlways::retry(cPipeline* pipeline) {
  pipeline->restartWithinThread();
  return true;
}

}  // namespace qarn::oru
