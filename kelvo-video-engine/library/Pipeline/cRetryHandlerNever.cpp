/*
 * Answers every error with a stop and reports that the pipeline does not go on.
 */
#include "cRetryHandlerNever.h"

#include "cPipeline.h"

namespace qarn::oru {

bool cRetryHandlerNever::retry(cPipeline* pipeline) {
  pipeline->stopWithinThread();
  return false;
}

}  // namespace qarn::oru
