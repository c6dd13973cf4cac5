#include "ServicePipeReader.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace hostsim {

ServicePipeReader::ServicePipeReader() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/service-pipe-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return;
  m_folder = pattern;
  const std::string fifo = m_folder + "/service_pipe";
  if (mkfifo(fifo.c_str(), 0600) != 0) return;
  m_readFd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (m_readFd < 0) return;
  m_holdFd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  m_path = fifo;
  m_thread = std::thread(&ServicePipeReader::run, this);
}

ServicePipeReader::~ServicePipeReader() {
  m_stop.store(true);
  if (m_thread.joinable()) m_thread.join();
  if (m_holdFd >= 0) close(m_holdFd);
  if (m_readFd >= 0) close(m_readFd);
  if (!m_folder.empty()) {
    unlink((m_folder + "/service_pipe").c_str());
    rmdir(m_folder.c_str());
  }
}

void ServicePipeReader::run() {
  char buffer[512];
  while (!m_stop.load()) {
    pollfd waiting{m_readFd, POLLIN, 0};
    if (poll(&waiting, 1, 10) <= 0) continue;
    const ssize_t n = read(m_readFd, buffer, sizeof buffer);
    if (n <= 0) continue;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_partial.append(buffer, static_cast<size_t>(n));
    size_t end;
    while ((end = m_partial.find('\n')) != std::string::npos) {
      m_lines.push_back(m_partial.substr(0, end));
      m_partial.erase(0, end + 1);
    }
  }
}

std::vector<std::string> ServicePipeReader::lines() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_lines;
}

void ServicePipeReader::clearLines() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_lines.clear();
}

bool ServicePipeReader::waitForLines(size_t n, std::chrono::milliseconds timeout) const {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_lines.size() >= n) return true;
    }
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace hostsim
