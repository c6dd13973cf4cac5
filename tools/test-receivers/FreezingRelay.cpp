#include "FreezingRelay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "LoopbackPeer.h"

namespace oru::test {

struct FreezingRelay::State : detail::PeerSockets {
  // `held`: every socket of every connection.
  std::atomic<bool> frozen{false};
  std::atomic<bool> stopping{false};
  struct Pair {
    int client;
    int server;
    bool open;
  };
  std::vector<Pair> pairs;
};

namespace {

using detail::loopback;

// Writes all of `size` bytes, waiting for room; false when the socket failed or the relay stops.
bool writeAll(int fd, const char* data, ssize_t size, const std::atomic<bool>& stopping) {
  while (size > 0 && !stopping.load()) {
    const ssize_t n = ::send(fd, data, static_cast<size_t>(size), MSG_NOSIGNAL);
    if (n > 0) {
      data += n;
      size -= n;
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd room{fd, POLLOUT, 0};
      ::poll(&room, 1, 100);
    } else {
      return false;
    }
  }
  return size == 0;
}

}  // namespace

FreezingRelay::FreezingRelay(int targetPort) : mTarget(targetPort) {}

FreezingRelay::~FreezingRelay() { stop(); }

bool FreezingRelay::start(std::string* error) {
  stop();
  mState = new State;
  State& s = *mState;
  auto fail = [&](const char* what) {
    if (error != nullptr) *error = std::string(what) + ": " + std::strerror(errno);
    return false;
  };
  s.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s.listener < 0) return fail("socket");
  sockaddr_in addr = loopback(0);
  socklen_t length = sizeof addr;
  if (::bind(s.listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return fail("bind");
  if (::getsockname(s.listener, reinterpret_cast<sockaddr*>(&addr), &length) != 0) return fail("getsockname");
  // Small buffers on the relay's ends (inherited by what it accepts): a frozen relay backs its
  // clients up after a few kilobytes, whatever their rate.
  const int small = 4096;
  if (::setsockopt(s.listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small) != 0) return fail("setsockopt");
  if (::listen(s.listener, 16) != 0) return fail("listen");
  if (::pipe2(s.wake, O_CLOEXEC) != 0) return fail("pipe");
  mPort = ntohs(addr.sin_port);
  const int target = mTarget;
  s.thread = std::thread([this, &s, target] {
    std::vector<char> buffer(64 * 1024);
    while (!s.stopping.load()) {
      std::vector<pollfd> fds{{s.listener, POLLIN, 0}, {s.wake[0], POLLIN, 0}};
      std::vector<std::size_t> pairOf;  // for each polled socket after the first two
      const bool frozen = s.frozen.load();
      for (std::size_t p = 0; !frozen && p < s.pairs.size(); ++p) {
        if (!s.pairs[p].open) continue;
        fds.push_back({s.pairs[p].client, POLLIN, 0});
        fds.push_back({s.pairs[p].server, POLLIN, 0});
        pairOf.insert(pairOf.end(), {p, p});
      }
      if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
      if ((fds[1].revents & POLLIN) != 0) {
        char drained[16];
        (void)!::read(s.wake[0], drained, sizeof drained);
      }
      if ((fds[0].revents & POLLIN) != 0) {
        const int client = ::accept4(s.listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client >= 0) {
          s.held.push_back(client);
          const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
          const sockaddr_in to = loopback(target);
          if (!frozen && server >= 0 &&
              ::connect(server, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
            ::fcntl(server, F_SETFL, ::fcntl(server, F_GETFL) | O_NONBLOCK);
            s.pairs.push_back({client, server, true});
          }
          if (server >= 0) s.held.push_back(server);
        }
      }
      if (frozen) continue;
      for (std::size_t i = 2; i < fds.size(); ++i) {
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        auto& pair = s.pairs[pairOf[i - 2]];
        const bool fromClient = fds[i].fd == pair.client;
        const int other = fromClient ? pair.server : pair.client;
        const ssize_t n = ::recv(fds[i].fd, buffer.data(), buffer.size(), 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0 || !writeAll(other, buffer.data(), n, s.stopping)) {
          // One side closed or failed: the other hears the end, and the pair is done.
          ::shutdown(other, SHUT_WR);
          pair.open = false;
          continue;
        }
        if (fromClient) mBytesUp.fetch_add(n);
      }
    }
  });
  return true;
}

long long FreezingRelay::clientBacklog() const {
  // The send queues of the clients' ends (remote port the relay's) and the receive queues of
  // the relay's ends (local port the relay's, listener aside).
  long long queued = 0;
  for (const detail::TcpSocket& socket : detail::tcpSockets()) {
    if (socket.state == "0A") continue;
    if (socket.remotePort == mPort) queued += socket.sendQueue;
    if (socket.localPort == mPort) queued += socket.receiveQueue;
  }
  return queued;
}

void FreezingRelay::freeze() {
  if (mState == nullptr) return;
  mState->frozen.store(true);
  mState->wakeThread();
}

void FreezingRelay::stop() {
  if (mState == nullptr) return;
  mState->stopping.store(true);
  delete mState;
  mState = nullptr;
  mPort = -1;
}

}  // namespace oru::test
