// One wrapper of a host video frame: carries the host's buffer (held with a reference
// while attached) from the device control into the card's playback queue and back.
// A new wrapper is idle with one reference (the pool's).
#pragma once

#include <atomic>
#include <cstdint>

#include "hostsdk/HWSDK.h"

class CGenericVideoBuffer {
 public:
  CGenericVideoBuffer() = default;
  CGenericVideoBuffer(const CGenericVideoBuffer&) = delete;
  CGenericVideoBuffer& operator=(const CGenericVideoBuffer&) = delete;

  // Hands back a buffer still attached, keeps buffer with a reference, marks it taken
  // (own 8: 2, 0, 0) and sets the wrapper in use. A null buffer only hands back.
  void Attach(HWSDK::IVideo_Buffer* buffer);
  // Hands the attached buffer back to the host (completion 100, state 3, 0, 0), drops
  // its reference and detaches it; always clears in use.
  void NotifyDone();
  // One more reference; answers the new count.
  int32_t AddRef();
  // One reference less; at 0 the wrapper is destroyed. Answers the new count.
  int32_t Release();

  // The attached host buffer, or null (valid while the caller holds a reference).
  HWSDK::IVideo_Buffer* GetVideoBuffer() const { return m_buffer; }
  bool IsInUse() const { return m_inUse.load(std::memory_order_acquire); }
  void SetInUse(bool inUse) { m_inUse.store(inUse, std::memory_order_release); }
  int32_t GetRefCount() const { return m_count.load(std::memory_order_acquire); }
  // Which queueing of the card carried the wrapper last (set by the queueing thread).
  uint64_t GetQueueSerial() const { return m_queueSerial; }
  void SetQueueSerial(uint64_t serial) { m_queueSerial = serial; }

 private:
  // Hands back an attached buffer.
  ~CGenericVideoBuffer();

  // Written by the thread that owns the wrapper at that time (the host's while taking and
  // attaching, the card's after the queue hand-over, which the queue's lock orders).
  HWSDK::IVideo_Buffer* m_buffer = nullptr;
  uint64_t m_queueSerial = 0;
  std::atomic<bool> m_inUse{false};
  std::atomic<int32_t> m_count{1};
};
