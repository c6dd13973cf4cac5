/*
 * Wraps a recursive mutex as a heap object that the caller of CreateHWC_Lock owns and ends with
 * Destroy.
 */
#include <mutex>
#include <new>

#include "hostsdk/HWcommon.h"

namespace {

// Recursive: the thread holding the lock may take it again.
class HWC_Lock final : public IHWC_Lock {
 public:
  int32_t Lock() override {
    m_mutex.lock();
    return 0;
  }
  // Does not block; on the thread already holding the lock, a success adds one more level to
  // release.
  bool TryLock() override { return m_mutex.try_lock(); }
  int32_t Unlock() override {
    // Must run on the holding thread, once for each Lock or successful TryLock, before other
    // threads can enter.
    m_mutex.unlock();
    return 0;
  }
  int32_t Reserved4() override { return ACF_E_UNEXPECTED; }
  void Destroy() override { delete this; }

 private:
  std::recursive_mutex m_mutex;
};

}  // namespace

int32_t CreateHWC_Lock(HWcommon::ErrLog_unowned& log, int32_t /*flags*/, const char* name, int32_t /*reserved*/,
                       IHWC_Lock** out) {
  if (!out) {
    log.LogError(static_cast<unsigned>(ACF_E_POINTER), __FILE__, __LINE__, "No place for the lock %s",
                                name ? name : "");
    return ACF_E_POINTER;
  }
  *out = new (std::nothrow) HWC_Lock;
  if (!*out) {
    log.LogError(static_cast<unsigned>(ACF_E_OUTOFMEMORY), __FILE__, __LINE__,
                                 "Could not make the lock %s", name ? name : "");
    return ACF_E_OUTOFMEMORY;
  }
  return 0;
}
