// Figures of this process that a clean teardown must bring back: open descriptors,
// threads, children left unreaped, resident memory.
#pragma once

namespace hostsim {

int openDescriptors();       // entries of /proc/self/fd
int threadCount();           // entries of /proc/self/task
int zombieChildren();        // children of this process that ended and were not collected
long residentKilobytes();    // VmRSS
long peakResidentKilobytes();  // VmHWM

}  // namespace hostsim
