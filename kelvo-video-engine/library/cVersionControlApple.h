#pragma once

namespace qarn::oru {

// Whether the running macOS is at least a given version.
class cVersionControlApple {
 public:
  // Reads the product version ("sw_vers -productVersion"; the emulated macOS version on
  // Linux). Throws std::runtime_error("popen() failed!") when it cannot be read, and lets
  // std::invalid_argument / std::out_of_range through when the output holds no number.
  static bool isMacOSAtLeastVersion(int major, int minor, int patch);
};

}  // namespace qarn::oru
