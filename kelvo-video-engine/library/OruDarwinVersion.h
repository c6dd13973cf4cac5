#pragma once
// The numbers of the kernel release (sysctl "kern.osrelease", e.g. 23.4.0). Each getter
// keeps the numbers of its last successful read and answers them when a read fails
// (0 before any success).
namespace qarn::oru::utils {

int getMacOsCurrentDarwinMajorVersion();
int getMacOsCurrentDarwinMinorVersion();
int getMacOsCurrentDarwinPatchVersion();

}  // namespace qarn::oru::utils
