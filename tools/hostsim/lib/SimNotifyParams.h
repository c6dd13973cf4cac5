// The host's top-of-frame notification parameters: four values.
#pragma once

#include <mutex>

#include "SimObject.h"

namespace hostsim {

// Carries one set of values from a writer to a reader, the newest replacing the last. Before the
// first SetParams, GetParams succeeds with zeros; setCount() tells that case apart.
class SimNotifyParams final : public SimObject<SimNotifyParams, HWSDK::INotifyParams_TOFCallback> {
 public:
  AcfResult SetParams(uint64_t cpuTicks, uint64_t tofCount, uint32_t flag1, int32_t flag2) override;
  AcfResult GetParams(uint64_t* cpuTicks, uint64_t* tofCount, uint32_t* flag1, int32_t* flag2) override;
  uint64_t setCount() const;

 private:
  mutable std::mutex m_mutex;
  uint64_t m_ticks = 0;
  uint64_t m_count = 0;
  uint32_t m_flag1 = 0;
  int32_t m_flag2 = 0;
  uint64_t m_sets = 0;
};

}  // namespace hostsim
