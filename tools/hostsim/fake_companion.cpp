// Stands in for the companion application in tests: appends one line holding its
// arguments (argv[0] included, separated by tabs) to the file named by
// ORU_SIM_FAKE_COMPANION_LOG and exits 0. Without the setting it records nothing.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const char* logPath = std::getenv("ORU_SIM_FAKE_COMPANION_LOG");
  if (logPath == nullptr || *logPath == '\0') return 0;
  std::string line;
  for (int i = 0; i < argc; ++i) {
    if (i > 0) line += '\t';
    line += argv[i];
  }
  line += '\n';
  // One write of an O_APPEND descriptor: lines of companions started at once never mix.
  const int fd = open(logPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return 1;
  const bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  close(fd);
  return written ? 0 : 1;
}
