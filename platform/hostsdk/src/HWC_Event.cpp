/*
 * Gives threads a flag to wait on, guarded by one mutex and signalled through one condition
 * variable. CreateHWC_Event hands the object to the caller, who ends it with Destroy. Set raises
 * the flag, Wait blocks until it is up or the time runs out, and m_manualReset decides whether a
 * successful Wait lowers it again.
 */
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

#include "hostsdk/HWcommon.h"

namespace {

// Mutex and condition variable. An auto-reset event wakes one waiter per Set, or stays
// set until the next Wait consumes it; a manual-reset event stays set until Reset.
class HWC_Event final : public IHWC_Event {
 public:
  explicit HWC_Event(bool manualReset) : m_manualReset(manualReset) {}

  int32_t Reset() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_set = false;
    return 0;
  }
  bool Wait(uint32_t timeoutMs) override {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The flag is tested before sleeping, so an event already set succeeds even with a time-out of
    // 0, and a spurious wake-up only resumes the wait. No value means forever: the largest is
    // about 49.7 days.
    if (!m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_set; })) return false;
    // Cleared under the same lock that saw it set, so two waiters cannot both consume one Set.
    if (!m_manualReset) m_set = false;
    return true;
  }
  int32_t Reserved3() override { return ACF_E_UNEXPECTED; }
  int32_t Reserved4() override { return ACF_E_UNEXPECTED; }
  int32_t Reserved5() override { return ACF_E_UNEXPECTED; }
  int32_t Reserved6() override { return ACF_E_UNEXPECTED; }
  int32_t Reserved7() override { return ACF_E_UNEXPECTED; }
  int32_t Reserved8() override { return ACF_E_UNEXPECTED; }
  int32_t Reserved9() override { return ACF_E_UNEXPECTED; }
  int32_t Reserved10() override { return ACF_E_UNEXPECTED; }
  int32_t Reserved11() override { return ACF_E_UNEXPECTED; }
  int32_t Reserved12() override { return ACF_E_UNEXPECTED; }
  void Destroy() override { delete this; }
  bool IsSet() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_set;
  }
  int32_t Set() override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // Sets do not add up: two before a Wait release one auto-reset waiter.
      m_set = true;
    }
    if (m_manualReset)
      m_cv.notify_all();
    else
      m_cv.notify_one();
    return 0;
  }

 private:
  const bool m_manualReset;
  bool m_set = false;
  std::mutex m_mutex;
  std::condition_variable m_cv;
};

}  // namespace

int32_t CreateHWC_Event(HWcommon::ErrLog_unowned& log, int32_t /*flags*/, const char* name, bool manualReset,
                        IHWC_Event** out) {
  if (!out) {
    log.LogError(static_cast<unsigned>(ACF_E_POINTER), __FILE__, __LINE__,
                                "No place for the event %s", name ? name : "");
    return ACF_E_POINTER;
  }
  *out = new (std::nothrow) HWC_Event(manualReset);
  if (!*out) {
    log.LogError(static_cast<unsigned>(ACF_E_OUTOFMEMORY), __FILE__, __LINE__,
                                 "Could not make the event %s", name ? name : "");
    return ACF_E_OUTOFMEMORY;
  }
  return 0;
}
