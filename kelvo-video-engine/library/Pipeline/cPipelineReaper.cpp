#include "cPipelineReaper.h"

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
  bool done = false;  // under the state's mutex
};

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

}  // namespace

bool cPipelineReaper::setNull(GstElement* element, std::chrono::milliseconds deadline) {
  if (element == nullptr) return true;
  // Already there, with no change under way: no thread needed.
  GST_OBJECT_LOCK(element);
  const bool settled = GST_STATE(element) == GST_STATE_NULL && GST_STATE_PENDING(element) == GST_STATE_VOID_PENDING;
  GST_OBJECT_UNLOCK(element);
  if (settled) return true;
  ReaperState& s = state();
  auto change = std::make_shared<Change>();
  change->element = GST_ELEMENT(gst_object_ref(element));
  change->worker = std::thread([change] {
    gst_element_set_state(change->element, GST_STATE_NULL);
    ReaperState& shared = state();
    std::lock_guard<std::mutex> lock(shared.mutex);
    change->done = true;
    shared.changed.notify_all();
  });
  std::unique_lock<std::mutex> lock(s.mutex);
  if (s.changed.wait_for(lock, deadline, [&] { return change->done; })) {
    lock.unlock();
    finish(change);
    return true;
  }
  s.handedOver.push_back(change);
  if (!s.running) {
    s.running = true;
    std::thread(reap).detach();
  }
  s.changed.notify_all();
  return false;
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
