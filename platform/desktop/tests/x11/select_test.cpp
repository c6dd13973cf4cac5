// Backend selection, one child process per row with an explicitly built environment.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "x_test_display.h"

// POSIX leaves this declaration to the program; runProbe copies the parent's variables through it.
extern char** environ;

namespace {

struct Child {
  std::string out, err;
  // Stays -1 when nothing was spawned or waited for; WIFEXITED(-1) is false on Linux, so the test
  // stops at that check.
  int status = -1;
};

// Reads to end of file and then closes fd, so the descriptor must not be used afterwards.
std::string drain(int fd) {
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(fd);
  return text;
}

// Runs the probe with this process's environment minus DISPLAY and the ORU_SCK_* variables,
// plus `extra`.
Child runProbe(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string item = *e;
    // rfind with position 0 is a prefix test; the '=' keeps longer names that begin the same.
    if (item.rfind("DISPLAY=", 0) == 0 || item.rfind("ORU_SCK_BACKEND=", 0) == 0 || item.rfind("ORU_SCK_FAKE=", 0) == 0)
      continue;
    env.push_back(item);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  std::vector<char*> envp;
  // These pointers lead into the strings of env, so extra has to be in place first: growing the
  // vector later would leave them dangling.
  for (auto& item : env) envp.push_back(item.data());
  envp.push_back(nullptr);
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  char path[] = ORU_DESKTOP_PROBE;
  char* argv[] = {path, nullptr};
  pid_t pid = -1;
  int rc = posix_spawn(&pid, path, &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copies of the write ends must go before draining, or read would not see end of
  // file and drain would block for good.
  close(out[1]);
  close(err[1]);
  Child child;
  child.out = drain(out[0]);
  child.err = drain(err[0]);
  // After a failed spawn there is no child to wait for, and a pid of -1 would mean any child.
  if (rc == 0) waitpid(pid, &child.status, 0);
  return child;
}

}  // namespace

TEST(DesktopSelection, OneLineNamesTheBackendAndTheReason) {
  // Rows with a display need the test's X server; the others run anywhere. The test's
  // connection stays open while the probes run: a bare server resets when its last client
  // leaves, and a probe connecting during the reset would find no display.
  std::string why;
  ::Display* dpy = ::oru::desktop::testsupport::openTestDisplay(&why);
  const bool haveDisplay = dpy != nullptr;
  std::unique_ptr<::Display, int (*)(::Display*)> holdConnection(dpy, XCloseDisplay);
  // Not fatal, so the rows that need no display still run.
  if (!haveDisplay && ::oru::desktop::testsupport::x11Required()) ADD_FAILURE() << why;
  const char* display = std::getenv("DISPLAY");
  const std::string withDisplay = std::string("DISPLAY=") + (display ? display : "");
  struct Row {
    std::vector<std::string> env;
    std::string backend;  // answered by the probe
    std::string line;     // the stderr line, up to its variable part
  } rows[] = {
      {{withDisplay}, "x11", "oru desktop: backend x11 (display "},
      {{}, "none", "oru desktop: backend none (no display could be opened; no windows)"},
      {{withDisplay, "ORU_SCK_BACKEND=x11"}, "x11", "oru desktop: backend x11 (display "},
      {{"ORU_SCK_BACKEND=x11"}, "none",
       "oru desktop: backend none (x11 requested but no display could be opened; no windows)"},
      {{withDisplay, "ORU_SCK_BACKEND=bogus"}, "x11",
       "oru desktop: backend x11 (unknown ORU_SCK_BACKEND \"bogus\" (accepted: fake, x11) treated as unset; display ",
      },
      {{"ORU_SCK_BACKEND=bogus"}, "none",
       "oru desktop: backend none (unknown ORU_SCK_BACKEND \"bogus\" (accepted: fake, x11) treated as unset; no "
       "display could be opened; no windows)",
      },
      {{withDisplay, "ORU_SCK_BACKEND=fake"}, "fake", "oru desktop: backend fake (default scene)"},
      {{"ORU_SCK_BACKEND=fake", "ORU_SCK_FAKE=window=5:Five:App:9:10x10;window=bad;display=x"}, "fake",
       "oru desktop: backend fake (ORU_SCK_FAKE scene: 1 display(s), 1 window(s); skipped malformed items: "
       "\"window=bad\" \"display=x\")",
      },
  };
  for (const auto& row : rows) {
    std::string label;
    for (const auto& e : row.env) label += e + " ";
    SCOPED_TRACE(label);
    // Rows that need a display put withDisplay first; the size check covers the row with an empty
    // environment.
    if (!haveDisplay && row.env.size() > 0 && row.env[0] == withDisplay) continue;
    Child child = runProbe(row.env);
    ASSERT_TRUE(WIFEXITED(child.status)) << child.err;
    EXPECT_EQ(WEXITSTATUS(child.status), 0);
    EXPECT_EQ(child.out.substr(0, child.out.find(' ')), row.backend) << child.out;
    ASSERT_FALSE(child.err.empty());
    EXPECT_EQ(child.err.find('\n'), child.err.size() - 1) << child.err;  // exactly one line
    // rfind at 0 checks only the start, because in some rows the display name and what follows it
    // vary.
    EXPECT_EQ(child.err.rfind(row.line, 0), 0u) << child.err;
    if (row.backend == "none") {
      EXPECT_EQ(child.out, "none 0 0\n");
    }
  }
  Child fakeDefault = runProbe({"ORU_SCK_BACKEND=fake"});
  EXPECT_EQ(fakeDefault.out, "fake 2 1\n");
  Child fakeScene = runProbe({"ORU_SCK_BACKEND=fake", "ORU_SCK_FAKE=window=5:Five:App:9:10x10:offscreen;window=6:Six:App:9:1x1"});
  // Two windows in the scene, but the probe lists with option 17, which drops the off-screen one.
  // The scene names no display and still gets one.
  EXPECT_EQ(fakeScene.out, "fake 1 1\n");
  // Comes last so that a run without a display still checks the other rows before it is reported
  // as skipped.
  if (!haveDisplay) GTEST_SKIP() << "rows with a display skipped: " << why;
}
