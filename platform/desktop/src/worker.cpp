/*
 * Hands each job to its own detached thread, which sleeps out a positive delay before calling it.
 */
#include "worker.h"

#include <chrono>
#include <thread>

namespace oru::desktop::detail {

void runOnWorker(std::function<void()> job, int delayMs) {
  std::thread([job = std::move(job), delayMs]() {
    if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    job();
  }).detach();
}

}  // namespace oru::desktop::detail
