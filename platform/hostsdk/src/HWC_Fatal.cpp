// The containers' fatal check goes to the C library's assertion routine directly, so it
// stays in every build type.
#undef NDEBUG
#include <cassert>

#include "hostsdk/HWC_Basics_Utils.h"

namespace HWcommon {

void FatalCheckFailed(const char* expression, const char* file, unsigned int line, const char* function) {
#if defined(__APPLE__)
  __assert_rtn(function, file, static_cast<int>(line), expression);
#else
  __assert_fail(expression, file, line, function);
#endif
}

}  // namespace HWcommon
