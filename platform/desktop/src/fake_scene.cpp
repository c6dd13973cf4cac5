/*
 * Builds the scenes of the fake desktop, either a fixed default or one parsed from text, and gives
 * each id a colour. Scene text is a list of items split by ';', with fields split by ':', as in
 * "display=1:1920x1080:Main;window=7:Title:App:self:640x360:offscreen". Items that do not parse
 * are collected, and the rest still form a scene.
 */
#include "oru/desktop/testing/fake_scene.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <limits>

namespace oru::desktop::fake {
namespace {

// Keeps empty parts, so "a::b" gives three, and an empty text gives one empty part.
std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  for (;;) {
    auto at = text.find(sep, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

bool parseId(const std::string& text, uint32_t& out) {
  // Checked first because strtoull would accept signs and leading spaces.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
  // Zero is refused as an id; the largest accepted is 4294967295.
  if (errno != 0 || v == 0 || v > std::numeric_limits<uint32_t>::max()) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

// Accepts "self" for this process and, unlike parseId, also 0.
bool parsePid(const std::string& text, int32_t& out) {
  if (text == "self") {
    out = static_cast<int32_t>(getpid());
    return true;
  }
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  long long v = std::strtoll(text.c_str(), nullptr, 10);
  if (errno != 0 || v > std::numeric_limits<int32_t>::max()) return false;
  out = static_cast<int32_t>(v);
  return true;
}

bool parseNumber(const std::string& text, double& out) {
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return false;
  char* end = nullptr;
  out = std::strtod(text.c_str(), &end);
  // The whole text must be used: "1.2.3" stops after 1.2 and fails.
  return end == text.c_str() + text.size();
}

bool parseSize(const std::string& text, double& w, double& h) {
  auto x = text.find('x');
  return x != std::string::npos && parseNumber(text.substr(0, x), w) && parseNumber(text.substr(x + 1), h);
}

bool parseDisplay(const std::string& value, Display& d) {
  auto parts = split(value, ':');
  if (parts.size() < 3) return false;
  if (!parseId(parts[0], d.id) || !parseSize(parts[1], d.frame.width, d.frame.height)) return false;
  // For "1:1920x1080:A:B" the offset is 1 + 9 + 2 = 12, which leaves "A:B".
  d.name = value.substr(parts[0].size() + parts[1].size() + 2);  // the name may hold ':'
  return !d.name.empty();
}

bool parseWindow(const std::string& value, FakeWindow& fw) {
  auto parts = split(value, ':');
  if (parts.size() < 5) return false;
  Window& w = fw.window;
  if (!parseId(parts[0], w.id)) return false;
  // This marker leaves the title unset, while an empty field sets an empty title.
  if (parts[1] != "-untitled") w.title = parts[1];
  fw.appName = parts[2];
  if (!parsePid(parts[3], w.ownerPid) || !parseSize(parts[4], w.frame.width, w.frame.height)) return false;
  // Flags may come in any order; an unknown one rejects the whole window.
  for (size_t i = 5; i < parts.size(); ++i) {
    if (parts[i] == "offscreen") {
      w.onScreen = false;
    } else if (parts[i] == "desktop") {
      w.isDesktop = true;
    } else {
      return false;
    }
  }
  return true;
}

Display defaultDisplay() {
  Display d;
  d.id = 1;
  d.frame = {0, 0, 1920, 1080};
  d.name = "Fake Display";
  return d;
}

}  // namespace

// One window belongs to this process and one to another, so filtering by owner can be exercised.
FakeScene FakeScene::defaults() {
  FakeScene s;
  s.displays.push_back(defaultDisplay());
  FakeWindow preview;
  preview.window.id = 42;
  preview.window.title = "Preview";
  preview.window.ownerPid = static_cast<int32_t>(getpid());
  preview.window.frame = {100, 100, 640, 360};
  preview.window.displayId = 1;
  preview.appName = "Viewer";
  FakeWindow notes;
  notes.window.id = 43;
  notes.window.title = "Notes";
  notes.window.ownerPid = 4343;
  notes.window.frame = {300, 200, 801, 601};
  notes.window.displayId = 1;
  notes.appName = "Notes";
  s.windows = {preview, notes};
  return s;
}

ParsedScene parseScene(const std::string& text) {
  ParsedScene out;
  for (const auto& item : split(text, ';')) {
    if (item.empty()) continue;
    auto eq = item.find('=');
    std::string key = eq == std::string::npos ? item : item.substr(0, eq);
    std::string value = eq == std::string::npos ? std::string() : item.substr(eq + 1);
    bool ok = false;
    if (key == "display") {
      Display d;
      ok = parseDisplay(value, d);
      // The first item with an id wins; a later duplicate is reported as malformed.
      for (const auto& known : out.scene.displays) ok = ok && known.id != d.id;
      if (ok) out.scene.displays.push_back(d);
    } else if (key == "window") {
      FakeWindow fw;
      ok = parseWindow(value, fw);
      for (const auto& known : out.scene.windows) ok = ok && known.window.id != fw.window.id;
      if (ok) out.scene.windows.push_back(fw);
    }
    if (!ok) out.malformed.push_back(item);
  }
  // Guarantees at least one display, which the next line's front() relies on.
  if (out.scene.displays.empty()) out.scene.displays.push_back(defaultDisplay());
  // Done after the loop because displays may follow windows in the text. Every window goes to the
  // first display.
  for (auto& fw : out.scene.windows) fw.window.displayId = out.scene.displays.front().id;
  return out;
}

uint32_t colourOf(uint32_t id) {
  // A multiplicative hash that wraps at 32 bits, so neighbouring ids get distant colours: id 1
  // gives 0x9E3779.
  uint32_t rgb = (id * 2654435761u) >> 8;
  rgb &= 0xFFFFFF;
  // Moves results off black, white and the cursor's colour; id 0 becomes 0x404040.
  if (rgb == 0 || rgb == 0xFFFFFF || rgb == (kCursorColour & 0xFFFFFF)) rgb ^= 0x404040;
  return 0xFF000000u | rgb;
}

}  // namespace oru::desktop::fake
