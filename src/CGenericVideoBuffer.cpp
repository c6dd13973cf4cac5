/*
 * Ties a host frame to a counted wrapper: attaching takes a host reference, and handing back
 * reports completion and drops it.
 */
#include "CGenericVideoBuffer.h"

CGenericVideoBuffer::~CGenericVideoBuffer() { NotifyDone(); }

void CGenericVideoBuffer::Attach(HWSDK::IVideo_Buffer* buffer) {
  NotifyDone();
  if (!buffer) return;
  buffer->AddRef();
  m_buffer = buffer;
  buffer->SetState(2, 0, 0);
  SetInUse(true);
}

void CGenericVideoBuffer::NotifyDone() {
  if (HWSDK::IVideo_Buffer* buffer = m_buffer) {
    buffer->SetCompletionStatus(100);
    buffer->SetState(3, 0, 0);
    // Cleared before the host's Release, so a later NotifyDone, such as the destructor's, finds
    // nothing to report again.
    m_buffer = nullptr;
    buffer->Release();
  }
  SetInUse(false);
}

int32_t CGenericVideoBuffer::AddRef() { return m_count.fetch_add(1, std::memory_order_relaxed) + 1; }

int32_t CGenericVideoBuffer::Release() {
  const int32_t left = m_count.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}
