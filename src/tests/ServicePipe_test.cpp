// The service-pipe writer against what may lie at the path: FIFOs with and without a
// reader, nothing, links, files and folders.
#include "ServicePipe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "ServicePipeReader.h"

namespace {

using namespace std::chrono_literals;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

bool exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

bool sigpipePending() {
  sigset_t pending;
  sigemptyset(&pending);
  return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

bool sigpipeBlocked() {
  sigset_t mask;
  sigemptyset(&mask);
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, SIGPIPE) == 1;
}

class ServicePipe : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = "/tmp/service-pipe-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  std::string at(const std::string& name) const { return folder + "/" + name; }

  std::string folder;
};

TEST_F(ServicePipe, AFifoWithAReaderGetsStartThenStop) {
  hostsim::ServicePipeReader reader;
  ASSERT_FALSE(reader.path().empty());
  EXPECT_EQ(WriteServiceLine(reader.path(), ServiceLine::kStart), ServicePipeResult::kWritten);
  EXPECT_EQ(WriteServiceLine(reader.path(), ServiceLine::kStop), ServicePipeResult::kWritten);
  ASSERT_TRUE(reader.waitForLines(2, 5s));
  EXPECT_EQ(reader.lines(), (std::vector<std::string>{"START", "STOP"}));
}

// Each row: what lies at the path, the answer, and what must hold afterwards.
struct Row {
  const char* name;
  std::function<void(const std::string& path, const std::string& folder)> plant;
  ServicePipeResult expected;
  std::function<void(const std::string& path, const std::string& folder)> check;
};

TEST_F(ServicePipe, WhatLiesAtThePathDecidesTheAnswerAndNothingElseChanges) {
  const Row rows[] = {
      {"missing path", [](const std::string&, const std::string&) {}, ServicePipeResult::kMissing,
       [](const std::string& path, const std::string&) { EXPECT_FALSE(exists(path)) << "the path was created"; }},
      {"fifo without reader",
       [](const std::string& path, const std::string&) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
       ServicePipeResult::kNoReader,
       [](const std::string& path, const std::string&) {
         struct stat info;
         ASSERT_EQ(lstat(path.c_str(), &info), 0);
         EXPECT_TRUE(S_ISFIFO(info.st_mode));
       }},
      {"symlink to a file",
       [](const std::string& path, const std::string& folder) {
         writeFile(folder + "/target", "precious");
         ASSERT_EQ(symlink((folder + "/target").c_str(), path.c_str()), 0);
       },
       ServicePipeResult::kSymlink,
       [](const std::string&, const std::string& folder) { EXPECT_EQ(readFile(folder + "/target"), "precious"); }},
      {"dangling symlink",
       [](const std::string& path, const std::string& folder) {
         ASSERT_EQ(symlink((folder + "/absent").c_str(), path.c_str()), 0);
       },
       ServicePipeResult::kSymlink,
       [](const std::string&, const std::string& folder) { EXPECT_FALSE(exists(folder + "/absent")); }},
      {"own regular file", [](const std::string& path, const std::string&) { writeFile(path, "old content\n"); },
       ServicePipeResult::kWritten,
       [](const std::string& path, const std::string&) { EXPECT_EQ(readFile(path), "STOP\n"); }},
      {"hard-linked own file",
       [](const std::string& path, const std::string& folder) {
         writeFile(folder + "/other-name", "linked\n");
         ASSERT_EQ(link((folder + "/other-name").c_str(), path.c_str()), 0);
       },
       ServicePipeResult::kNotAllowed,
       [](const std::string& path, const std::string& folder) {
         EXPECT_EQ(readFile(path), "linked\n");
         EXPECT_EQ(readFile(folder + "/other-name"), "linked\n");
       }},
      {"folder", [](const std::string& path, const std::string&) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); },
       ServicePipeResult::kOpenFailed,
       [](const std::string& path, const std::string&) {
         struct stat info;
         ASSERT_EQ(lstat(path.c_str(), &info), 0);
         EXPECT_TRUE(S_ISDIR(info.st_mode));
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = at(std::string("pipe-") + std::to_string(&row - rows));
    row.plant(path, folder);
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(WriteServiceLine(path, ServiceLine::kStop), row.expected) << ServicePipeResultText(row.expected);
    // Never waits for a reader: a hang would show here (or as the test's time-out).
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 1s);
    row.check(path, folder);
  }
}

TEST_F(ServicePipe, AFullFifoDropsTheLine) {
  const std::string path = at("full");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const int filler = open(path.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(filler, 0);
  const std::string block(4096, 'x');
  while (write(filler, block.data(), block.size()) > 0) {
  }
  while (write(filler, "x", 1) > 0) {
  }
  EXPECT_EQ(WriteServiceLine(path, ServiceLine::kStart), ServicePipeResult::kPipeFull);
  close(filler);
  close(reader);
}

TEST_F(ServicePipe, AReaderLeavingBeforeTheWriteDoesNotEndTheProcess) {
  // SIGPIPE keeps its default action (the end of the process) throughout.
  ASSERT_EQ(signal(SIGPIPE, SIG_DFL), SIG_DFL);
  const std::string path = at("gone");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  close(reader);
  EXPECT_EQ(WriteServiceLineTo(writer, ServiceLine::kStart), ServicePipeResult::kReaderGone);
  close(writer);
  EXPECT_FALSE(sigpipePending());
  EXPECT_FALSE(sigpipeBlocked()) << "the thread's signal mask was not restored";
}

TEST_F(ServicePipe, ASigpipeAlreadyHeldByTheCallerStaysPending) {
  sigset_t pipeOnly, old;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &pipeOnly, &old), 0);
  ASSERT_EQ(pthread_kill(pthread_self(), SIGPIPE), 0);
  ASSERT_TRUE(sigpipePending());
  const std::string path = at("held");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);
  close(reader);
  EXPECT_EQ(WriteServiceLineTo(writer, ServiceLine::kStop), ServicePipeResult::kReaderGone);
  close(writer);
  EXPECT_TRUE(sigpipePending()) << "the caller's own SIGPIPE was taken";
  EXPECT_TRUE(sigpipeBlocked());
  const timespec zero{0, 0};
  EXPECT_EQ(sigtimedwait(&pipeOnly, nullptr, &zero), SIGPIPE);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace
