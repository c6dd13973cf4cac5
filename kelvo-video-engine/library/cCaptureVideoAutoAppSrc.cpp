/*
 * Defines the constructor and destructor out of line; both are defaulted.
 */
#include "cCaptureVideoAutoAppSrc.h"

namespace qarn::oru {

cCaptureVideoAutoAppSrc::cCaptureVideoAutoAppSrc() = default;

cCaptureVideoAutoAppSrc::~cCaptureVideoAutoAppSrc() = default;

}  // namespace qarn::oru
