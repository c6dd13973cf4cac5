// Loading plug-in modules as the host does: what cannot be used is refused with a reason.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "PluginModule.h"

namespace {

TEST(BrokenModules, AreRefusedWithTheReason) {
  struct Row {
    std::string path;
    std::string expected;  // part of the reason
  };
  char notElf[] = "/tmp/hostsim_not_a_module_XXXXXX";
  const int fd = mkstemp(notElf);
  ASSERT_GE(fd, 0);
  const std::string text(200, 'x');  // longer than an ELF header
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
  const Row rows[] = {
      {"/nonexistent/DeduVU_qarn.acf", "No such file or directory"},
      {notElf, "invalid ELF header"},
      {HOSTSIM_STUB_MODULE, "entry point ACFShutdown not found"},
  };
  for (const auto& row : rows) {
    std::string error;
    EXPECT_EQ(hostsim::PluginModule::load(row.path, &error), nullptr) << row.path;
    EXPECT_NE(error.find(row.path), std::string::npos) << error;
    EXPECT_NE(error.find(row.expected), std::string::npos) << error;
  }
  std::remove(notElf);
}

}  // namespace
