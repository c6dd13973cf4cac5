// The process-wide connection to the host's error log. The plug-in's threads may log at
// any time, also while the process exits: the guard is never destroyed.
#include <mutex>

#include "hostsdk/HWSDK.h"

namespace {

std::mutex& helperMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

HWSDK::IErrLog* g_log = nullptr;

// The held log with a reference of the caller's, or null.
HWSDK::IErrLog* takeLog() {
  std::lock_guard<std::mutex> lock(helperMutex());
  if (g_log) g_log->AddRef();
  return g_log;
}

}  // namespace

AcfResult InitializeErrorHelper(HWSDK::IErrLog* log) {
  if (!log) return ACF_E_POINTER;
  log->AddRef();
  HWSDK::IErrLog* previous = nullptr;
  {
    std::lock_guard<std::mutex> lock(helperMutex());
    previous = g_log;
    g_log = log;
  }
  if (previous) previous->Release();
  return ACF_OK;
}

void ReleaseErrorHelper() {
  HWSDK::IErrLog* previous = nullptr;
  {
    std::lock_guard<std::mutex> lock(helperMutex());
    previous = g_log;
    g_log = nullptr;
  }
  if (previous) previous->Release();
}

AcfResult Plugin_LogErr(AcfResult code, const char* file, int line, const char* text) {
  HWSDK::IErrLog* log = takeLog();
  if (!log) return HWSDK_E_NO_ERROR_LOG;
  log->LogError(code, file, line, text);
  log->Release();
  return code;
}

AcfResult Plugin_Log(const char* text) {
  HWSDK::IErrLog* log = takeLog();
  if (!log) return HWSDK_E_NO_ERROR_LOG;
  log->Log(text);
  log->Release();
  return ACF_OK;
}
