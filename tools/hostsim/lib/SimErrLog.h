// The host's error log: records every entry the plug-in writes, for the tests' verdicts.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "SimObject.h"

namespace hostsim {

class SimErrLog final : public SimObject<SimErrLog, HWSDK::IErrLog> {
 public:
  enum class Kind { kText, kError, kAssertion, kSample, kIntervalStart, kIntervalStop };
  struct Entry {
    Kind kind;
    AcfResult code;
    std::string file;
    int line;
    std::string text;
  };

  explicit SimErrLog(bool echoToStderr = false) : m_echo(echoToStderr) {}

  AcfResult Log(const char* text) override;
  AcfResult LogError(AcfResult code, const char* file, int line, const char* text) override;
  AcfResult FatalAssertion(AcfResult code, const char* file, int line, const char* text) override;
  AcfResult TakeSample(int* sample, const char* name, int value) override;
  AcfResult StartInterval(int* interval, const char* name) override;
  AcfResult StopInterval(int* interval) override;

  std::vector<Entry> entries() const;
  // Entries whose text is exactly text.
  size_t count(const std::string& text) const;
  // An error entry with this code whose file ends with file and whose text is text.
  bool has(AcfResult code, const std::string& file, const std::string& text) const;
  void clear();
  void setEcho(bool echo);
  // Every operation answers code from now on (0: the normal answers).
  void failWith(AcfResult code);

 private:
  AcfResult record(Entry e);

  mutable std::mutex m_mutex;
  std::vector<Entry> m_entries;
  bool m_echo;
  AcfResult m_answer = ACF_OK;
};

}  // namespace hostsim
