// The system log, with a capture for tests.
#include <syslog.h>

#include <mutex>

#include "oru/os/oru_os.h"

namespace oru::os {
namespace {

struct LogCapture {
  std::mutex mutex;
  std::function<void(const std::string&)> capture;
};

LogCapture& logCapture() {
  static auto* c = new LogCapture;  // never destroyed: threads may log during exit
  return *c;
}

}  // namespace

void systemLog(const std::string& line) {
  LogCapture& c = logCapture();
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.capture) {
      c.capture(line);
      return;
    }
  }
  syslog(LOG_NOTICE, "%s", line.c_str());
}

namespace testing {

void captureSystemLog(std::function<void(const std::string&)> capture) {
  LogCapture& c = logCapture();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.capture = std::move(capture);
}

}  // namespace testing
}  // namespace oru::os
