/*
 * Sends single HTTP requests to the loopback interface over a non-blocking socket and finds the
 * port to send them to. httpRequest() fixes one deadline at entry, and connecting, sending and
 * receiving all draw on it through waitReady(), so no step gets a fresh allowance. Failures come
 * back as text in the answer, not as exceptions. publishedPort() works under the same kind of
 * deadline but polls a JSON file instead of a socket.
 */
#include "ControlClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "parser/PortPreference.h"

namespace hostsim {

namespace {

// Clamped at 0 because poll() takes a negative timeout as "wait for ever". Part milliseconds are
// cut off: 0.9 ms left gives 0.
int msLeft(std::chrono::steady_clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// True means poll() reported something, which can also be an error or a hang-up; the socket call
// that follows finds out which. After a signal the remaining time is worked out again, so
// interruptions do not extend the deadline.
bool waitReady(int fd, short events, std::chrono::steady_clock::time_point end) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int polled = poll(&p, 1, msLeft(end));
    if (polled < 0 && errno == EINTR) continue;
    return polled > 0;
  }
}
}  // namespace

HttpAnswer httpRequest(int port, const std::string& method, const std::string& path, const std::string& body,
                       int limitMs) {
  HttpAnswer answer;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    answer.error = std::string("socket: ") + std::strerror(errno);
    return answer;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // On a non-blocking socket EINPROGRESS is the normal case: the connection is still being made,
  // and its outcome is read from SO_ERROR once the socket is writable.
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
    answer.error = std::string("connect: ") + std::strerror(errno);
    close(fd);
    return answer;
  }
  int soError = 0;
  socklen_t length = sizeof soError;
  if (!waitReady(fd, POLLOUT, end) || getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length) != 0 || soError) {
    answer.error = std::string("connect: ") + (soError ? std::strerror(soError) : "timed out");
    close(fd);
    return answer;
  }
  std::string request = method + " /" + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nConnection: close\r\n";
  // An empty body gets no Content-Type but still a Content-Length of 0.
  if (!body.empty()) request += "Content-Type: application/json\r\n";
  request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  size_t sent = 0;
  while (sent < request.size()) {
    if (!waitReady(fd, POLLOUT, end)) break;
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE
    // could end the whole process. A short send is normal, so the loop goes on from the sent
    // offset.
    const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  if (sent < request.size()) {
    answer.error = "the request could not be sent";
    close(fd);
    return answer;
  }
  std::string raw;
  for (;;) {
    if (!waitReady(fd, POLLIN, end)) {
      answer.error = "no complete answer within " + std::to_string(limitMs) + " ms";
      break;
    }
    char piece[16384];
    const ssize_t n = recv(fd, piece, sizeof piece, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // The request asked for "Connection: close", so the server's closing marks the end of the
    // answer; its Content-Length is not read.
    if (n <= 0) break;
    raw.append(piece, static_cast<size_t>(n));
  }
  close(fd);
  const auto headerEnd = raw.find("\r\n\r\n");
  if (raw.rfind("HTTP/1.1 ", 0) != 0 || headerEnd == std::string::npos) {
    if (answer.error.empty()) answer.error = "no HTTP answer";
    return answer;
  }
  // "HTTP/1.1 " is 9 characters long, so "HTTP/1.1 200 OK" is read from "200 OK" and atoi stops at
  // the space: 200.
  answer.status = std::atoi(raw.c_str() + 9);
  answer.body = raw.substr(headerEnd + 4);
  answer.error.clear();
  return answer;
}

int publishedPort(const std::string& hostApplication, int limitMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  const std::string path = oruPreferenceFilePath(hostApplication);
  const std::string key = oruPreferencePortKey(hostApplication);
  for (;;) {
    std::ifstream file(path);
    if (file) {
      // Parsing without exceptions gives a discarded value for an empty or half-written file. That
      // is not an object, so the file is opened and read again 20 ms later.
      const auto json = nlohmann::json::parse(file, nullptr, false);
      if (json.is_object() && json.contains(key) && json[key].is_number_integer()) {
        const int port = json[key].get<int>();
        if (port > 0) return port;
      }
    }
    // Tested after the read, so a limit of 0 still reads the file once.
    if (msLeft(end) == 0) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace hostsim
