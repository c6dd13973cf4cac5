/*
 * Stores and returns the four values under one mutex, so a reader never gets a mix of two
 * SetParams calls.
 */
#include "SimNotifyParams.h"

namespace hostsim {

AcfResult SimNotifyParams::SetParams(uint64_t cpuTicks, uint64_t tofCount, uint32_t flag1, int32_t flag2) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_ticks = cpuTicks;
  m_count = tofCount;
  m_flag1 = flag1;
  m_flag2 = flag2;
  ++m_sets;
  return ACF_OK;
}

AcfResult SimNotifyParams::GetParams(uint64_t* cpuTicks, uint64_t* tofCount, uint32_t* flag1, int32_t* flag2) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Each output is optional; a null pointer just skips that value.
  if (cpuTicks) *cpuTicks = m_ticks;
  if (tofCount) *tofCount = m_count;
  if (flag1) *flag1 = m_flag1;
  if (flag2) *flag2 = m_flag2;
  return ACF_OK;
}

uint64_t SimNotifyParams::setCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_sets;
}

}  // namespace hostsim
