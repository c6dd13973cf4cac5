// Counts the heap allocations each thread of the benchmark process makes: malloc and its
// relatives are replaced by counting forwarders to glibc's own allocator (linked into the
// benchmark binary only).
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace cardbench {

struct ThreadAllocations {
  uint64_t all = 0;    // every allocation (malloc, calloc, realloc, aligned forms)
  uint64_t large = 0;  // those of 1 MiB or more (frame-sized)
};

// The allocations thread tid made since the process started (zeros when it made none).
ThreadAllocations allocationsOf(pid_t tid);

}  // namespace cardbench
