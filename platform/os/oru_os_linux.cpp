// The operating-system seam on Linux: an emulated macOS product version and the kernel
// release from uname() under the sysctl name "kern.osrelease".
#include <sys/utsname.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "oru_os.h"
#include "oru_os_internal.h"

namespace oru::os {

namespace {
constexpr const char kFakeVersionVariable[] = "ORU_FAKE_MACOS_VERSION";

std::string versionFromEnvironment() {
  const char* value = std::getenv(kFakeVersionVariable);
  if (value == nullptr) return kDefaultEmulatedMacosVersion;
  const std::string text(value);
  if (detail::isValidVersionText(text)) return text;
  static std::once_flag reported;
  std::call_once(reported, [] {
    std::fprintf(stderr,
                 "oru os: ignoring %s (expected 1 to 3 numbers of at most 3 digits separated "
                 "by dots); emulating macOS %s\n",
                 kFakeVersionVariable, kDefaultEmulatedMacosVersion);
  });
  return kDefaultEmulatedMacosVersion;
}
}  // namespace

std::string emulatedMacosVersion() {
  auto& h = detail::hooks();
  if (h.active.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(h.mutex);
    if (h.hasEmulatedVersion) return h.emulatedVersion;
  }
  return versionFromEnvironment();
}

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
  }
  out = emulatedMacosVersion() + "\n";
  return true;
}

int sysctlByName(const char* name, void* oldp, std::size_t* oldlenp) {
  if (name != nullptr && std::strcmp(name, "kern.osrelease") == 0) {
    auto& h = detail::hooks();
    if (h.active.load(std::memory_order_acquire)) {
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
    struct utsname names;
    if (uname(&names) != 0) return -1;
    return detail::copySysctlText(names.release, oldp, oldlenp);
  }
  errno = ENOENT;
  return -1;
}

}  // namespace oru::os
