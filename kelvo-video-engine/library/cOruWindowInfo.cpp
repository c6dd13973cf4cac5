#include "cOruWindowInfo.h"

namespace qarn::oru {

cOruWindowInfo::cOruWindowInfo(long long windowId, std::string windowName)
    : mWindowId(windowId), mWindowName(std::move(windowName)) {}

long long cOruWindowInfo::getWindowId() const { return mWindowId; }

std::string cOruWindowInfo::getWindowName() const { return mWindowName; }

}  // namespace qarn::oru
