/*
 * Runs a subclass's DoWork on its own thread, one run per start. Construct_SubClassableWorkThread
 * must come first; SyncStart then launches the thread and waits until it reports in, and SyncStop
 * joins it. The control mutex keeps starts and stops apart, while a thread-local pointer lets a
 * call made from inside DoWork be recognised before it would wait on itself.
 */
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "hostsdk/HWcommon.h"

namespace HWcommon {

namespace {
// The work thread object whose DoWork runs on the current thread, if any.
thread_local const SubClassableWorkThread* t_currentWorkThread = nullptr;
}  // namespace

struct SubClassableWorkThread::Impl {
  explicit Impl(ErrLog_unowned& l) : log(l) {}
  ErrLog_unowned& log;
  std::mutex control;  // serialises starts and stops
  // Guards hasStarted. It is separate from control because the new thread must take it while
  // SyncStart still holds control.
  std::mutex stateMutex;
  std::condition_variable started;
  bool hasStarted = false;
  std::atomic<bool> running{false};
  bool constructed = false;
  std::string name;
  std::thread thread;
};

SubClassableWorkThread::SubClassableWorkThread(ErrLog_unowned& log) : m_impl(new Impl(log)) {}

// A subclass must stop the thread before its own destructor finishes: when this one joins, the
// subclass part that DoWork uses is already gone.
SubClassableWorkThread::~SubClassableWorkThread() {
  if (m_impl->thread.joinable()) {
    if (t_currentWorkThread == this)
      m_impl->thread.detach();
    else
      m_impl->thread.join();
  }
  delete m_impl;
}

int32_t SubClassableWorkThread::Construct_SubClassableWorkThread(const char* name, bool /*flag*/, int32_t /*priority*/) {
  std::lock_guard<std::mutex> lock(m_impl->control);
  m_impl->name = name ? name : "";
  m_impl->constructed = true;
  return 0;
}

bool SubClassableWorkThread::IsRunning(void* /*reserved*/) const { return m_impl->running.load(); }

int32_t SubClassableWorkThread::SyncStart(int32_t /*timeoutMs*/) {
  if (t_currentWorkThread == this) return 0;  // already running: the caller is DoWork
  std::lock_guard<std::mutex> lock(m_impl->control);
  if (!m_impl->constructed)
    {
    m_impl->log.LogError(static_cast<unsigned>(ACF_E_UNEXPECTED), __FILE__, __LINE__,
                                "Work thread started before it was constructed");
    return ACF_E_UNEXPECTED;
  }
  if (m_impl->running.load()) return 0;
  // A finished std::thread stays joinable until joined, and assigning over a joinable one would
  // terminate the process.
  if (m_impl->thread.joinable()) m_impl->thread.join();  // the previous run has ended

  {
    std::lock_guard<std::mutex> state(m_impl->stateMutex);
    // Cleared for each start, or the wait below would pass on the previous run's value.
    m_impl->hasStarted = false;
  }
  // Set before the thread exists, so that a very short DoWork cannot store its false first and
  // have it overwritten.
  m_impl->running.store(true);
  // The system keeps at most 15 characters of a thread name.
  const std::string shortName = m_impl->name.substr(0, 15);
  try {
    m_impl->thread = std::thread([this, shortName] {
      t_currentWorkThread = this;
      if (!shortName.empty()) {
#if defined(__APPLE__)
        pthread_setname_np(shortName.c_str());
#else
        pthread_setname_np(pthread_self(), shortName.c_str());
#endif
      }
      {
        std::lock_guard<std::mutex> state(m_impl->stateMutex);
        m_impl->hasStarted = true;
      }
      m_impl->started.notify_all();
      DoWork();
      m_impl->running.store(false);
      t_currentWorkThread = nullptr;
    });
  } catch (const std::system_error& e) {
    m_impl->running.store(false);
    {
    m_impl->log.LogError(static_cast<unsigned>(ACF_E_FAIL), __FILE__, __LINE__,
                                "Could not start the work thread %s: %s", m_impl->name.c_str(), e.what());
    return ACF_E_FAIL;
  }
  }
  std::unique_lock<std::mutex> state(m_impl->stateMutex);
  // The condition also covers a thread that reported in before this wait began.
  m_impl->started.wait(state, [this] { return m_impl->hasStarted; });
  return 0;
}

int32_t SubClassableWorkThread::SyncStop(int32_t /*timeoutMs*/) {
  // Joining itself would never return.
  if (t_currentWorkThread == this)
    {
    m_impl->log.LogError(static_cast<unsigned>(ACF_E_FAIL), __FILE__, __LINE__,
                                "Work thread %s asked to stop itself", m_impl->name.c_str());
    return ACF_E_FAIL;
  }
  std::lock_guard<std::mutex> lock(m_impl->control);
  if (m_impl->thread.joinable()) m_impl->thread.join();
  return 0;
}

void SubClassableWorkThread::Destruct() {
  // SyncStop takes control itself and must return before the lock below, since std::mutex is not
  // recursive.
  if (t_currentWorkThread != this) SyncStop(-1);
  std::lock_guard<std::mutex> lock(m_impl->control);
  m_impl->constructed = false;
  m_impl->name.clear();
}

}  // namespace HWcommon
