#pragma once
// State of the test hooks, shared by the sources of the seam. The flag `active` is read
// without a lock, so the machine's own answers never wait on the hooks' mutex.
#include <atomic>
#include <mutex>
#include <string>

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

  // Called with the mutex held after every change.
  void refreshActive() {
    active.store(hasEmulatedVersion || failNextProductRead || hasRawProductOutput ||
                     osReleaseMode != OsRelease::Machine,
                 std::memory_order_release);
  }
};

HookState& hooks();

// Whether a text is a valid emulated version: 1 to 3 decimal components of 1 to 3 digits.
bool isValidVersionText(const std::string& text);

// Copies `value` (with its terminating zero) by sysctl's rules; see sysctlByName.
int copySysctlText(const std::string& value, void* oldp, std::size_t* oldlenp);

}  // namespace oru::os::detail
