// The companion application's side of the control interface: one HTTP/1.1 request per
// connection to 127.0.0.1, with the loopback Host header the server requires, no Origin,
// and a bound on the whole exchange (5 s unless given).
#pragma once

#include <string>

namespace hostsim {

struct HttpAnswer {
  int status = 0;      // 0 when no answer was read
  std::string body;
  std::string error;   // why there is no answer
};

HttpAnswer httpRequest(int port, const std::string& method, const std::string& path, const std::string& body = "",
                       int limitMs = 5000);

// The port the plug-in published for the host application, read from its preference file
// (polled until limitMs); 0 when none appeared.
int publishedPort(const std::string& hostApplication, int limitMs);

}  // namespace hostsim
