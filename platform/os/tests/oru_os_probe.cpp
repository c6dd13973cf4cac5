// Child program for the seam's tests: prints the product version it reads and whether
// that version is at least the one given as arguments (default 15 0 0).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "oru/os/oru_os.h"

int main(int argc, char** argv) {
  int wanted[3] = {15, 0, 0};
  for (int i = 1; i < argc && i <= 3; ++i) wanted[i - 1] = std::atoi(argv[i]);
  std::string version;
  if (!oru::os::readProductVersion(version)) {
    std::printf("read failed\n");
    return 2;
  }
  if (!version.empty() && version.back() == '\n') version.pop_back();
  const bool atLeast = oru::os::compareProductVersion(version, wanted[0], wanted[1], wanted[2]);
  std::printf("%s\n%s\n", version.c_str(), atLeast ? "at least" : "below");
  return 0;
}
