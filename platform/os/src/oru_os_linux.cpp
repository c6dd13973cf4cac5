// The operating-system seam on Linux: an emulated macOS product version, the kernel
// release from uname() under the sysctl name "kern.osrelease", the online processor count
// as "hw.logicalcpu" and the processor's model name as "machdep.cpu.brand_string".
#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "oru/os/oru_os.h"
#include "oru_os_internal.h"

namespace oru::os {

namespace {
constexpr const char kFakeVersionVariable[] = "ORU_FAKE_MACOS_VERSION";

// The text after ": " of the first "model name" line of /proc/cpuinfo (x86 kernels print
// one per logical processor; arm64 kernels print none).
bool cpuModelName(std::string& out) {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("model name", 0) != 0) continue;
    const auto colon = line.find(": ");
    if (colon == std::string::npos) continue;
    out = line.substr(colon + 2);
    return true;
  }
  return false;
}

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

std::vector<std::string> companionArgv(bool open) {
  const char* setting = std::getenv(open ? "ORU_SIM_COMPANION_OPEN" : "ORU_SIM_COMPANION_QUIT");
  std::vector<std::string> argv;
  if (setting == nullptr) return argv;
  std::string word;
  for (const char* c = setting;; ++c) {
    if (*c == ' ' || *c == '\t' || *c == '\0') {
      if (!word.empty()) argv.push_back(std::move(word));
      word.clear();
      if (*c == '\0') break;
    } else {
      word += *c;
    }
  }
  return argv;
}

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
  int hooked = 0;
  if (detail::hookedHardwareSysctl(name, oldp, oldlenp, hooked)) return hooked;
  if (name != nullptr && std::strcmp(name, "hw.logicalcpu") == 0) {
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    if (count < 0) return -1;
    return detail::copySysctlInt32(static_cast<int>(count), oldp, oldlenp);
  }
  if (name != nullptr && std::strcmp(name, "machdep.cpu.brand_string") == 0) {
    std::string brand;
    if (cpuModelName(brand)) return detail::copySysctlText(brand, oldp, oldlenp);
  }
  errno = ENOENT;
  return -1;
}

bool gpuRegistryModels(std::vector<std::optional<std::string>>& models) {
  bool hooked = false;
  if (detail::hookedGpuModels(models, hooked)) return hooked;
  // The class names Apple's own graphics processors; no Linux device is one.
  models.clear();
  return true;
}

}  // namespace oru::os
