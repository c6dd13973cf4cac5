// Prints a TCP port on 127.0.0.1 that was free a moment ago (bound to port 0, read back).
#include "TestPorts.h"

#include <cstdio>

int main() {
  const int port = oru::test::freeTcpPort();
  if (port <= 0) return 1;
  std::printf("%d\n", port);
  return 0;
}
