#pragma once
// Test helper: polls a condition until it holds or the time is up.
#include <chrono>
#include <thread>

namespace qarn::oru::testsupport {

template <typename Condition>
bool waitFor(Condition condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace qarn::oru::testsupport
