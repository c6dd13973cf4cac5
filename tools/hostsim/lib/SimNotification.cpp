#include "SimNotification.h"

#include <chrono>

#include "oru/os/Clock.h"

namespace hostsim {

AcfResult SimNotification::Notify(uint32_t code, int64_t value, IACFUnknown* params) {
  std::function<void(uint32_t)> hook;
  uint64_t delay = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    hook = m_hook;
    if (code == HWSDK::kNotify_TopOfFrame) {
      const uint64_t n = m_counts[code] + 1;
      delay = m_delayEveryNs;
      if (m_delayAt && n == m_delayAt) {
        delay += m_delayAtNs;
        m_delayAt = 0;
      }
    }
  }
  if (hook) hook(code);
  if (delay) oru::os::sleepForNs(delay);

  if (code != HWSDK::kNotify_TopOfFrame) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_counts[code];
    m_others.push_back({code, value});
    m_cv.notify_all();
    return ACF_OK;
  }

  TopOfFrame top{oru::os::monotonicNs(), value, false, 0, 0, 0, 0};
  if (params) {
    HWSDK::INotifyParams_TOFCallback* p = nullptr;
    if (params->QueryInterface(IID_INotifyParams_TOFCallback, reinterpret_cast<void**>(&p)) >= 0 && p) {
      top.hasParams = p->GetParams(&top.ticks, &top.count, &top.flag1, &top.flag2) >= 0;
      p->Release();
    }
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_counts[code];
  m_tops.push_back(top);
  m_lastTop = top;
  m_cv.notify_all();
  return ACF_OK;
}

uint64_t SimNotification::count(uint32_t code) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto it = m_counts.find(code);
  return it == m_counts.end() ? 0 : it->second;
}

std::vector<SimNotification::TopOfFrame> SimNotification::tops() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_tops;
}

std::optional<SimNotification::TopOfFrame> SimNotification::lastTop() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_lastTop;
}

void SimNotification::clearRecords() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_tops.clear();
  m_others.clear();
}

std::vector<SimNotification::Notice> SimNotification::others() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_others;
}

bool SimNotification::WaitTof(uint64_t afterCount, uint32_t timeoutMs) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  // The condition is tested before waiting, so a count already above afterCount returns at once.
  return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    const auto it = m_counts.find(HWSDK::kNotify_TopOfFrame);
    return it != m_counts.end() && it->second > afterCount;
  });
}

void SimNotification::delayAt(uint64_t n, uint64_t ns) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_delayAt = n;
  m_delayAtNs = ns;
}

void SimNotification::delayEvery(uint64_t ns) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_delayEveryNs = ns;
}

void SimNotification::setHook(std::function<void(uint32_t)> hook) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_hook = std::move(hook);
}

}  // namespace hostsim
