// The operating-system seam on macOS: the machine's own product version and sysctl.
#include <CoreFoundation/CoreFoundation.h>
#include <IOKit/IOKitLib.h>
#include <sys/sysctl.h>
#include <sys/types.h>

#include <cerrno>
#include <mutex>

#include "oru/os/oru_os.h"
#include "oru_os_internal.h"

namespace oru::os {

std::vector<std::string> companionArgv(bool open) {
  if (open) return {"open", "/Library/Application Support/Avid/AVX2_Plug-ins/velmora-plus/velmora-plus.app"};
  return {"osascript", "-e", "quit app \"velmora-plus\""};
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
    if (h.hasEmulatedVersion) {
      out = h.emulatedVersion + "\n";
      return true;
    }
  }
  std::string text;
  if (!readCommandOutput("sw_vers -productVersion", text)) return false;
  out = text;
  return true;
}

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
  int hooked = 0;
  if (detail::hookedHardwareSysctl(name, oldp, oldlenp, hooked)) return hooked;
  return ::sysctlbyname(name, oldp, oldlenp, nullptr, 0);
}

bool gpuRegistryModels(std::vector<std::optional<std::string>>& models) {
  bool hooked = false;
  if (detail::hookedGpuModels(models, hooked)) return hooked;
  models.clear();
  io_iterator_t iterator = 0;
  if (IOServiceGetMatchingServices(kIOMainPortDefault, IOServiceMatching("AGXAccelerator"), &iterator) !=
      KERN_SUCCESS) {
    return false;
  }
  while (io_object_t service = IOIteratorNext(iterator)) {
    CFTypeRef model = IORegistryEntryCreateCFProperty(service, CFSTR("model"), kCFAllocatorDefault, 0);
    std::optional<std::string> entry;
    if (model != nullptr) {
      char buffer[1024] = {0};
      if (CFGetTypeID(model) == CFStringGetTypeID() &&
          CFStringGetCString(static_cast<CFStringRef>(model), buffer, sizeof buffer, kCFStringEncodingUTF8)) {
        entry = std::string(buffer);
      }
      CFRelease(model);
    }
    models.push_back(entry);
    IOObjectRelease(service);
  }
  IOObjectRelease(iterator);
  return true;
}

}  // namespace oru::os
