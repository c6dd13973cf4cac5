#pragma once
// Test helper: HOME set to a temporary folder holding the control service's preference
// folder, for the life of the object; the folder is removed afterwards.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "parser/PortPreference.h"

namespace orutest {

class ScopedHome {
 public:
  ScopedHome() {
    const char* old = std::getenv("HOME");
    m_old = old ? old : "";
    char pattern[] = "/tmp/oru_home_XXXXXX";
    m_dir = mkdtemp(pattern);
    std::filesystem::create_directories(m_dir + "/Library/Application Support/" + kOruPreferenceFolder);
    setenv("HOME", m_dir.c_str(), 1);
  }
  ~ScopedHome() {
    setenv("HOME", m_old.c_str(), 1);
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }
  ScopedHome(const ScopedHome&) = delete;
  ScopedHome& operator=(const ScopedHome&) = delete;
  const std::string& path() const { return m_dir; }

 private:
  std::string m_old;
  std::string m_dir;
};

}  // namespace orutest
