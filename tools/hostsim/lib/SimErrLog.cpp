/*
 * Collects log calls of every kind in one list that can be searched. Each operation packs its
 * arguments into an Entry and hands it to record(), which stores it and returns the answer set by
 * failWith(). One mutex guards the entries, the echo switch and that answer.
 */
#include "SimErrLog.h"

#include <cstdio>

namespace hostsim {

namespace {
std::string orEmpty(const char* s) { return s ? s : ""; }
// The size check comes first because the subtraction would wrap for a longer tail. "src/A.cpp"
// ends with "A.cpp", and an empty tail matches any file.
bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}
}  // namespace

AcfResult SimErrLog::record(Entry e) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Printed before the move below, which takes the strings out of e.
  if (m_echo) std::fprintf(stderr, "[host log] %s:%d %d %s\n", e.file.c_str(), e.line, e.code, e.text.c_str());
  m_entries.push_back(std::move(e));
  // The entry is kept even when the answer is a failure code.
  return m_answer;
}

AcfResult SimErrLog::Log(const char* text) { return record({Kind::kText, 0, "", 0, orEmpty(text)}); }

AcfResult SimErrLog::LogError(AcfResult code, const char* file, int line, const char* text) {
  return record({Kind::kError, code, orEmpty(file), line, orEmpty(text)});
}

AcfResult SimErrLog::FatalAssertion(AcfResult code, const char* file, int line, const char* text) {
  return record({Kind::kAssertion, code, orEmpty(file), line, orEmpty(text)});
}

AcfResult SimErrLog::TakeSample(int* sample, const char* name, int value) {
  // Samples reuse the error fields: the number behind the pointer goes into code and the value
  // into line.
  return record({Kind::kSample, sample ? *sample : 0, "", value, orEmpty(name)});
}

AcfResult SimErrLog::StartInterval(int* interval, const char* name) {
  return record({Kind::kIntervalStart, interval ? *interval : 0, "", 0, orEmpty(name)});
}

AcfResult SimErrLog::StopInterval(int* interval) {
  return record({Kind::kIntervalStop, interval ? *interval : 0, "", 0, ""});
}

std::vector<SimErrLog::Entry> SimErrLog::entries() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_entries;
}

size_t SimErrLog::count(const std::string& text) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  size_t n = 0;
  // Looks at all kinds, so the name of a sample or interval counts too.
  for (const Entry& e : m_entries) n += e.text == text;
  return n;
}

bool SimErrLog::has(AcfResult code, const std::string& file, const std::string& text) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Only LogError() entries qualify; an assertion with the same values does not.
  for (const Entry& e : m_entries)
    if (e.kind == Kind::kError && e.code == code && endsWith(e.file, file) && e.text == text) return true;
  return false;
}

void SimErrLog::clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_entries.clear();
}

void SimErrLog::setEcho(bool echo) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_echo = echo;
}

void SimErrLog::failWith(AcfResult code) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_answer = code;
}

}  // namespace hostsim
