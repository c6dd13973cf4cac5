#include "cSystemDescription.h"

#include <sys/utsname.h>

#include <cstdio>
#include <cstring>
#include <optional>

#include "OruDarwinVersion.h"
#include "oru/os/oru_os.h"

namespace qarn::oru {
namespace {

constexpr std::size_t kTextBuffer = 256;

// A JSON string: quotes and backslashes escaped, bytes below 0x20 as \u00XX, every other
// byte as it comes.
void appendText(std::string& out, const std::string& text) {
  out += '"';
  // Reading bytes as unsigned keeps UTF-8 intact: 0xC3 is 195 here, while as a signed char it
  // would be -61 and fall into the branch for values below 0x20.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      // Room for a backslash, the letter u, four hex digits and the terminating zero.
      char escaped[7];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

}  // namespace

cSystemDescription::cSystemDescription() {
  int32_t cores = 0;
  std::size_t length = sizeof cores;
  if (::oru::os::sysctlByName("hw.logicalcpu", &cores, &length) != 0) cores = 0;
  mNumberOfLogicalCores = cores;

  char brand[kTextBuffer] = {};
  // The length is passed by address and the first call may have changed it, so it is set again to
  // this buffer's size.
  length = sizeof brand;
  // strnlen stops at the buffer's end if no zero is found.
  if (::oru::os::sysctlByName("machdep.cpu.brand_string", brand, &length) == 0)
    mProcessorName.assign(brand, strnlen(brand, sizeof brand));

  struct utsname names;
  if (uname(&names) == 0) mProcessorArchitecture = names.machine;

  mIsNvidiaAvailable = false;
  mAvailableGPUs = listAvailableGpus();
  // Kernel release 19.6.0 gives "MacOs19.6.0"; the numbers are the Darwin release, not the macOS
  // product version.
  mOperatingSystem = "MacOs" + std::to_string(utils::getMacOsCurrentDarwinMajorVersion()) + "." +
                     std::to_string(utils::getMacOsCurrentDarwinMinorVersion()) + "." +
                     std::to_string(utils::getMacOsCurrentDarwinPatchVersion());
}

cSystemDescription::~cSystemDescription() = default;

// Asks the registry anew on each call and leaves mAvailableGPUs as it was; a failed query gives an
// empty list.
std::vector<std::string> cSystemDescription::listAvailableGpus() {
  std::vector<std::string> gpus;
  std::vector<std::optional<std::string>> models;
  if (!::oru::os::gpuRegistryModels(models)) return gpus;
  for (const auto& model : models) {
    // A name is taken only when it fits a 256-byte text buffer with its terminating zero.
    if (model && model->size() < kTextBuffer) gpus.push_back(*model);
  }
  return gpus;
}

std::vector<std::string> cSystemDescription::getAvailableGPUs() { return mAvailableGPUs; }
std::string cSystemDescription::getProcessorName() { return mProcessorName; }
std::string cSystemDescription::getProcessorArchitecture() { return mProcessorArchitecture; }
std::string cSystemDescription::getOperatingSystem() { return mOperatingSystem; }
int cSystemDescription::getNumberOfLogicalCores() { return mNumberOfLogicalCores; }
bool cSystemDescription::getIsNvidiaAvailable() { return mIsNvidiaAvailable; }

void cSystemDescription::setAvailableGPUs(std::vector<std::string> gpus) { mAvailableGPUs = std::move(gpus); }
void cSystemDescription::setProcessorName(std::string name) { mProcessorName = std::move(name); }
void cSystemDescription::setProcessorArchitecture(std::string architecture) {
  mProcessorArchitecture = std::move(architecture);
}
void cSystemDescription::setNumberOfLogicalCores(int cores) { mNumberOfLogicalCores = cores; }
void cSystemDescription::setIsNvidiaAvailable(bool available) { mIsNvidiaAvailable = available; }
void cSystemDescription::setOperatingSystem(std::string operatingSystem) {
  mOperatingSystem = std::move(operatingSystem);
}

std::string cSystemDescription::getHardwareSpecs() {
  std::string out = "{\"availableGPUs\":[";
  for (std::size_t i = 0; i < mAvailableGPUs.size(); ++i) {
    if (i > 0) out += ',';
    appendText(out, mAvailableGPUs[i]);
  }
  out += "],\"numberOfLogicalCores\":" + std::to_string(mNumberOfLogicalCores);
  out += ",\"nvidiaAvailable\":";
  out += mIsNvidiaAvailable ? "true" : "false";
  out += ",\"operatingSystem\":";
  appendText(out, mOperatingSystem);
  out += ",\"processorArchitecture\":";
  appendText(out, mProcessorArchitecture);
  out += ",\"processorName\":";
  appendText(out, mProcessorName);
  out += '}';
  return out;
}

}  // namespace qarn::oru
