// The parts of the operating-system seam that are the same on every platform.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "oru/os/oru_os.h"
#include "oru_os_internal.h"

extern char** environ;

namespace oru::os {

namespace detail {

HookState& hooks() {
  static HookState state;
  return state;
}

bool isValidVersionText(const std::string& text) {
  int components = 0;
  std::size_t digits = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      if (++digits > 3) return false;
    } else if (c == '.') {
      if (digits == 0) return false;
      digits = 0;
      ++components;
    } else {
      return false;
    }
  }
  if (digits == 0) return false;
  return components + 1 <= 3;
}

int copySysctlText(const std::string& value, void* oldp, std::size_t* oldlenp) {
  const std::size_t needed = value.size() + 1;
  if (oldlenp == nullptr) {
    errno = EINVAL;
    return -1;
  }
  if (oldp == nullptr) {
    *oldlenp = needed;
    return 0;
  }
  if (*oldlenp < needed) {
    errno = ENOMEM;
    return -1;
  }
  std::memcpy(oldp, value.c_str(), needed);
  *oldlenp = needed;
  return 0;
}

int copySysctlInt32(int value, void* oldp, std::size_t* oldlenp) {
  const int32_t v = static_cast<int32_t>(value);
  if (oldlenp == nullptr) {
    errno = EINVAL;
    return -1;
  }
  if (oldp == nullptr) {
    *oldlenp = sizeof v;
    return 0;
  }
  if (*oldlenp < sizeof v) {
    errno = ENOMEM;
    return -1;
  }
  std::memcpy(oldp, &v, sizeof v);
  *oldlenp = sizeof v;
  return 0;
}

bool hookedHardwareSysctl(const char* name, void* oldp, std::size_t* oldlenp, int& result) {
  auto& h = hooks();
  if (name == nullptr || !h.active.load(std::memory_order_acquire)) return false;
  std::unique_lock<std::mutex> lock(h.mutex);
  if (std::strcmp(name, "hw.logicalcpu") == 0 && h.logicalCpuMode != HookState::Fact::Machine) {
    if (h.logicalCpuMode == HookState::Fact::Failure) {
      errno = EIO;
      result = -1;
    } else {
      result = copySysctlInt32(h.logicalCpu, oldp, oldlenp);
    }
    return true;
  }
  if (std::strcmp(name, "machdep.cpu.brand_string") == 0 && h.cpuBrandMode != HookState::Fact::Machine) {
    if (h.cpuBrandMode == HookState::Fact::Failure) {
      errno = ENOENT;
      result = -1;
    } else {
      const std::string brand = h.cpuBrand;
      lock.unlock();
      result = copySysctlText(brand, oldp, oldlenp);
    }
    return true;
  }
  return false;
}

bool hookedGpuModels(std::vector<std::optional<std::string>>& models, bool& result) {
  auto& h = hooks();
  if (!h.active.load(std::memory_order_acquire)) return false;
  std::lock_guard<std::mutex> lock(h.mutex);
  if (h.gpuMode == HookState::Fact::Machine) return false;
  result = h.gpuMode == HookState::Fact::Value;
  models = result ? h.gpuModels : std::vector<std::optional<std::string>>{};
  return true;
}

}  // namespace detail

bool macosAtLeast(int major, int minor, int patch) noexcept {
  try {
    return compareProductVersion(emulatedMacosVersion(), major, minor, patch);
  } catch (...) {
    return false;  // the emulated version is validated, so this is never reached
  }
}

namespace {
struct PipeCloser {
  void operator()(FILE* stream) const { pclose(stream); }
};
}  // namespace

bool readCommandOutput(const char* fixedCommand, std::string& out) {
  std::unique_ptr<FILE, PipeCloser> pipe(popen(fixedCommand, "r"));
  if (!pipe) return false;
  char piece[128];
  while (std::fgets(piece, sizeof piece, pipe.get()) != nullptr) out += piece;
  return true;
}

namespace {
// Collects the child's status; EINTR is retried, ECHILD (already collected) ends it.
void reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}
}  // namespace

bool spawnProgram(const std::vector<std::string>& argv, bool wait) {
  if (argv.empty() || argv.front().empty()) return false;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) return false;
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int failed = posix_spawnp(&pid, args[0], nullptr, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) return false;

  if (wait) {
    reap(pid);
    return true;
  }
  try {
    std::thread([pid] { reap(pid); }).detach();
  } catch (const std::system_error&) {
    reap(pid);  // no thread to spare: collect it here rather than leave a zombie
  }
  return true;
}

bool compareProductVersion(const std::string& text, int major, int minor, int patch) {
  std::string version = text;
  if (!version.empty() && version.back() == '\n') version.pop_back();

  std::vector<int> numbers;
  std::size_t begin = 0;
  while (true) {
    const std::size_t dot = version.find('.', begin);
    numbers.push_back(std::stoi(version.substr(begin, dot - begin), nullptr, 10));
    if (dot == std::string::npos) break;
    begin = dot + 1;
  }

  const int wanted[3] = {major, minor, patch};
  for (std::size_t i = 0; i < 3; ++i) {
    const int have = i < numbers.size() ? numbers[i] : 0;
    if (have > wanted[i]) return true;
    if (have < wanted[i]) return false;
  }
  return true;
}

namespace testing {

bool setEmulatedMacosVersion(const std::string& version) {
  auto& h = detail::hooks();
  if (!version.empty() && !detail::isValidVersionText(version)) return false;
  std::lock_guard<std::mutex> lock(h.mutex);
  h.hasEmulatedVersion = !version.empty();
  h.emulatedVersion = version;
  h.refreshActive();
  return true;
}

void failNextProductVersionRead() {
  auto& h = detail::hooks();
  std::lock_guard<std::mutex> lock(h.mutex);
  h.failNextProductRead = true;
  h.refreshActive();
}

void setRawProductVersionOutput(const std::string& raw) {
  auto& h = detail::hooks();
  std::lock_guard<std::mutex> lock(h.mutex);
  h.hasRawProductOutput = true;
  h.rawProductOutput = raw;
  h.refreshActive();
}

void setOsRelease(const std::string& release) {
  auto& h = detail::hooks();
  std::lock_guard<std::mutex> lock(h.mutex);
  h.osReleaseMode = detail::HookState::OsRelease::Text;
  h.osRelease = release;
  h.refreshActive();
}

void failOsRelease() {
  auto& h = detail::hooks();
  std::lock_guard<std::mutex> lock(h.mutex);
  h.osReleaseMode = detail::HookState::OsRelease::Failure;
  h.refreshActive();
}

void restoreDefaults() {
  auto& h = detail::hooks();
  std::lock_guard<std::mutex> lock(h.mutex);
  h.hasEmulatedVersion = false;
  h.emulatedVersion.clear();
  h.failNextProductRead = false;
  h.hasRawProductOutput = false;
  h.rawProductOutput.clear();
  h.osReleaseMode = detail::HookState::OsRelease::Machine;
  h.osRelease.clear();
  h.logicalCpuMode = h.cpuBrandMode = h.gpuMode = detail::HookState::Fact::Machine;
  h.cpuBrand.clear();
  h.gpuModels.clear();
  h.refreshActive();
}

void setLogicalCpuCount(int count) {
  auto& h = detail::hooks();
  std::lock_guard<std::mutex> lock(h.mutex);
  h.logicalCpuMode = detail::HookState::Fact::Value;
  h.logicalCpu = count;
  h.refreshActive();
}

void failLogicalCpuCount() {
  auto& h = detail::hooks();
  std::lock_guard<std::mutex> lock(h.mutex);
  h.logicalCpuMode = detail::HookState::Fact::Failure;
  h.refreshActive();
}

void setCpuBrand(const std::string& brand) {
  auto& h = detail::hooks();
  std::lock_guard<std::mutex> lock(h.mutex);
  h.cpuBrandMode = detail::HookState::Fact::Value;
  h.cpuBrand = brand;
  h.refreshActive();
}

void failCpuBrand() {
  auto& h = detail::hooks();
  std::lock_guard<std::mutex> lock(h.mutex);
  h.cpuBrandMode = detail::HookState::Fact::Failure;
  h.refreshActive();
}

void setGpuModels(const std::vector<std::optional<std::string>>& models) {
  auto& h = detail::hooks();
  std::lock_guard<std::mutex> lock(h.mutex);
  h.gpuMode = detail::HookState::Fact::Value;
  h.gpuModels = models;
  h.refreshActive();
}

void failGpuMatching() {
  auto& h = detail::hooks();
  std::lock_guard<std::mutex> lock(h.mutex);
  h.gpuMode = detail::HookState::Fact::Failure;
  h.refreshActive();
}

}  // namespace testing

}  // namespace oru::os
