/*
 * Allows one restart per handler object, then answers each later error with a stop.
 */
#include "cRetryHandlerOnce.h"

#include "cPipeline.h"

namespace qarn::oru {

bool cRetryHandlerOnce::retry(cPipeline* pipeline) {
  if (mRetried == 0) {
    // Set before the restart, so an error handled while restarting already counts as a later one.
    mRetried = 1;
    pipeline->restartWithinThread();
    return true;
  }
  pipeline->stopWithinThread();
  return false;
}

}  // namespace qarn::oru
