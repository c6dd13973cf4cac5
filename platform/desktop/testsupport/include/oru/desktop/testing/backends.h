#pragma once
// Constructors of the built-in backends, used by the selection.
#include <memory>
#include <string>

#include "oru/desktop/desktop.h"

namespace oru::desktop::detail {

// No displays, windows or applications; content requests complete at once with the empty
// content (on a worker); grabbers and audio captures cannot be opened.
std::shared_ptr<Backend> makeNoneBackend();

// The X11 backend on `displayName` (null: $DISPLAY), or null when no display opens.
// `shownName` receives the display's name as Xlib shows it.
std::shared_ptr<Backend> makeX11Backend(const char* displayName, std::string* shownName);

}  // namespace oru::desktop::detail
