#pragma once
// Test helpers to see, from another thread, that a thread of this process is blocked.
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace orutest {

// The kernel's id of the calling thread.
inline pid_t currentThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// True while thread `tid` of this process sleeps in the kernel (waiting on a lock, a
// condition or a time-out), as /proc reports its state.
inline bool threadIsBlocked(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // "tid (name) S ...": the state follows the name's closing parenthesis.
  const auto close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return false;
  const char state = text[close + 2];
  return state == 'S' || state == 'D';
}

}  // namespace orutest
