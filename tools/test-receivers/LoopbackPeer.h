#pragma once
// What the loopback peers for tests share: an address on 127.0.0.1, the kernel's TCP socket
// table, and the sockets and thread of a peer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace oru::test::detail {

inline sockaddr_in loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  return addr;
}

// One IPv4 TCP socket of this host, as /proc/net/tcp lists it (state in its hex code: "01"
// established, "02" SYN_SENT, "0A" listening).
struct TcpSocket {
  int localPort = -1;
  int remotePort = -1;
  std::string state;
  long long sendQueue = 0;
  long long receiveQueue = 0;  // for a listening socket, its accept queue
};

inline std::vector<TcpSocket> tcpSockets() {
  std::vector<TcpSocket> sockets;
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // heading
  auto portOf = [](const std::string& address) {
    return address.size() < 5 ? -1 : std::stoi(address.substr(address.size() - 4), nullptr, 16);
  };
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    fields >> slot >> local >> remote >> state >> queues;
    const std::size_t colon = queues.find(':');
    if (colon == std::string::npos) continue;
    sockets.push_back({portOf(local), portOf(remote), state, std::stoll(queues.substr(0, colon), nullptr, 16),
                       std::stoll(queues.substr(colon + 1), nullptr, 16)});
  }
  return sockets;
}

// A peer's listening socket, the sockets it holds and its thread, which polls `wake[0]` and
// ends when woken. Destroying it wakes and joins the thread and closes every socket.
struct PeerSockets {
  int listener = -1;
  int wake[2] = {-1, -1};
  std::vector<int> held;
  std::thread thread;

  void wakeThread() const {
    const char byte = 0;
    (void)!::write(wake[1], &byte, 1);
  }
  ~PeerSockets() {
    if (thread.joinable()) {
      wakeThread();
      thread.join();
    }
    for (const int fd : held) ::close(fd);
    for (const int fd : {listener, wake[0], wake[1]})
      if (fd >= 0) ::close(fd);
  }
};

}  // namespace oru::test::detail
