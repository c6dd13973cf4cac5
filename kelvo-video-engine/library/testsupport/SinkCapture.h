/*
 * Collects lines that the engine sends to its capture hook, sorted into trace lines and all
 * others, so that a test can query them afterwards. Construction installs the hook and destruction
 * removes it, so the object has to outlive the activity it observes. One mutex guards both lists,
 * since lines may arrive on other threads while the test reads.
 */
#pragma once
// Test helper: captures the engine's trace and diagnostic lines while it lives.
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "OruTrace.h"

namespace qarn::oru::testsupport {

class SinkCapture {
 public:
  SinkCapture() {
    setSinkCaptureHook([this](eOruSink sink, const std::string& line) {
      std::lock_guard<std::mutex> lock(mMutex);
      (sink == eOruSink::Trace ? mTraces : mDiagnostics).push_back(line);
    });
  }
  ~SinkCapture() { setSinkCaptureHook(nullptr); }
  // The installed hook holds this object's address, so a copy would not receive lines, yet its
  // destructor would remove the hook.
  SinkCapture(const SinkCapture&) = delete;
  SinkCapture& operator=(const SinkCapture&) = delete;

  // Returns a copy made under the lock, so the caller can iterate while new lines arrive.
  std::vector<std::string> traces() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mTraces;
  }
  std::vector<std::string> diagnostics() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mDiagnostics;
  }
  // Whether some trace line ends with `text` (after its "[address][name] " prefix).
  bool hasTraceEndingWith(const std::string& text) const {
    std::lock_guard<std::mutex> lock(mMutex);
    return std::any_of(mTraces.begin(), mTraces.end(), [&](const std::string& line) {
      // The length test comes first because the subtraction on the next line would wrap for a line
      // shorter than the text.
      return line.size() >= text.size() &&
             line.compare(line.size() - text.size(), text.size(), text) == 0;
    });
  }
  bool hasTraceContaining(const std::string& text) const {
    std::lock_guard<std::mutex> lock(mMutex);
    return std::any_of(mTraces.begin(), mTraces.end(), [&](const std::string& line) {
      return line.find(text) != std::string::npos;
    });
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mMutex);
    mTraces.clear();
    mDiagnostics.clear();
  }

 private:
  mutable std::mutex mMutex;
  std::vector<std::string> mTraces;
  std::vector<std::string> mDiagnostics;
};

}  // namespace qarn::oru::testsupport
