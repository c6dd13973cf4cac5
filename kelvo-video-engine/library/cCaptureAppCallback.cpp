/*
 * Stores two independent pairs of handler and user pointer, to be read back by the code that
 * connects them. No handler is called here.
 */
#include "cCaptureAppCallback.h"

namespace qarn::oru {

cCaptureAppCallback::~cCaptureAppCallback() = default;

// Replaces both halves of the pair, and null is stored like any other value. The user pointer is
// not owned here, so its target must live as long as the handler may use it.
bool cCaptureAppCallback::setNeedDataCallback(tAppSrcCallback callback, void* userData) {
  mNeedDataCallback = callback;
  mNeedDataUserData = userData;
  return true;
}

bool cCaptureAppCallback::setEnoughDataCallback(tAppSrcCallback callback, void* userData) {
  mEnoughDataCallback = callback;
  mEnoughDataUserData = userData;
  return true;
}

cCaptureAppCallback::tAppSrcCallback cCaptureAppCallback::GetNeedDataCallback() const { return mNeedDataCallback; }

void* cCaptureAppCallback::GetNeedDataCustomData() const { return mNeedDataUserData; }

cCaptureAppCallback::tAppSrcCallback cCaptureAppCallback::GetEnoughDataCallback() const {
  return mEnoughDataCallback;
}

void* cCaptureAppCallback::GetEnoughDataCustomData() const { return mEnoughDataUserData; }

}  // namespace qarn::oru
