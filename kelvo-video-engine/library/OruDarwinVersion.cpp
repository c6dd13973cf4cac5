#include "OruDarwinVersion.h"

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "oru/os/oru_os.h"

namespace qarn::oru::utils {

namespace {
using VersionNumbers = std::atomic<int16_t>[3];

// Reads "kern.osrelease" into `numbers`; numbers the text lacks keep their values.
// Several threads may store at once; they all store the same values.
int readDarwinVersion(VersionNumbers& numbers, int index) {
  char release[256] = {};
  std::size_t length = sizeof release - 1;
  if (::oru::os::sysctlByName("kern.osrelease", release, &length) == 0) {
    int16_t scanned[3] = {numbers[0].load(std::memory_order_relaxed),
                          numbers[1].load(std::memory_order_relaxed),
                          numbers[2].load(std::memory_order_relaxed)};
    std::sscanf(release, "%hd.%hd.%hd", &scanned[0], &scanned[1], &scanned[2]);
    for (int i = 0; i < 3; ++i) numbers[i].store(scanned[i], std::memory_order_relaxed);
  }
  return numbers[index].load(std::memory_order_relaxed);
}
}  // namespace

int getMacOsCurrentDarwinMajorVersion() {
  static VersionNumbers numbers{};
  return readDarwinVersion(numbers, 0);
}

int getMacOsCurrentDarwinMinorVersion() {
  static VersionNumbers numbers{};
  return readDarwinVersion(numbers, 1);
}

int getMacOsCurrentDarwinPatchVersion() {
  static VersionNumbers numbers{};
  return readDarwinVersion(numbers, 2);
}

}  // namespace qarn::oru::utils
