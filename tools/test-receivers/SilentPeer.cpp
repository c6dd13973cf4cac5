#include "SilentPeer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "LoopbackPeer.h"

namespace oru::test {

struct SilentPeer::State : detail::PeerSockets {
  // `held`: the accepted connections, or the ones that fill the queue.
  std::vector<int> fillerPorts;  // the local ports of the latter
  std::atomic<int> contacts{0};
};

namespace {

using detail::loopback;

bool fail(std::string* error, const std::string& what) {
  if (error != nullptr) *error = what + ": " + std::strerror(errno);
  return false;
}

}  // namespace

SilentPeer::SilentPeer(Kind kind) : mKind(kind) {}

SilentPeer::~SilentPeer() { stop(); }

const char* SilentPeer::name(Kind kind) {
  switch (kind) {
    case Kind::kTcpAcceptsSilently: return "TCP peer that accepts and never answers";
    case Kind::kTcpNeverAccepts: return "TCP peer whose accept queue is full";
    case Kind::kUdpDropsAll: return "UDP peer that drops every datagram";
  }
  return "?";
}

int SilentPeer::contacts() const {
  if (mState == nullptr) return 0;
  if (mKind != Kind::kTcpNeverAccepts) return mState->contacts.load();
  // Handshakes the kernel keeps dropping: this host's connections to the port (our own
  // fillers aside) still in SYN_SENT.
  const auto& fillers = mState->fillerPorts;
  int waiting = 0;
  for (const detail::TcpSocket& socket : detail::tcpSockets())
    if (socket.state == "02" && socket.remotePort == mPort &&
        std::find(fillers.begin(), fillers.end(), socket.localPort) == fillers.end())
      ++waiting;
  return waiting;
}

bool SilentPeer::start(std::string* error) {
  stop();
  mState = new State;
  State& s = *mState;
  const bool udp = mKind == Kind::kUdpDropsAll;
  s.listener = ::socket(AF_INET, (udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
  if (s.listener < 0) return fail(error, "socket");
  sockaddr_in addr = loopback(0);
  socklen_t length = sizeof addr;
  if (::bind(s.listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return fail(error, "bind");
  if (::getsockname(s.listener, reinterpret_cast<sockaddr*>(&addr), &length) != 0) return fail(error, "getsockname");
  mPort = ntohs(addr.sin_port);

  if (mKind == Kind::kTcpNeverAccepts) {
    // A queue of one, filled by a connection of our own that is never accepted: the
    // kernel then drops every further handshake, and callers keep resending their SYN.
    if (::listen(s.listener, 0) != 0) return fail(error, "listen");
    const sockaddr_in to = loopback(mPort);
    for (int i = 0; i < 2; ++i) {
      const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (filler < 0) return fail(error, "socket");
      s.held.push_back(filler);
      if (::connect(filler, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)
        return fail(error, "connect");
      sockaddr_in local{};
      socklen_t size = sizeof local;
      if (::getsockname(filler, reinterpret_cast<sockaddr*>(&local), &size) != 0) return fail(error, "getsockname");
      s.fillerPorts.push_back(ntohs(local.sin_port));
    }
    return true;
  }
  if (!udp && ::listen(s.listener, 16) != 0) return fail(error, "listen");
  if (::pipe2(s.wake, O_CLOEXEC) != 0) return fail(error, "pipe");
  s.thread = std::thread([&s, udp] {
    char drop[2048];
    while (true) {
      pollfd fds[2] = {{s.listener, POLLIN, 0}, {s.wake[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if ((fds[1].revents & POLLIN) != 0) return;
      if ((fds[0].revents & POLLIN) == 0) continue;
      if (udp) {
        if (::recv(s.listener, drop, sizeof drop, 0) >= 0) s.contacts.fetch_add(1);
      } else {
        // Held open and never read from or written to.
        const int connection = ::accept4(s.listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        s.held.push_back(connection);
        s.contacts.fetch_add(1);
      }
    }
  });
  return true;
}

void SilentPeer::stop() {
  delete mState;
  mState = nullptr;
  mPort = -1;
}

}  // namespace oru::test
