#pragma once

#include <gst/gst.h>

namespace qarn::oru {

// An app source whose frames the engine fetches and pushes itself.
class cCaptureAutoAppSrc {
 public:
  virtual ~cCaptureAutoAppSrc();

  // The next frame (owned by the caller), or null.
  virtual GstBuffer* retrieveData() = 0;
  bool mustRestart() const;

 protected:
  bool mMustRestart = false;
};

}  // namespace qarn::oru
