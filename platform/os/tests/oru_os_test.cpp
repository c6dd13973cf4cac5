/*
 * Checks how the seam parses and compares product versions, reads command output, emulates a macOS
 * version and answers the kernel release by name. Most tests call the seam in this process and
 * steer it through its testing hooks, which the fixture resets around each test. The environment
 * variable for the fake version is tested in a child process instead: runProbe starts the probe
 * program with a chosen value and collects its exit status and both output streams.
 */
#include "oru/os/oru_os.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program. runProbe copies the list to build its child's
// environment.
extern char** environ;

namespace {

class OsSeam : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("ORU_FAKE_MACOS_VERSION");
    oru::os::testing::restoreDefaults();
  }
  void TearDown() override { oru::os::testing::restoreDefaults(); }
};

struct CompareRow {
  const char* text;
  int major, minor, patch;
  bool expected;
};

TEST_F(OsSeam, CompareProductVersionTable) {
  const CompareRow rows[] = {
      {"14.7.2", 15, 0, 0, false}, {"15.0", 15, 0, 0, true},   {"15.1", 15, 0, 0, true},
      {"16.0", 15, 0, 0, true},    {"15.0\n", 15, 0, 0, true}, {"15abc", 15, 0, 0, true},
      {"14.4", 14, 4, 1, false},   {"14.4.1", 14, 4, 1, true}, {"15", 15, 0, 0, true},
      {"15.0.0.9", 15, 0, 1, false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(oru::os::compareProductVersion(row.text, row.major, row.minor, row.patch),
              row.expected)
        << "version \"" << row.text << "\"";
  }
}

// A part that is present must begin with a number: "15..1" has an empty second part and "15.x" a
// non-numeric one. A number too large for an int is told apart by its own exception type.
TEST_F(OsSeam, CompareProductVersionRejectsTextsWithoutNumbers) {
  for (const char* text : {"", "abc", "\n", "15..1", "15.x"}) {
    EXPECT_THROW(oru::os::compareProductVersion(text, 15, 0, 0), std::invalid_argument)
        << "version \"" << text << "\"";
  }
  EXPECT_THROW(oru::os::compareProductVersion("99999999999", 15, 0, 0), std::out_of_range);
}

TEST_F(OsSeam, ReadCommandOutputKeepsWholeOutput) {
  std::string out;
  ASSERT_TRUE(oru::os::readCommandOutput("printf '15.1\\n'", out));
  EXPECT_EQ(out, "15.1\n");
  EXPECT_TRUE(oru::os::compareProductVersion(out, 15, 0, 0));

  // The output is 300 letters, a newline and a second line, so a reader that stopped at the first
  // newline or after one small buffer would lose the end.
  std::string longOut;
  ASSERT_TRUE(oru::os::readCommandOutput("head -c 300 /dev/zero | tr '\\000' 'a'; echo; echo end",
                                         longOut));
  EXPECT_EQ(longOut, std::string(300, 'a') + "\nend\n");
}

// The read answer ends in a newline, as a command's output would, while emulatedMacosVersion gives
// the bare text.
TEST_F(OsSeam, ProductVersionDefaultsToEmulatedFifteen) {
  std::string out;
  ASSERT_TRUE(oru::os::readProductVersion(out));
  EXPECT_EQ(out, "15.0.0\n");
  EXPECT_EQ(oru::os::emulatedMacosVersion(), "15.0.0");
  EXPECT_TRUE(oru::os::compareProductVersion(out, 15, 0, 0));
  EXPECT_FALSE(oru::os::compareProductVersion(out, 15, 0, 1));
}

TEST_F(OsSeam, ProductVersionHooks) {
  std::string out;
  EXPECT_TRUE(oru::os::testing::setEmulatedMacosVersion("14.4"));
  ASSERT_TRUE(oru::os::readProductVersion(out));
  EXPECT_EQ(out, "14.4\n");
  EXPECT_EQ(oru::os::emulatedMacosVersion(), "14.4");

  // A refused text must leave the earlier 14.4 in force.
  for (const char* bad : {"abc", "1234", "1.2.3.4", "15.", ".1", "15 ! x", "15;ls"}) {
    EXPECT_FALSE(oru::os::testing::setEmulatedMacosVersion(bad)) << bad;
  }
  EXPECT_EQ(oru::os::emulatedMacosVersion(), "14.4");

  // The failure applies to one read only; the next one answers 14.4 again.
  oru::os::testing::failNextProductVersionRead();
  EXPECT_FALSE(oru::os::readProductVersion(out));
  ASSERT_TRUE(oru::os::readProductVersion(out));
  EXPECT_EQ(out, "14.4\n");

  // Raw output is handed back as it stands, without an added newline, and does not change the
  // emulated version.
  oru::os::testing::setRawProductVersionOutput("abc");
  ASSERT_TRUE(oru::os::readProductVersion(out));
  EXPECT_EQ(out, "abc");
  EXPECT_EQ(oru::os::emulatedMacosVersion(), "14.4");

  oru::os::testing::restoreDefaults();
  ASSERT_TRUE(oru::os::readProductVersion(out));
  EXPECT_EQ(out, "15.0.0\n");
}

// A status of -1 means that the child did not start or did not exit normally.
struct ProbeResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Reads until end of file and then closes the descriptor, so the caller gives it up. End of file
// comes only once every write end of the pipe is closed.
std::string readAll(int fd) {
  std::string text;
  char buf[512];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(fd);
  return text;
}

// Runs the probe with ORU_FAKE_MACOS_VERSION set to `fakeVersion`.
ProbeResult runProbe(const std::string& fakeVersion) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    // An inherited entry is dropped, so that the child sees exactly one value for the variable.
    if (std::string(*e).rfind("ORU_FAKE_MACOS_VERSION=", 0) != 0) env.emplace_back(*e);
  }
  env.push_back("ORU_FAKE_MACOS_VERSION=" + fakeVersion);
  std::vector<char*> envp;
  // These pointers refer to the strings in env, which must therefore stay unchanged until the
  // child is started.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int outPipe[2], errPipe[2];
  ProbeResult result;
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  posix_spawn_file_actions_addclose(&actions, outPipe[0]);
  posix_spawn_file_actions_addclose(&actions, errPipe[0]);
  char probe[] = ORU_OS_PROBE;
  char* argv[] = {probe, nullptr};
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, probe, &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copies of the write ends must be closed before reading, or readAll would never
  // see end of file.
  close(outPipe[1]);
  close(errPipe[1]);
  if (rc != 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    return result;
  }
  // Standard output is drained completely before standard error, which relies on the child's error
  // text fitting in its pipe meanwhile.
  result.out = readAll(outPipe[0]);
  result.err = readAll(errPipe[0]);
  int status = 0;
  // Waiting comes after the reads, since a child blocked on a full pipe would never exit. It also
  // reaps the child.
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TEST_F(OsSeam, FakeVersionVariableInAChild) {
  // The probe gets no arguments and so compares with 15.0.0: 14.4 is below it and 26 is not.
  const ProbeResult older = runProbe("14.4");
  ASSERT_EQ(older.status, 0) << older.out << older.err;
  EXPECT_EQ(older.out, "14.4\nbelow\n");
  EXPECT_EQ(older.err, "");

  const ProbeResult newer = runProbe("26");
  ASSERT_EQ(newer.status, 0) << newer.out << newer.err;
  EXPECT_EQ(newer.out, "26\nat least\n");

  // An invalid value, the empty one included, falls back to 15.0.0 with a warning that names the
  // variable, and the probe still succeeds.
  for (const char* bad : {"abc", "15.0.0; touch x", "1.2.3.4", ""}) {
    const ProbeResult invalid = runProbe(bad);
    ASSERT_EQ(invalid.status, 0) << invalid.out << invalid.err;
    EXPECT_EQ(invalid.out, "15.0.0\nat least\n") << bad;
    EXPECT_NE(invalid.err.find("ORU_FAKE_MACOS_VERSION"), std::string::npos) << bad;
    ASSERT_FALSE(invalid.err.empty());
    // The first newline being the last character proves that the warning is a single line.
    EXPECT_EQ(invalid.err.find('\n'), invalid.err.size() - 1) << "one line for " << bad;
  }
}

TEST_F(OsSeam, KernelReleaseBySysctlName) {
  struct utsname names;
  ASSERT_EQ(uname(&names), 0);
  char buf[256];
  std::size_t len = sizeof buf;
  ASSERT_EQ(oru::os::sysctlByName("kern.osrelease", buf, &len), 0);
  EXPECT_STREQ(buf, names.release);
  // The length counts the terminating zero, and the size-only question below must give the same
  // number.
  EXPECT_EQ(len, std::string(names.release).size() + 1);

  std::size_t sizeOnly = 0;
  ASSERT_EQ(oru::os::sysctlByName("kern.osrelease", nullptr, &sizeOnly), 0);
  EXPECT_EQ(sizeOnly, len);

  char small[2];
  std::size_t smallLen = sizeof small;
  errno = 0;
  EXPECT_EQ(oru::os::sysctlByName("kern.osrelease", small, &smallLen), -1);
  EXPECT_EQ(errno, ENOMEM);

  // The length is both input and output, so it is set back to the full capacity before each
  // further call.
  len = sizeof buf;
  errno = 0;
  EXPECT_EQ(oru::os::sysctlByName("kern.nosuchname", buf, &len), -1);
  EXPECT_EQ(errno, ENOENT);

  oru::os::testing::setOsRelease("24.1.0");
  len = sizeof buf;
  ASSERT_EQ(oru::os::sysctlByName("kern.osrelease", buf, &len), 0);
  EXPECT_STREQ(buf, "24.1.0");
  oru::os::testing::failOsRelease();
  len = sizeof buf;
  EXPECT_EQ(oru::os::sysctlByName("kern.osrelease", buf, &len), -1);
  // After an override and a forced failure, the defaults must bring back the machine's own
  // release.
  oru::os::testing::restoreDefaults();
  len = sizeof buf;
  ASSERT_EQ(oru::os::sysctlByName("kern.osrelease", buf, &len), 0);
  EXPECT_STREQ(buf, names.release);
}

}  // namespace
