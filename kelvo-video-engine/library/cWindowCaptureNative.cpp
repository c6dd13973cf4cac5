#include "cWindowCaptureNative.h"

#include <cstdint>

#include "BridgeObjC.h"
#include "cOruWindowInfoFactory.h"
#include "oru/os/oru_os.h"

namespace qarn::oru {
namespace {

// Window-server numbers are unsigned 32-bit; an id outside that range names no window
// (cutting it to its low 32 bits would name another one).
bool isWindowNumber(long long windowId) { return windowId >= 0 && windowId <= static_cast<long long>(UINT32_MAX); }

}  // namespace

// The unnamed bool has no effect. The hint goes on as a C string, so it ends at its first zero
// byte.
std::vector<cOruWindowInfo> cWindowCaptureNative::retrieveWindowInfos(unsigned pid, std::string windowNameHint,
                                                                      bool) {
  std::vector<cOruWindowInfo> out;
  BridgeObjC bridge;
  for (const auto& info : bridge.retrieveWindowInfos(pid, windowNameHint.c_str()))
    out.push_back(cOruWindowInfoFactory::makeOruWindowInfo(&info));
  return out;
}

std::vector<long long> cWindowCaptureNative::retrieveWindowIds(unsigned pid, std::string windowNameHint) {
  std::vector<long long> ids;
  for (const auto& info : retrieveWindowInfos(pid, std::move(windowNameHint), false)) ids.push_back(info.getWindowId());
  return ids;
}

// The first window in the list's order wins when several match.
std::optional<cOruWindowInfo> cWindowCaptureNative::retrieveWindowInfo(unsigned pid, std::string windowNameHint) {
  auto infos = retrieveWindowInfos(pid, std::move(windowNameHint), false);
  if (infos.empty()) return std::nullopt;
  return infos.front();
}

// -1 cannot be mistaken for a window, whose number is unsigned.
long long cWindowCaptureNative::retrieveWindowId(unsigned pid, std::string windowNameHint) {
  auto info = retrieveWindowInfo(pid, std::move(windowNameHint));
  return info ? info->getWindowId() : -1;
}

bool cWindowCaptureNative::isWindowCapturable(long long windowId) {
  // Without this check 4294967338 would be narrowed to 42 and answer for another window.
  if (!isWindowNumber(windowId)) return false;
  BridgeObjC bridge;
  return bridge.isAvailableWindow(static_cast<unsigned>(windowId));
}

std::string cWindowCaptureNative::retrieveWindowName(long long windowId) {
  if (!isWindowNumber(windowId)) return std::string();
  BridgeObjC bridge;
  auto name = bridge.retrieveWindowName(static_cast<unsigned>(windowId));
  return cOruWindowInfoFactory::makeOruWindowInfo(windowId, name).getWindowName();
}

std::string cWindowCaptureNative::retrieveWindowNamePrintable(long long windowId) {
  return retrieveWindowName(windowId);
}

cWindowDimension cWindowCaptureNative::retrieveWindowSize(long long windowId) {
  if (!isWindowNumber(windowId)) return cWindowDimension(0, 0);
  BridgeObjC bridge;
  auto size = bridge.retrieveWindowSize(static_cast<unsigned>(windowId));
  // A missing or incomplete reply becomes 0 x 0, and the check has to come before the two values
  // are read.
  if (!size || size->size() != 2) return cWindowDimension(0, 0);
  return cWindowDimension(static_cast<uint32_t>((*size)[0]), static_cast<uint32_t>((*size)[1]));
}

std::string cWindowCaptureNative::retrieveAffiliatedApplicationName(long long) { return "unknown"; }

void* cWindowCaptureNative::retrieveCaptureRaw(long long, bool) {
  ::oru::os::systemLog("Raw Window capture is disabled on macOS");
  return nullptr;
}

}  // namespace qarn::oru
