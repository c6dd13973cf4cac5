// Chooses the process's backend once, on first use, from ORU_SCK_BACKEND:
//   unset or empty  x11 when a display opens, otherwise none (a user is never shown fake windows)
//   "fake"          the fake scene of ORU_SCK_FAKE, else the default scene
//   "x11"           x11 when a display opens, otherwise none
//   anything else   as unset
// The choice is written as exactly one line on standard error, with the reason when the
// value was not understood, no display opened for x11, or scene items were skipped.
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "oru/desktop/testing/backend_fake.h"
#include "oru/desktop/testing/backends.h"
#include "oru/desktop/desktop.h"

namespace oru::desktop {
namespace {

struct Slots {
  std::mutex mutex;
  std::shared_ptr<Backend> selected;
  std::shared_ptr<Backend> installed;
};

// Never destroyed: GStreamer threads may still ask for the backend during exit.
Slots& slots() {
  static auto* s = new Slots;
  return *s;
}

// Outside text shown on the line: printable ASCII only.
std::string shown(const std::string& text) {
  std::string out;
  for (char c : text) out.push_back(c >= 0x20 && c < 0x7f ? c : '?');
  return out;
}

std::shared_ptr<Backend> select() {
  const char* raw = std::getenv("ORU_SCK_BACKEND");
  std::string asked = raw ? raw : "";
  std::string line = "oru desktop: backend ";
  std::shared_ptr<Backend> chosen;
  if (asked == "fake") {
    const char* sceneText = std::getenv("ORU_SCK_FAKE");
    std::string detail;
    if (sceneText && *sceneText) {
      auto parsed = fake::parseScene(sceneText);
      detail = "ORU_SCK_FAKE scene: " + std::to_string(parsed.scene.displays.size()) + " display(s), " +
               std::to_string(parsed.scene.windows.size()) + " window(s)";
      if (!parsed.malformed.empty()) {
        detail += "; skipped malformed items:";
        for (const auto& item : parsed.malformed) detail += " \"" + shown(item) + "\"";
      }
      chosen = std::make_shared<fake::FakeBackend>(std::move(parsed.scene));
    } else {
      detail = "default scene";
      chosen = std::make_shared<fake::FakeBackend>();
    }
    line += "fake (" + detail + ")";
  } else {
    std::string note;
    if (!asked.empty() && asked != "x11")
      note = "unknown ORU_SCK_BACKEND \"" + shown(asked) + "\" (accepted: fake, x11) treated as unset; ";
    std::string display;
    chosen = detail::makeX11Backend(nullptr, &display);
    if (chosen) {
      line += "x11 (" + note + "display " + shown(display) + ")";
    } else {
      chosen = detail::makeNoneBackend();
      line += "none (" + note + (asked == "x11" ? "x11 requested but no display could be opened; no windows"
                                                : "no display could be opened; no windows") + ")";
    }
  }
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  return chosen;
}

}  // namespace

std::shared_ptr<Backend> current() {
  static std::once_flag once;
  Slots& s = slots();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.installed) return s.installed;
  }
  std::call_once(once, [&s]() {
    auto chosen = select();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.selected = std::move(chosen);
  });
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.installed ? s.installed : s.selected;
}

namespace testing {

void install(std::shared_ptr<Backend> backend) {
  std::lock_guard<std::mutex> lock(slots().mutex);
  slots().installed = std::move(backend);
}

void reset() {
  std::lock_guard<std::mutex> lock(slots().mutex);
  slots().installed.reset();
}

}  // namespace testing
}  // namespace oru::desktop
