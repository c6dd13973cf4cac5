/*
 * Defines the destructor and the getter for a restart flag that derived classes can set.
 */
#include "cCaptureAutoAppSrc.h"

namespace qarn::oru {

cCaptureAutoAppSrc::~cCaptureAutoAppSrc() = default;

bool cCaptureAutoAppSrc::mustRestart() const { return mMustRestart; }

}  // namespace qarn::oru
