// The operating-system seam on macOS: the machine's own product version and sysctl.
#include <sys/sysctl.h>
#include <sys/types.h>

#include <cerrno>
#include <mutex>

#include "oru_os.h"
#include "oru_os_internal.h"

namespace oru::os {

// The hooks answer in a fixed order: pending failure, raw text, emulated version. The lock is
// released before the command runs, so a slow sw_vers does not block the setters.
bool readProductVersion(std::string& out) {
  auto& h = detail::hooks();
  if (h.active.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(h.mutex);
    if (h.failNextProductRead) {
      h.failNextProductRead = false;
      h.refreshActive();
      return false;
    }
    if (h.hasRawProductOutput) {
      out = h.rawProductOutput;
      return true;
    }
    if (h.hasEmulatedVersion) {
      out = h.emulatedVersion + "\n";
      return true;
    }
  }
  // A separate text is needed because readCommandOutput appends; out is replaced on success and
  // left alone on failure.
  std::string text;
  if (!readCommandOutput("sw_vers -productVersion", text)) return false;
  out = text;
  return true;
}

// Asks readProductVersion, so here a raw text or a pending failure set by a test also changes the
// answer.
std::string emulatedMacosVersion() {
  std::string text;
  if (!readProductVersion(text)) return kDefaultEmulatedMacosVersion;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

int sysctlByName(const char* name, void* oldp, std::size_t* oldlenp) {
  auto& h = detail::hooks();
  if (name != nullptr && std::string(name) == "kern.osrelease" &&
      h.active.load(std::memory_order_acquire)) {
    std::unique_lock<std::mutex> lock(h.mutex);
    if (h.osReleaseMode == detail::HookState::OsRelease::Failure) {
      errno = EIO;
      return -1;
    }
    if (h.osReleaseMode == detail::HookState::OsRelease::Text) {
      const std::string release = h.osRelease;
      lock.unlock();
      return detail::copySysctlText(release, oldp, oldlenp);
    }
  }
  return ::sysctlbyname(name, oldp, oldlenp, nullptr, 0);
}

}  // namespace oru::os
