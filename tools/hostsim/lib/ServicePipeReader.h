// The service that reads the plug-in's service pipe: a FIFO in a temporary folder of its
// own, opened for reading at once (so that the plug-in's writes are not skipped for want
// of a reader), and a thread that collects the lines written into it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hostsim {

class ServicePipeReader {
 public:
  ServicePipeReader();
  // Stops the thread, closes the FIFO and removes it with its folder.
  ~ServicePipeReader();
  ServicePipeReader(const ServicePipeReader&) = delete;
  ServicePipeReader& operator=(const ServicePipeReader&) = delete;

  // The FIFO's path ("" when it could not be made).
  const std::string& path() const { return m_path; }
  // The complete lines read so far, without their line ends, oldest first.
  std::vector<std::string> lines() const;
  // Forgets the complete lines read so far (a line still being written stays). Long runs
  // call it so that the record does not grow with them.
  void clearLines();
  // Waits in real time until at least n lines were read; whether they were.
  bool waitForLines(size_t n, std::chrono::milliseconds timeout) const;

 private:
  void run();

  std::string m_folder;
  std::string m_path;
  int m_readFd = -1;
  // A write end held by the reader itself, so that a writer's close never leaves the
  // read end hung up (which poll would report over and over).
  int m_holdFd = -1;
  std::atomic<bool> m_stop{false};
  mutable std::mutex m_mutex;
  std::vector<std::string> m_lines;
  std::string m_partial;
  std::thread m_thread;
};

}  // namespace hostsim
