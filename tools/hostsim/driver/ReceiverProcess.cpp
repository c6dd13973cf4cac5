/*
 * Runs a child program with its output on a pipe and talks to it by lines of text. start() spawns
 * it and reads lines until one announces readiness; stop() sends SIGTERM, reads on to the end of
 * the output and picks out the line of figures. Both go through readLine(), which keeps partial
 * lines in mPending between calls, and both leave the process to reap(). mPid above 0 means there
 * is a child still to be collected.
 */
#include "ReceiverProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

extern char** environ;

namespace hostsim {

namespace {
constexpr int kReadyLimitMs = 10'000;
constexpr int kStopLimitMs = 10'000;

// Never negative, since poll() would then wait without limit.
int remainingMs(std::chrono::steady_clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}
}  // namespace

// Collects a child that was not stopped; this can block for up to the stop limit.
ReceiverProcess::~ReceiverProcess() {
  if (mPid > 0) stop();
}

bool ReceiverProcess::start(const std::string& program, int port, int seconds, std::string* error) {
  if (mPid > 0) {
    if (error) *error = "the receiver is already running";
    return false;
  }
  int fds[2];
  // O_CLOEXEC keeps both pipe ends out of spawned programs. The copies made by dup2 below do not
  // carry the flag, so the child keeps just its stdout and stderr.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    if (error) *error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  const std::string listen = "127.0.0.1:" + std::to_string(port);
  const std::string duration = std::to_string(seconds);
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("--srt-listen"),
                             const_cast<char*>(listen.c_str()), const_cast<char*>("--seconds"),
                             const_cast<char*>(duration.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  pid_t pid = -1;
  // posix_spawn returns the error number itself, hence strerror(failed) and not errno.
  const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end has to go: while it is open, read() would never report the end of the
  // output after the child exits.
  close(fds[1]);
  if (failed != 0) {
    close(fds[0]);
    if (error) *error = "cannot start " + program + ": " + std::strerror(failed);
    return false;
  }
  mPid = pid;
  mOutput = fds[0];
  mPort = port;
  mPending.clear();
  mDiagnostics.clear();

  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadyLimitMs);
  std::string line;
  // One deadline covers all lines, so a chatty child cannot stretch the wait. Lines before the
  // ready one are kept as diagnostics and end up in the error text.
  while (readLine(line, remainingMs(end))) {
    const auto parsed = nlohmann::json::parse(line, nullptr, false);
    if (parsed.is_object() && parsed.contains("ready")) return true;
    mDiagnostics += line + "\n";
  }
  if (error) {
    *error = "the receiver on " + listen + " did not become ready" +
             (mDiagnostics.empty() ? std::string() : ": " + mDiagnostics.substr(0, mDiagnostics.size() - 1));
  }
  // No grace: a child that has not ended by now gets SIGKILL at once.
  reap(0);
  return false;
}

nlohmann::json ReceiverProcess::stop() {
  if (mPid <= 0) return nullptr;
  kill(mPid, SIGTERM);
  nlohmann::json figures;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopLimitMs);
  std::string line;
  // The output is drained before the child is waited for; a child blocked on a full pipe could not
  // exit.
  while (readLine(line, remainingMs(end))) {
    auto parsed = nlohmann::json::parse(line, nullptr, false);
    if (parsed.is_object() && parsed.contains("videoFrames")) {
      figures = std::move(parsed);
    } else {
      mDiagnostics += line + "\n";
    }
  }
  // Gets what is left of the same 10 s, not a second allowance.
  reap(remainingMs(end));
  return figures;
}

// Serves lines already buffered before touching the pipe, so one read() that brought three lines
// answers three calls, even with a timeout of 0.
bool ReceiverProcess::readLine(std::string& line, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto newline = mPending.find('\n');
    if (newline != std::string::npos) {
      line = mPending.substr(0, newline);
      mPending.erase(0, newline + 1);
      return true;
    }
    if (mOutput < 0) return false;
    pollfd ready{mOutput, POLLIN, 0};
    const int polled = poll(&ready, 1, remainingMs(end));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return false;
    char piece[4096];
    const ssize_t got = read(mOutput, piece, sizeof piece);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      close(mOutput);
      mOutput = -1;
      if (mPending.empty()) return false;
      // Output that ends without a newline is still handed out as a last line. The next call finds
      // mOutput at -1 and returns false.
      line.swap(mPending);
      mPending.clear();
      return true;
    }
    mPending.append(piece, static_cast<size_t>(got));
  }
}

void ReceiverProcess::reap(int graceMs) {
  if (mPid > 0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
    int status = 0;
    for (;;) {
      const pid_t done = waitpid(mPid, &status, WNOHANG);
      // Any waitpid() failure other than an interruption ends the wait, as there is then no child
      // to collect.
      if (done == mPid || (done < 0 && errno != EINTR)) break;
      if (done == 0 && remainingMs(end) == 0) {
        kill(mPid, SIGKILL);
        // SIGKILL cannot be ignored, so this wait may block; it also removes the zombie entry.
        while (waitpid(mPid, &status, 0) < 0 && errno == EINTR) {
        }
        break;
      }
      usleep(10'000);
    }
    // Lets start() be used again and makes a later stop() or the destructor do nothing.
    mPid = -1;
  }
  if (mOutput >= 0) {
    close(mOutput);
    mOutput = -1;
  }
}

}  // namespace hostsim
