#include "cPipelineReaper.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace qarn::oru {

namespace {

struct Change {
  GstElement* element = nullptr;  // a reference of the change's own
  std::thread worker;
  bool done = false;  // under the state's mutex, as are the two below
  bool givenUp = false;  // the caller stopped waiting for it
  GstStateChangeReturn answer = GST_STATE_CHANGE_FAILURE;
};

// How often a caller that may give up is asked whether it does.
constexpr std::chrono::milliseconds kGiveUpInterval{10};

// Process-wide and never destroyed: a change may still be blocked when the process exits.
struct ReaperState {
  std::mutex mutex;
  std::condition_variable changed;  // a change returned, or one was handed over
  std::vector<std::shared_ptr<Change>> handedOver;
  bool running = false;
};

ReaperState& state() {
  static ReaperState* instance = new ReaperState;
  return *instance;
}

void finish(const std::shared_ptr<Change>& change) {
  change->worker.join();
  gst_object_unref(change->element);
}

// The reaper's thread: releases the handed-over changes as they return, and ends once none
// is left (a later hand-over starts it again).
void reap() {
  ReaperState& s = state();
  std::unique_lock<std::mutex> lock(s.mutex);
  while (!s.handedOver.empty()) {
    s.changed.wait(lock, [&] {
      for (const auto& change : s.handedOver)
        if (change->done) return true;
      return false;
    });
    std::vector<std::shared_ptr<Change>> returned;
    for (auto it = s.handedOver.begin(); it != s.handedOver.end();) {
      if ((*it)->done) {
        returned.push_back(std::move(*it));
        it = s.handedOver.erase(it);
      } else {
        ++it;
      }
    }
    lock.unlock();
    for (const auto& change : returned) finish(change);
    lock.lock();
  }
  s.running = false;
}

using Clock = std::chrono::steady_clock;

// Sets `element` to `target` on a thread of its own and waits until the change returns, `until`
// passes or `giveUp` (when given) answers true; a change not waited for to the end is handed to
// the reaper. Without `giveUp`, `until` is a time the clock reaches.
std::optional<GstStateChangeReturn> runChange(GstElement* element, GstState target, Clock::time_point until,
                                              const std::function<bool()>& giveUp) {
  ReaperState& s = state();
  auto change = std::make_shared<Change>();
  change->element = GST_ELEMENT(gst_object_ref(element));
  change->worker = std::thread([change, target] {
    const GstStateChangeReturn answer = gst_element_set_state(change->element, target);
    ReaperState& shared = state();
    std::unique_lock<std::mutex> lock(shared.mutex);
    if (change->givenUp && target != GST_STATE_NULL) {
      // Nobody wants the element any more: it goes to NULL before it is released.
      lock.unlock();
      gst_element_set_state(change->element, GST_STATE_NULL);
      lock.lock();
    }
    change->answer = answer;
    change->done = true;
    shared.changed.notify_all();
  });
  std::unique_lock<std::mutex> lock(s.mutex);
  while (!change->done) {
    const Clock::time_point now = Clock::now();
    if (now >= until) break;
    const Clock::duration slice = giveUp ? std::min<Clock::duration>(until - now, kGiveUpInterval) : until - now;
    if (s.changed.wait_for(lock, slice, [&] { return change->done; })) break;
    if (giveUp) {
      lock.unlock();
      const bool stop = giveUp();
      lock.lock();
      if (stop) break;
    }
  }
  if (change->done) {
    const GstStateChangeReturn answer = change->answer;
    lock.unlock();
    finish(change);
    return answer;
  }
  change->givenUp = true;
  s.handedOver.push_back(change);
  if (!s.running) {
    s.running = true;
    std::thread(reap).detach();
  }
  s.changed.notify_all();
  return std::nullopt;
}

}  // namespace

bool cPipelineReaper::setNull(GstElement* element, std::chrono::milliseconds deadline) {
  if (element == nullptr) return true;
  // Already there, with no change under way: no thread needed.
  GST_OBJECT_LOCK(element);
  const bool settled = GST_STATE(element) == GST_STATE_NULL && GST_STATE_PENDING(element) == GST_STATE_VOID_PENDING;
  GST_OBJECT_UNLOCK(element);
  if (settled) return true;
  return runChange(element, GST_STATE_NULL, Clock::now() + deadline, nullptr).has_value();
}

std::optional<GstStateChangeReturn> cPipelineReaper::setState(GstElement* element, GstState state,
                                                              const std::function<bool()>& giveUp) {
  return runChange(element, state, Clock::time_point::max(), giveUp);
}

int cPipelineReaper::pendingCount() {
  ReaperState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return static_cast<int>(s.handedOver.size());
}

bool cPipelineReaper::isRunning() {
  ReaperState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.running;
}

}  // namespace qarn::oru
