// A recording HWcommon error log for the stand-in's own tests.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "hostsdk/HWcommon.h"

// Keeps the code and text of each report in order, so a test can check what was logged. File and
// line are dropped.
class TestErrLog final : public HWcommon::ErrLog_unowned {
 public:
  struct Entry {
    unsigned int code;
    std::string text;
  };

  AcfResult LogError(unsigned int code, const char* file, int line, const char* format, ...) override {
    va_list args;
    va_start(args, format);
    const AcfResult r = LogError_vaList(code, file, line, format, args);
    va_end(args);
    return r;
  }
  AcfResult LogError_vaList(unsigned int code, const char*, int, const char* format, va_list args) override {
    // Longer messages are cut to 1023 characters. Formatting happens before the lock is taken, so
    // the lock covers only the list.
    char buffer[1024];
    hwc_c_snprintf_va(buffer, sizeof buffer, -1, format, args);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.push_back({code, buffer});
    return static_cast<AcfResult>(code);
  }
  AcfResult FatalAssertionOccured(unsigned int code, const char*, int, const char* text) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A null text is stored as an empty one, since a std::string must not be built from null.
    m_entries.push_back({code, text ? text : ""});
    return static_cast<AcfResult>(code);
  }
  uint32_t GetErrorCount() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<uint32_t>(m_entries.size());
  }
  // Returns a copy made under the lock, so callers can read it while other threads still log.
  std::vector<Entry> entries() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries;
  }

 private:
  std::mutex m_mutex;
  std::vector<Entry> m_entries;
};
