#pragma once
// Test helper shared by every test binary: wait on a condition instead of sleeping.
#include <chrono>
#include <thread>

namespace orutest {

// Polls `condition` until it holds (true) or `limit` has passed; then it is asked one last
// time, so a condition that became true just at the limit still counts.
template <typename Condition>
bool waitFor(Condition&& condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace orutest
