// A tiny query entry for the selection tests: prints the backend the process selected and
// how many windows and screens it sees.
#include <cstdio>

#include "oru/desktop/desktop.h"

int main() {
  auto backend = oru::desktop::current();
  std::printf("%s %zu %zu\n", backend->name(), backend->windowList(17, 0).size(), backend->screens().size());
  return 0;
}
