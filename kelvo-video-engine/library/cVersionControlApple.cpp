#include "cVersionControlApple.h"

#include <stdexcept>
#include <string>

#include "oru/os/oru_os.h"

namespace qarn::oru {

bool cVersionControlApple::isMacOSAtLeastVersion(int major, int minor, int patch) {
  std::string output;
  if (!::oru::os::readProductVersion(output)) throw std::runtime_error("popen() failed!");
  return ::oru::os::compareProductVersion(output, major, minor, patch);
}

}  // namespace qarn::oru
