#pragma once

#include "cCaptureAutoAppSrc.h"
#include "cCaptureVideoAppSrc.h"

namespace qarn::oru {

// A video app source whose frames the engine retrieves and pushes itself.
class cCaptureVideoAutoAppSrc : public cCaptureVideoAppSrc, public cCaptureAutoAppSrc {
 public:
  cCaptureVideoAutoAppSrc();
  ~cCaptureVideoAutoAppSrc() override;
};

}  // namespace qarn::oru
