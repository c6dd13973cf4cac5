// Starting programs without a shell, and the companion application's commands.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "ChildProcesses.h"
#include "WaitFor.h"
#include "oru/os/oru_os.h"

namespace {

using orutest::zombieChildren;

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Gives each test a fresh directory. mkdtemp writes the final name over the X characters, which is
// why the pattern is a writable array and not a pointer to a literal.
class Spawn : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/oru_spawn_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    oru::os::spawnProgram({"rm", "-rf", dir_}, true);
  }
  std::string dir_;
};

TEST_F(Spawn, ArgumentsReachTheProgramUnreadByAShell) {
  // A shell would split this name, run the substitution and stop at the semicolon.
  const std::string name = dir_ + "/a b;$(echo injected)'\"*";
  ASSERT_TRUE(oru::os::spawnProgram({"touch", name}, true));
  EXPECT_TRUE(exists(name));
  EXPECT_FALSE(exists(dir_ + "/a"));
  EXPECT_FALSE(exists(dir_ + "/a b;injected'\"*"));
}

TEST_F(Spawn, WaitingReturnsOnceTheProgramHasEnded) {
  const std::string marker = dir_ + "/late";
  // With sh -c, the first argument after the script becomes $0, so the path arrives without being
  // pasted into the script. The 0.3 second sleep means a call that returned early would find no
  // marker.
  ASSERT_TRUE(oru::os::spawnProgram({"sh", "-c", "sleep 0.3 && touch \"$0\"", marker}, true));
  EXPECT_TRUE(exists(marker));
  EXPECT_EQ(zombieChildren(), 0);
}

TEST_F(Spawn, UnwaitedProgramsLeaveNoZombie) {
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(oru::os::spawnProgram({"touch", dir_ + "/f" + std::to_string(i)}, false));
  }
  // Nothing was waited for, so both the file and the reaping of the children are polled, for up to
  // 10 seconds each.
  EXPECT_TRUE(orutest::waitFor([&] { return exists(dir_ + "/f4"); }, std::chrono::seconds(10)));
  EXPECT_TRUE(orutest::waitFor([] { return zombieChildren() == 0; }, std::chrono::seconds(10)));
}

// A program that cannot start is reported as false even when the caller does not wait, and the
// failed attempts must leave no zombie either.
TEST_F(Spawn, RefusesWhatCannotStart) {
  EXPECT_FALSE(oru::os::spawnProgram({}, true));
  EXPECT_FALSE(oru::os::spawnProgram({""}, false));
  EXPECT_FALSE(oru::os::spawnProgram({dir_ + "/no-such-program"}, true));
  EXPECT_FALSE(oru::os::spawnProgram({"oru-no-such-program-on-path"}, false));
  EXPECT_TRUE(orutest::waitFor([] { return zombieChildren() == 0; }, std::chrono::seconds(10)));
}

// Runs of spaces and tabs separate the words and nothing else is interpreted: quotes, $ and ; stay
// in the words, so 'a b' becomes two of them. Unset, empty and blank values all give an empty
// list.
TEST(CompanionCommand, ComesFromTheSettingsSplitOnBlanks) {
  struct Row {
    const char* value;  // null: unset
    std::vector<std::string> expected;
  };
  const Row rows[] = {
      {nullptr, {}},
      {"", {}},
      {"  \t ", {}},
      {"/opt/companion", {"/opt/companion"}},
      {"  /opt/companion   --quit\tnow ", {"/opt/companion", "--quit", "now"}},
      {"prog 'a b' $HOME;x", {"prog", "'a", "b'", "$HOME;x"}},
  };
  for (bool open : {true, false}) {
    const char* variable = open ? "ORU_SIM_COMPANION_OPEN" : "ORU_SIM_COMPANION_QUIT";
    const char* other = open ? "ORU_SIM_COMPANION_QUIT" : "ORU_SIM_COMPANION_OPEN";
    // The other variable holds a decoy, so reading the wrong one yields "other-command" and fails
    // every row.
    setenv(other, "other-command", 1);
    for (const auto& row : rows) {
      if (row.value == nullptr) {
        unsetenv(variable);
      } else {
        setenv(variable, row.value, 1);
      }
      EXPECT_EQ(oru::os::companionArgv(open), row.expected)
          << variable << "=" << (row.value ? row.value : "(unset)");
    }
    // The environment belongs to the whole process, so both variables are removed before the next
    // round and later tests.
    unsetenv(variable);
    unsetenv(other);
  }
}

}  // namespace
