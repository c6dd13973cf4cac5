// Recording error logs for the stand-in's own tests: the HWcommon log the framework's
// facilities write to, and the host's log that the error-log helper holds.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "hostsdk/HWSDK.h"
#include "hostsdk/HWcommon.h"
#include "hostsdk/testing/TestObject.h"

// The entries of one log, written from any thread.
template <class Entry>
class RecordedEntries {
 public:
  void add(Entry e) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.push_back(std::move(e));
  }
  // Copies under the lock, so the caller can go through the result while other threads keep
  // adding.
  std::vector<Entry> all() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries;
  }
  size_t size() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.size();
  }

 private:
  // Mutable so that the const readers can lock it.
  mutable std::mutex m_mutex;
  std::vector<Entry> m_entries;
};

class TestErrLog final : public HWcommon::ErrLog_unowned {
 public:
  struct Entry {
    unsigned int code;
    std::string text;
  };

  // Only unpacks the arguments; the va_list form does the recording.
  AcfResult LogError(unsigned int code, const char* file, int line, const char* format, ...) override {
    va_list args;
    va_start(args, format);
    const AcfResult r = LogError_vaList(code, file, line, format, args);
    va_end(args);
    return r;
  }
  // Formats at once, since the arguments are valid only during the call. Text beyond 1023
  // characters is cut, and file and line are not kept. The code comes back as the result.
  AcfResult LogError_vaList(unsigned int code, const char*, int, const char* format, va_list args) override {
    char buffer[1024];
    hwc_c_snprintf_va(buffer, sizeof buffer, -1, format, args);
    m_entries.add({code, buffer});
    return static_cast<AcfResult>(code);
  }
  // The text is stored as it is, without formatting. Null becomes empty, because a std::string
  // must not be built from a null pointer.
  AcfResult FatalAssertionOccured(unsigned int code, const char*, int, const char* text) override {
    m_entries.add({code, text ? text : ""});
    return static_cast<AcfResult>(code);
  }
  // Fatal assertions count as well, since both kinds share one list.
  uint32_t GetErrorCount() override { return static_cast<uint32_t>(m_entries.size()); }
  std::vector<Entry> entries() const { return m_entries.all(); }

 private:
  RecordedEntries<Entry> m_entries;
};

// The host's error log, reference-counted as every host object. Each operation answers
// ACF_OK, or the code given to failWith.
class TestHostErrLog final : public TestObject<TestHostErrLog, HWSDK::IErrLog, IID_IErrLog> {
 public:
  enum class Kind { kText, kError, kAssertion };
  struct Entry {
    Kind kind;
    AcfResult code;
    std::string file;
    int line;
    std::string text;
  };

  AcfResult Log(const char* text) override { return record({Kind::kText, ACF_OK, "", 0, orEmpty(text)}); }
  AcfResult LogError(AcfResult code, const char* file, int line, const char* text) override {
    return record({Kind::kError, code, orEmpty(file), line, orEmpty(text)});
  }
  AcfResult FatalAssertion(AcfResult code, const char* file, int line, const char* text) override {
    return record({Kind::kAssertion, code, orEmpty(file), line, orEmpty(text)});
  }
  // Samples and intervals leave no entry; they only give the set answer.
  AcfResult TakeSample(int*, const char*, int) override { return m_answer; }
  AcfResult StartInterval(int*, const char*) override { return m_answer; }
  AcfResult StopInterval(int*) override { return m_answer; }

  std::vector<Entry> entries() const { return m_entries.all(); }
  // Holds for all later operations until it is set again.
  void failWith(AcfResult code) { m_answer = code; }

 private:
  static std::string orEmpty(const char* s) { return s ? s : ""; }
  // Records before answering, so an entry appears even when the answer is a failure.
  AcfResult record(Entry e) {
    m_entries.add(std::move(e));
    return m_answer;
  }

  RecordedEntries<Entry> m_entries;
  // Atomic because a test may change it while other threads are logging.
  std::atomic<AcfResult> m_answer{ACF_OK};
};
