#pragma once
// Free loopback ports for tests that run beside other tests on the same machine.

namespace oru::test {

// A TCP / UDP port on 127.0.0.1 that was free a moment ago (bound to port 0 and read
// back), or -1.
int freeTcpPort();
int freeUdpPort();

}  // namespace oru::test
