#pragma once

#include <gst/gst.h>

#include <chrono>

namespace qarn::oru {

// Changes of pipeline elements to NULL with a deadline, for a stop that always returns.
//
// Each change runs on a thread of its own while the caller waits at most the deadline.
// A change that returns in time leaves no thread behind. One that does not is handed to the
// process-wide reaper: a single thread, started when the first such change is handed over
// and ended once none is left, which waits for each change to return and then releases the
// element (one reference, taken when the change began) and the thread that made it.
class cPipelineReaper {
 public:
  // Sets `element` to NULL. True when that returned within `deadline`; false when the change
  // goes on in the background (the caller's reference stays the caller's).
  static bool setNull(GstElement* element, std::chrono::milliseconds deadline);

  // Changes handed to the reaper that have not been released yet.
  static int pendingCount();
  // Whether the reaper's thread runs.
  static bool isRunning();
};

}  // namespace qarn::oru
