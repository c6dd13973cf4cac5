#pragma once
// Test helper shared by every test binary: the bound on an operation's own elapsed time in
// this build. Sanitizer builds run the same work several times slower, and slower still on
// a busy machine; a bound below a product's promise (a wait it must not reach) keeps that
// promise as its ceiling.
#include <chrono>

namespace orutest {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kInstrumentedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kInstrumentedBuild = true;
#else
inline constexpr bool kInstrumentedBuild = false;
#endif
#else
inline constexpr bool kInstrumentedBuild = false;
#endif

// `plain` in an uninstrumented build; in an instrumented one `instrumented`.
inline constexpr std::chrono::milliseconds boundForBuild(std::chrono::milliseconds plain,
                                                        std::chrono::milliseconds instrumented) {
  return kInstrumentedBuild ? instrumented : plain;
}

}  // namespace orutest
