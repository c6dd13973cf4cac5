// The host's notification sink: counts every code, records each top of frame (arrival
// time on the process clock and the parameters read back) and lets a test wait for the
// next one. A delay can be injected to make the plug-in's thread late, and a hook runs
// inside Notify.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "SimObject.h"

namespace hostsim {

class SimNotification final : public SimObject<SimNotification, HWSDK::IHWSDKNotification> {
 public:
  struct TopOfFrame {
    uint64_t arrivalNs;  // process clock source
    int64_t value;
    bool hasParams;
    uint64_t ticks;
    uint64_t count;
    uint32_t flag1;
    int32_t flag2;
  };
  struct Notice {
    uint32_t code;
    int64_t value;
  };

  AcfResult Notify(uint32_t code, int64_t value, IACFUnknown* params) override;

  uint64_t count(uint32_t code) const;
  uint64_t tofCount() const { return count(HWSDK::kNotify_TopOfFrame); }
  std::vector<TopOfFrame> tops() const;
  // The latest top of frame, also after the record was cleared; nullopt before the first.
  std::optional<TopOfFrame> lastTop() const;
  // Every notification other than the top of frame, in order.
  std::vector<Notice> others() const;
  // Forgets the recorded tops of frame and other notifications; counts and the latest
  // top of frame stay. Long runs call it so that the record does not grow with them.
  void clearRecords();
  // Waits until more than afterCount tops of frame have arrived; false on time-out.
  bool WaitTof(uint64_t afterCount, uint32_t timeoutMs) const;

  // Sleeps ns on the process clock inside the n-th top of frame (1-based), once.
  void delayAt(uint64_t n, uint64_t ns);
  // Sleeps ns on the process clock inside every top of frame (0: off).
  void delayEvery(uint64_t ns);
  // Called inside Notify with the code, before the notification is recorded.
  void setHook(std::function<void(uint32_t code)> hook);

 private:
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_cv;
  std::map<uint32_t, uint64_t> m_counts;
  std::vector<TopOfFrame> m_tops;
  std::optional<TopOfFrame> m_lastTop;
  std::vector<Notice> m_others;
  uint64_t m_delayAt = 0;
  uint64_t m_delayAtNs = 0;
  uint64_t m_delayEveryNs = 0;
  std::function<void(uint32_t)> m_hook;
};

}  // namespace hostsim
