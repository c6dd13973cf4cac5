#pragma once

#include <gst/gst.h>

#include <chrono>
#include <functional>
#include <optional>

namespace qarn::oru {

// State changes of pipeline elements that the caller waits for only so long, for a start and
// a stop that always return.
//
// Each change runs on a thread of its own while the caller waits. A change that returns in
// time leaves no thread behind. One that does not is handed to the process-wide reaper: a
// single thread, started when the first such change is handed over and ended once none is
// left, which waits for each change to return and then releases the element (one reference,
// taken when the change began) and the thread that made it.
class cPipelineReaper {
 public:
  // Sets `element` to NULL. True when that returned within `deadline`; false when the change
  // goes on in the background (the caller's reference stays the caller's).
  static bool setNull(GstElement* element, std::chrono::milliseconds deadline);

  // Sets `element` to `state` and waits until the change returns or `giveUp` answers true
  // (asked every few milliseconds). The change's answer; none when the caller gave up: the
  // change then goes on in the background and is followed there by a change to NULL, as the
  // caller gives the element up (the caller's reference stays the caller's).
  static std::optional<GstStateChangeReturn> setState(GstElement* element, GstState state,
                                                      const std::function<bool()>& giveUp);

  // Changes handed to the reaper that have not been released yet.
  static int pendingCount();
  // Whether the reaper's thread runs.
  static bool isRunning();
};

}  // namespace qarn::oru
