#pragma once
// State of the test hooks, shared by the sources of the seam. The flag `active` is read
// without a lock, so the machine's own answers never wait on the hooks' mutex.
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace oru::os::detail {

struct HookState {
  std::atomic<bool> active{false};
  std::mutex mutex;
  bool hasEmulatedVersion = false;
  std::string emulatedVersion;
  bool failNextProductRead = false;
  bool hasRawProductOutput = false;
  std::string rawProductOutput;
  enum class OsRelease { Machine, Text, Failure } osReleaseMode = OsRelease::Machine;
  std::string osRelease;
  enum class Fact { Machine, Value, Failure };
  Fact logicalCpuMode = Fact::Machine;
  int logicalCpu = 0;
  Fact cpuBrandMode = Fact::Machine;
  std::string cpuBrand;
  Fact gpuMode = Fact::Machine;
  std::vector<std::optional<std::string>> gpuModels;

  // Called with the mutex held after every change.
  void refreshActive() {
    active.store(hasEmulatedVersion || failNextProductRead || hasRawProductOutput ||
                     osReleaseMode != OsRelease::Machine || logicalCpuMode != Fact::Machine ||
                     cpuBrandMode != Fact::Machine || gpuMode != Fact::Machine,
                 std::memory_order_release);
  }
};

HookState& hooks();

// Whether a text is a valid emulated version: 1 to 3 decimal components of 1 to 3 digits.
bool isValidVersionText(const std::string& text);

// Copies `value` (with its terminating zero) by sysctl's rules; see sysctlByName.
int copySysctlText(const std::string& value, void* oldp, std::size_t* oldlenp);

// Copies a 32-bit integer value by sysctl's rules.
int copySysctlInt32(int value, void* oldp, std::size_t* oldlenp);

// The test answer for "hw.logicalcpu" or "machdep.cpu.brand_string" into `result`; false
// when no hook covers `name`.
bool hookedHardwareSysctl(const char* name, void* oldp, std::size_t* oldlenp, int& result);

// The test answer of gpuRegistryModels() into `models` and `result`; false without a hook.
bool hookedGpuModels(std::vector<std::optional<std::string>>& models, bool& result);

}  // namespace oru::os::detail
