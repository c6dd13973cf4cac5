#pragma once
// The operating-system seam: what the engine asks of the machine it runs on (the
// product version, kernel values by sysctl name, the output of fixed commands). The
// macOS or the Linux source is chosen when building; there is no run-time switch.
//
// On Linux the product version is an emulated macOS version (default "15.0.0"), so
// that the engine behaves as on a current macOS; tests choose another one through the
// hooks below or through the variable ORU_FAKE_MACOS_VERSION.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace oru::os {

// The macOS version every fresh Linux process emulates.
inline constexpr const char kDefaultEmulatedMacosVersion[] = "15.0.0";

// Runs a fixed command (never built from outside input) through the shell and appends
// everything it prints on standard output to `out`, read in pieces of up to 128 bytes.
// The stream is closed on every way out. False only when the command cannot be started.
bool readCommandOutput(const char* fixedCommand, std::string& out);

// The raw output of "sw_vers -productVersion" (with its line end) into `out`. On Linux
// no process is started: the answer is the emulated macOS version followed by "\n".
// False when the version cannot be read (the command cannot be started).
bool readProductVersion(std::string& out);

// The emulated macOS version: the test override, else ORU_FAKE_MACOS_VERSION when it is
// valid (1 to 3 decimal components of at most 3 digits each; an invalid value is
// reported once on standard error and ignored), else "15.0.0". Starts no process and
// never throws. On macOS it is the machine's own version.
std::string emulatedMacosVersion();

// Whether a product version text is at least major.minor.patch. One trailing "\n" is
// removed, the text is split at each "." and each piece converted with std::stoi;
// missing components count as 0. Throws std::invalid_argument for a piece that is no
// number (also the empty text) and std::out_of_range for a number too large for int.
bool compareProductVersion(const std::string& text, int major, int minor, int patch);

// sysctlbyname's contract: copies the value of `name` into `oldp` (at most *oldlenp
// bytes) and stores its size in *oldlenp; with a null `oldp` only the size is stored.
// Returns 0, or -1 with errno ENOENT (unknown name) or ENOMEM (buffer too small).
// On Linux "kern.osrelease" is the kernel release from uname().
int sysctlByName(const char* name, void* oldp, std::size_t* oldlenp);

// Whether the emulated macOS version (emulatedMacosVersion()) is at least
// major.minor.patch, by compareProductVersion: the same answer the product-version check
// gives for the same version. The version gate of the desktop glue; starts no process and
// never throws.
bool macosAtLeast(int major, int minor, int patch) noexcept;

// The "model" property of each graphics-processor service of the class "AGXAccelerator",
// in registry order; an entry is absent when the service has no such property. False when
// the matching fails. On Linux there is no such class: the list is empty.
bool gpuRegistryModels(std::vector<std::optional<std::string>>& models);

// Writes one line to the system log (syslog, LOG_NOTICE). While a test capture is set the
// line goes to it instead.
void systemLog(const std::string& line);

// Starts the program argv[0] (looked up in PATH when it holds no "/") with the arguments
// argv[1..] and this process's environment, through posix_spawnp: no shell reads the
// arguments. The child starts with no blocked signals and default signal actions. With
// `wait` the call returns once the program has ended (its status is collected, EINTR
// retried); otherwise a detached thread collects it, so that no zombie is left either way.
// SIGCHLD's disposition is never touched. False when argv is empty or the program cannot
// be started.
bool spawnProgram(const std::vector<std::string>& argv, bool wait);

// The companion application's command: open it (true) or ask it to quit (false). On macOS
// the fixed commands of the installed application. On Linux the settings
// ORU_SIM_COMPANION_OPEN and ORU_SIM_COMPANION_QUIT (program and arguments separated by
// blanks), read at each call; empty when the setting is unset or blank.
std::vector<std::string> companionArgv(bool open);

// Hooks for tests only; nothing in the product calls them. Each stays in force until it
// is replaced or restoreDefaults() is called.
namespace testing {
// Overrides the emulated macOS version; an invalid text is refused (false) and the
// override is left as it was. An empty text removes the override.
bool setEmulatedMacosVersion(const std::string& version);
// The next readProductVersion() fails as if the command could not be started.
void failNextProductVersionRead();
// readProductVersion() answers exactly this text (no line end is added).
void setRawProductVersionOutput(const std::string& raw);
// sysctlByName("kern.osrelease") answers this text, or fails (-1, EIO).
void setOsRelease(const std::string& release);
void failOsRelease();
// sysctlByName("hw.logicalcpu") answers this count, or fails (-1, EIO).
void setLogicalCpuCount(int count);
void failLogicalCpuCount();
// sysctlByName("machdep.cpu.brand_string") answers this text, or fails (-1, ENOENT).
void setCpuBrand(const std::string& brand);
void failCpuBrand();
// gpuRegistryModels() answers these entries, or fails.
void setGpuModels(const std::vector<std::optional<std::string>>& models);
void failGpuMatching();
// Takes every systemLog() line instead of the system log; an empty function ends it.
void captureSystemLog(std::function<void(const std::string&)> capture);
// Back to the machine's own answers for everything above (the log capture excepted).
void restoreDefaults();
}  // namespace testing

}  // namespace oru::os
