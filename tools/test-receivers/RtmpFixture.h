#pragma once
// The RTMP server of the ctest run (CTest fixture "nginx_rtmp"): tests that publish to it
// declare FIXTURES_REQUIRED nginx_rtmp and read its port here.
#include <string>

namespace oru::test {

// The fixture's loopback port, or -1 when its port file is missing.
int rtmpFixturePort();
// A stream key no other test uses: the test's name and the process id.
std::string uniqueStreamKey(const std::string& testName);

}  // namespace oru::test
