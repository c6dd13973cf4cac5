/*
 * Checks the exported functions in a process without the NDI runtime, using the process's real
 * stdout and stderr. The switching tests write to temporary files and must put the streams back
 * themselves, because the remembered state is global and a pending switch would carry over into
 * the next test. File contents are compared only after a revert, which flushes them.
 */
#include "OruExports.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "ndi_api.h"
#include "testsupport/SinkCapture.h"

namespace {

// replaceWord returns malloc'd memory, so the pointer must end in free rather than delete.
struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};
using MallocText = std::unique_ptr<char, FreeDeleter>;

TEST(ReplaceWord, Table) {
  struct Row {
    const char* text;
    const char* word;
    const char* replacement;
    const char* expected;
  } rows[] = {
      {"abcabc", "bc", "X", "aXaX"},
      {"abc", "x", "yyy", "abc"},
      {"aaa", "aa", "b", "ba"},
      {"ab", "b", "xyz", "axyz"},
      {"abc", "", "X", "abc"},
      {"", "a", "b", ""},
      {"a.b.c", ".", "", "abc"},
      {"key=KEY&x=KEY", "KEY", "secret-value", "key=secret-value&x=secret-value"},
  };
  // "aaa" with "aa" gives "ba" because the scan resumes after the match, at index 2, and so never
  // tries the overlapping match at index 1.
  for (const auto& row : rows) {
    MallocText result(replaceWord(row.text, row.word, row.replacement));
    ASSERT_NE(result, nullptr) << row.text;
    EXPECT_STREQ(result.get(), row.expected) << row.text << " / " << row.word;
  }
  EXPECT_EQ(replaceWord(nullptr, "a", "b"), nullptr);
  EXPECT_EQ(replaceWord("a", nullptr, "b"), nullptr);
  EXPECT_EQ(replaceWord("a", "a", nullptr), nullptr);
}

std::string tempDir() {
  // mkdtemp writes the final name into this buffer, so it has to be a writable array.
  char pattern[] = "/tmp/oru-exports-XXXXXX";
  const char* dir = mkdtemp(pattern);
  return dir ? dir : "";
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(SwitchStdout, RevertWithoutSwitchTouchesNothing) {
  EXPECT_EQ(revertStdout(), -1);
  EXPECT_EQ(revertStderr(), -1);
  // Standard input and output are still the process's own.
  EXPECT_NE(fcntl(0, F_GETFD), -1);
  testing::internal::CaptureStdout();
  std::printf("still here\n");
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "still here\n");
}

TEST(SwitchStdout, RoundTripIntoAFile) {
  const std::string dir = tempDir();
  ASSERT_FALSE(dir.empty());
  const std::string path = dir + "/stdout.txt";
  fpos_t position;
  // fgetpos fails on a pipe or a terminal. The revert's result depends on that, so the test
  // expects 0 only where stdout is seekable.
  const bool seekable = std::fgetpos(stdout, &position) == 0;

  std::printf("before\n");
  ASSERT_NE(switchStdout(path.c_str()), nullptr);
  std::printf("inside the file\n");
  const int reverted = revertStdout();
  std::printf("after\n");
  std::fflush(stdout);

  EXPECT_EQ(readFile(path), "inside the file\n");
  EXPECT_EQ(reverted == 0, seekable);
  EXPECT_EQ(revertStdout(), -1);
  unlink(path.c_str());
  rmdir(dir.c_str());
}

TEST(SwitchStdout, SecondSwitchReplacesTheSavedState) {
  const std::string dir = tempDir();
  ASSERT_FALSE(dir.empty());
  const std::string first = dir + "/first.txt";
  const std::string second = dir + "/second.txt";
  // The test keeps the real standard output itself: after the second switch the revert
  // goes back to the first file, as the replaced state says.
  std::fflush(stdout);
  const int realStdout = dup(1);
  ASSERT_NE(realStdout, -1);
  // dup returns the lowest free descriptor, so getting the same number here and at the end shows
  // that nothing in between stayed open.
  const int before = dup(0);
  close(before);

  ASSERT_NE(switchStdout(first.c_str()), nullptr);
  std::printf("one\n");
  ASSERT_NE(switchStdout(second.c_str()), nullptr);
  std::printf("two\n");
  // Descriptor 1 goes back to the first file at offset 4, just past "one\n", so "three" lands
  // after it.
  revertStdout();
  std::printf("three\n");
  std::fflush(stdout);
  const int secondRevert = revertStdout();

  // No descriptor was left open by the replaced state.
  const int after = dup(0);
  close(after);
  // The record is empty by now, so only the test's own duplicate can bring back the real stdout.
  dup2(realStdout, 1);
  close(realStdout);
  std::clearerr(stdout);

  EXPECT_EQ(secondRevert, -1);
  EXPECT_EQ(readFile(first), "one\nthree\n");
  EXPECT_EQ(readFile(second), "two\n");
  EXPECT_EQ(after, before);
  unlink(first.c_str());
  unlink(second.c_str());
  rmdir(dir.c_str());
}

TEST(SwitchStderr, RoundTripIntoAFile) {
  const std::string dir = tempDir();
  ASSERT_FALSE(dir.empty());
  const std::string path = dir + "/stderr.txt";
  ASSERT_NE(switchStderr(path.c_str()), nullptr);
  std::fprintf(stderr, "to the file\n");
  revertStderr();
  std::fprintf(stderr, "back on stderr\n");
  EXPECT_EQ(readFile(path), "to the file\n");
  EXPECT_EQ(revertStderr(), -1);
  unlink(path.c_str());
  rmdir(dir.c_str());
}

TEST(OruInit, WithoutRuntimeAnswersFalse) {
  EXPECT_FALSE(oru_init());
  // With the weak symbol null this call must simply return.
  oru_destroy();
}

TEST(CheckLibraryNdi, WithoutRuntime) {
  qarn::oru::testsupport::SinkCapture capture;
  std::string version = "kept";
  EXPECT_FALSE(checkLibraryNdiAvailable(&version));
  // A failed probe leaves the caller's string as it was.
  EXPECT_EQ(version, "kept");
  const auto traces = capture.traces();
  ASSERT_EQ(traces.size(), 1u);
  EXPECT_EQ(traces[0].rfind("NDI is unavailable : ", 0), 0u) << traces[0];
  EXPECT_NE(traces[0].find(ORU_NDI_RUNTIME_FILE_NAME), std::string::npos) << traces[0];
}

}  // namespace
