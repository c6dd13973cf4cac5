/*
 * Reads the RTMP server's port from the file ORU_NGINX_RTMP_PORT_FILE names and builds per-process
 * stream keys of alphanumerics and hyphens.
 */
#include "RtmpFixture.h"

#include <unistd.h>

#include <fstream>

namespace oru::test {

int rtmpFixturePort() {
  std::ifstream in(ORU_NGINX_RTMP_PORT_FILE);
  int port = -1;
  // A file without a leading number gives -1 too.
  if (!(in >> port)) return -1;
  return port;
}

std::string uniqueStreamKey(const std::string& testName) {
  std::string key;
  for (char c : testName) key += (isalnum(static_cast<unsigned char>(c)) ? c : '-');
  return key + "-" + std::to_string(getpid());
}

}  // namespace oru::test
