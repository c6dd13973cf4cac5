/*
 * Replaces the C allocation functions with forwarders to glibc's __libc_ entry points and counts
 * each request against the thread that made it. On its first counted call a thread claims a slot
 * in a fixed table, which later calls reach through a thread-local pointer. allocationsOf finds
 * slots by thread id and sums them, so one thread can read the figures of another while it runs.
 */
#include "AllocationCounter.h"

#include <malloc.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);
}

namespace {

constexpr size_t kLarge = 1u << 20;
constexpr int kSlots = 512;

struct Slot {
  std::atomic<pid_t> tid{0};
  std::atomic<uint64_t> all{0};
  std::atomic<uint64_t> large{0};
};

// Constant-initialised static storage, because malloc may be called before constructors run;
// nothing on the counting path may itself allocate.
Slot g_slots[kSlots];
std::atomic<int> g_used{0};
// The calling thread's slot; the sentinel marks a thread that found the table full.
thread_local Slot* t_slot = nullptr;
Slot g_overflow;

void count(size_t size) {
  Slot* slot = t_slot;
  if (slot == nullptr) {
    // g_used keeps rising past kSlots once the table is full, which is why allocationsOf clamps
    // it.
    const int index = g_used.fetch_add(1, std::memory_order_relaxed);
    slot = index < kSlots ? &g_slots[index] : &g_overflow;
    if (slot != &g_overflow) slot->tid.store(static_cast<pid_t>(syscall(SYS_gettid)), std::memory_order_release);
    t_slot = slot;
  }
  slot->all.fetch_add(1, std::memory_order_relaxed);
  if (size >= kLarge) slot->large.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

namespace cardbench {

ThreadAllocations allocationsOf(pid_t tid) {
  const int used = std::min(g_used.load(), kSlots);
  ThreadAllocations total;
  for (int i = 0; i < used; ++i) {
    // A slot claimed but not yet labelled still holds 0, so it matches no real thread.
    if (g_slots[i].tid.load(std::memory_order_acquire) != tid) continue;
    total.all += g_slots[i].all.load();
    total.large += g_slots[i].large.load();
  }
  return total;
}

}  // namespace cardbench

extern "C" {

void* malloc(size_t size) {
  count(size);
  return __libc_malloc(size);
}

void* calloc(size_t n, size_t size) {
  count(n * size);
  return __libc_calloc(n, size);
}

void* realloc(void* block, size_t size) {
  count(size);
  return __libc_realloc(block, size);
}

void free(void* block) { __libc_free(block); }

void* memalign(size_t alignment, size_t size) {
  count(size);
  return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
  count(size);
  return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) {
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  count(size);
  void* block = __libc_memalign(alignment, size);
  // On failure *out is left untouched, though the request has been counted.
  if (block == nullptr) return ENOMEM;
  *out = block;
  return 0;
}

}  // extern "C"
