#include "ServicePipe.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

const char* const kServicePipePath = "/tmp/kelvo_service_pipe";

namespace {

// Blocks SIGPIPE in the calling thread for its lifetime. A SIGPIPE raised meanwhile by
// this thread's own write is taken off the thread before the old mask comes back; one
// that was pending before is left where it was.
class SigpipeHold {
 public:
  SigpipeHold() {
    sigemptyset(&mPipeOnly);
    sigaddset(&mPipeOnly, SIGPIPE);
    mHeld = pthread_sigmask(SIG_BLOCK, &mPipeOnly, &mOldMask) == 0;
    sigset_t pending;
    sigemptyset(&pending);
    mWasPending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
  }
  ~SigpipeHold() {
    if (mHeld) pthread_sigmask(SIG_SETMASK, &mOldMask, nullptr);
  }
  SigpipeHold(const SigpipeHold&) = delete;
  SigpipeHold& operator=(const SigpipeHold&) = delete;

  void consumeRaised() {
    if (!mHeld || mWasPending) return;
    const timespec zero{0, 0};
    while (sigtimedwait(&mPipeOnly, nullptr, &zero) == -1 && errno == EINTR) {
    }
  }

 private:
  sigset_t mPipeOnly;
  sigset_t mOldMask;
  bool mHeld = false;
  bool mWasPending = false;
};

}  // namespace

const char* ServicePipeResultText(ServicePipeResult result) {
  switch (result) {
    case ServicePipeResult::kWritten:
      return "written";
    case ServicePipeResult::kMissing:
      return "no service pipe at the path";
    case ServicePipeResult::kNoReader:
      return "service pipe without reader";
    case ServicePipeResult::kSymlink:
      return "symbolic link at the service pipe path, not followed";
    case ServicePipeResult::kOpenFailed:
      return "service pipe could not be opened";
    case ServicePipeResult::kNotAllowed:
      return "service pipe path is neither a FIFO nor an own regular file";
    case ServicePipeResult::kPipeFull:
      return "service pipe full, line dropped";
    case ServicePipeResult::kReaderGone:
      return "service pipe reader went away";
    case ServicePipeResult::kWriteFailed:
      return "service pipe write failed";
  }
  return "unknown";
}

ServicePipeResult WriteServiceLine(const std::string& path, ServiceLine line) {
  int fd;
  do {
    fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    switch (errno) {
      case ENOENT:
        return ServicePipeResult::kMissing;
      case ENXIO:
        return ServicePipeResult::kNoReader;
      case ELOOP:
        return ServicePipeResult::kSymlink;
      default:
        return ServicePipeResult::kOpenFailed;
    }
  }
  const ServicePipeResult result = WriteServiceLineTo(fd, line);
  close(fd);
  return result;
}

ServicePipeResult WriteServiceLineTo(int fd, ServiceLine line) {
  struct stat info;
  if (fstat(fd, &info) != 0) return ServicePipeResult::kNotAllowed;
  if (S_ISREG(info.st_mode)) {
    // The shell's `>` into an existing file of ours; a file with another owner or a
    // second name elsewhere is not ours to rewrite.
    if (info.st_uid != geteuid() || info.st_nlink != 1) return ServicePipeResult::kNotAllowed;
    if (ftruncate(fd, 0) != 0) return ServicePipeResult::kWriteFailed;
  } else if (!S_ISFIFO(info.st_mode)) {
    return ServicePipeResult::kNotAllowed;
  }

  const char* text = line == ServiceLine::kStart ? "START\n" : "STOP\n";
  const size_t length = std::strlen(text);  // below PIPE_BUF: one atomic write
  SigpipeHold hold;
  ssize_t written;
  do {
    written = write(fd, text, length);
  } while (written < 0 && errno == EINTR);
  if (written == static_cast<ssize_t>(length)) return ServicePipeResult::kWritten;
  if (written >= 0) return ServicePipeResult::kWriteFailed;
  switch (errno) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
      return ServicePipeResult::kPipeFull;
    case EPIPE:
      hold.consumeRaised();
      return ServicePipeResult::kReaderGone;
    default:
      return ServicePipeResult::kWriteFailed;
  }
}
