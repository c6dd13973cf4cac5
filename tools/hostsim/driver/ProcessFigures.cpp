/*
 * Reads resource figures of the running process from /proc and from the C library's allocator. The
 * counts come from directory listings and the resident sizes from the status file, both giving -1
 * when the source cannot be read. Nothing is cached, so two calls can be compared to see growth.
 */
#include "ProcessFigures.h"

#include "ChildProcesses.h"

#include <dirent.h>
#include <malloc.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace hostsim {

namespace {

int countEntries(const char* path) {
  DIR* dir = opendir(path);
  if (dir == nullptr) return -1;
  int count = 0;
  while (dirent* entry = readdir(dir)) {
    // Skips "." and "..", which readdir() lists too.
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count;
}

long statusKilobytes(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(status, line)) {
    // The colon in the prefix keeps a key from matching a longer one. stol skips the blanks and
    // stops at the unit: "VmRSS:    5120 kB" gives 5120.
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  }
  return -1;
}

}  // namespace

int openDescriptors() {
  // The directory stream's own descriptor is among the entries.
  const int count = countEntries("/proc/self/fd");
  // With descriptors 0, 1 and 2 open, the listing has 4 entries and the result is 3. A failure
  // (-1) passes through unchanged.
  return count > 0 ? count - 1 : count;
}

int threadCount() { return countEntries("/proc/self/task"); }

int zombieChildren() { return orutest::zombieChildren(); }

long residentKilobytes() { return statusKilobytes("VmRSS"); }
long peakResidentKilobytes() { return statusKilobytes("VmHWM"); }

long heapInUseKilobytes() {
  const struct mallinfo2 info = mallinfo2();
  // Blocks the allocator mapped separately (hblkhd) are not part of uordblks, so they are added.
  return static_cast<long>((info.uordblks + info.hblkhd) / 1024);
}

long heapHeldKilobytes() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<long>((info.arena + info.hblkhd) / 1024);
}

// This changes the heap it measures: take the untrimmed figures first.
long trimmedResidentKilobytes() {
  malloc_trim(0);
  return residentKilobytes();
}

}  // namespace hostsim
