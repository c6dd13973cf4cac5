// Figures of this process that a clean teardown must bring back: open descriptors,
// threads, children left unreaped, resident memory.
#pragma once

namespace hostsim {

int openDescriptors();       // entries of /proc/self/fd
int threadCount();           // entries of /proc/self/task
int zombieChildren();        // children of this process that ended and were not collected
long residentKilobytes();    // VmRSS
long peakResidentKilobytes();  // VmHWM
long heapInUseKilobytes();    // bytes the allocator has handed out and not had back, all arenas
long heapHeldKilobytes();     // bytes the allocator holds from the system, all arenas and mappings
long trimmedResidentKilobytes();  // VmRSS after the allocator returned its free pages (malloc_trim)

}  // namespace hostsim
