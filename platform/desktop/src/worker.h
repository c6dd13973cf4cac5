#pragma once
// Backend worker threads for completions: each job runs on a thread of its own, so a slow
// or delayed completion never holds up another one, and none runs on its caller's thread.
#include <functional>

namespace oru::desktop::detail {

// Runs `job` on a new detached worker thread after `delayMs` milliseconds. The job owns
// everything it touches (shared pointers), so it may outlive its caller.
void runOnWorker(std::function<void()> job, int delayMs = 0);

}  // namespace oru::desktop::detail
