// Loading plug-in modules as the host does: what cannot be used is refused with a reason.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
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

// The built module: all six entry points resolve, and the only other strong text symbols it
// exports are the engine's plain-named exports and the static GStreamer plugins' own.
TEST(ModuleExports, SixEntryPointsAndTheEngineExportsOnly) {
  std::string error;
  auto module = hostsim::PluginModule::load(HOSTSIM_MODULE, &error);
  ASSERT_NE(module, nullptr) << error;
  const auto& entry = module->entryPoints();
  EXPECT_NE(entry.registerPlugin, nullptr);
  EXPECT_NE(entry.registerComponent, nullptr);
  EXPECT_NE(entry.getClassFactory, nullptr);
  EXPECT_NE(entry.canUnloadNow, nullptr);
  EXPECT_NE(entry.startup, nullptr);
  EXPECT_NE(entry.shutdown, nullptr);

  const std::set<std::string> allowed = {
      "ACFRegisterPlugin", "ACFRegisterComponent", "ACFGetClassFactory", "ACFCanUnloadNow", "ACFStartup",
      "ACFShutdown", "oru_gst_init_static_plugins", "oru_gst_missing_plugins", "oru_init", "oru_destroy",
      "switchStdout", "revertStdout", "switchStderr", "revertStderr", "replaceWord", "checkLibraryNdiAvailable",
      "initTest"};
  const std::string command = std::string("nm -D --defined-only '") + HOSTSIM_MODULE + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> nm(popen(command.c_str(), "r"), pclose);
  ASSERT_TRUE(nm);
  char line[1024];
  std::set<std::string> entryPoints;
  int symbols = 0;
  while (std::fgets(line, sizeof line, nm.get())) {
    std::istringstream fields(line);
    std::string address, type, name;
    if (!(fields >> address >> type >> name)) continue;
    ++symbols;
    if (type != "T") continue;
    EXPECT_TRUE(allowed.count(name) || name.rfind("gst_plugin_", 0) == 0) << "exported: " << name;
    if (name.rfind("ACF", 0) == 0) entryPoints.insert(name);
  }
  EXPECT_GT(symbols, 0);
  EXPECT_EQ(entryPoints.size(), 6u);
}

}  // namespace
