/*
 * Passes lines from writeTrace and writeDiagnostic through deliver to one installed hook, and
 * drops them while there is none.
 */
#include "OruTrace.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace qarn::oru {

namespace {
// Only tests install a hook; while none is, writers never touch the mutex.
std::atomic<bool> gSinkEnabled{false};

std::mutex& hookMutex() {
  static std::mutex mutex;
  return mutex;
}

OruSinkHook& hookSlot() {
  static OruSinkHook hook;
  return hook;
}

void deliver(eOruSink sink, const std::string& line) {
  if (!gSinkEnabled.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(hookMutex());
  // Checked again under the mutex, since the hook may have gone after the flag was read. The mutex
  // is not recursive, so a hook must not write lines itself.
  if (hookSlot()) hookSlot()(sink, line);
}
}  // namespace

bool sinkEnabled() { return gSinkEnabled.load(std::memory_order_acquire); }

void writeTrace(const std::string& line) { deliver(eOruSink::Trace, line); }

void writeDiagnostic(const std::string& line) { deliver(eOruSink::Diagnostic, line); }

void setSinkCaptureHook(OruSinkHook hook) {
  std::lock_guard<std::mutex> lock(hookMutex());
  hookSlot() = std::move(hook);
  gSinkEnabled.store(static_cast<bool>(hookSlot()), std::memory_order_release);
}

}  // namespace qarn::oru
