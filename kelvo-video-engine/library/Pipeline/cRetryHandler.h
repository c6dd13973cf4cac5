#pragma once

namespace qarn::oru {

class cPipeline;

// What a pipeline does when its capture source or its streaming output reports an
// error; called on the pipeline's control thread. Held by std::shared_ptr.
class cRetryHandler {
 public:
  virtual ~cRetryHandler();
  // True when the pipeline was restarted and goes on.
  virtual bool retry(cPipeline* pipeline) = 0;
};

}  // namespace qarn::oru
