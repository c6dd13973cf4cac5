/*
 * Holds a window's number and optional title; titles are taken by value and moved into place.
 */
#include "WindowInfo.h"

namespace qarn::oru {

WindowInfo::WindowInfo(uint32_t windowId, std::optional<std::string> windowName)
    : mWindowId(windowId), mWindowName(std::move(windowName)) {}

uint32_t WindowInfo::windowId() const { return mWindowId; }

void WindowInfo::setWindowId(uint32_t windowId) { mWindowId = windowId; }

// The reference is to the member itself, so it shows later setWindowName() calls and must not
// outlive this object.
const std::optional<std::string>& WindowInfo::windowName() const { return mWindowName; }

void WindowInfo::setWindowName(std::optional<std::string> windowName) { mWindowName = std::move(windowName); }

}  // namespace qarn::oru
