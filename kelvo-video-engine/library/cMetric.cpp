/*
 * Times metric updates and holds the GStreamer element they read from. update() runs preUpdate,
 * innerUpdate and postUpdate in that order and stops at the first failure.
 */
#include "cMetric.h"

#include <atomic>

#include "OruTrace.h"

namespace qarn::oru {

namespace {
// Null selects the real clock; atomic, so threads may read it during a swap.
std::atomic<cMetric::Clock::time_point (*)()> gClock{nullptr};

double seconds(cMetric::Clock::duration d) {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count()) / 1e9;
}
}  // namespace

cMetric::Clock::time_point cMetric::now() {
  auto clock = gClock.load();
  return clock ? clock() : Clock::now();
}

void cMetric::setClockForTesting(Clock::time_point (*clock)()) { gClock.store(clock); }

cMetric::cMetric() : mPreviousUpdateTime(now()), mStartTime(mPreviousUpdateTime) {}

cMetric::~cMetric() {
  if (mElement) gst_object_unref(mElement);
}

bool cMetric::update() {
  if (!preUpdate()) return false;
  if (!innerUpdate()) return false;
  return postUpdate();
}

bool cMetric::preUpdate() {
  mCurrentUpdateTime = now();
  mElapsedSincePreviousUpdate = seconds(mCurrentUpdateTime - mPreviousUpdateTime);
  mElapsedSinceStart = seconds(mCurrentUpdateTime - mStartTime);
  // The elapsed times above are refreshed even when this check fails.
  if (!mElement) {
    ORU_TRACE("Impossible to update the metric " + mName + ". The metric not initialized!");
    return false;
  }
  return true;
}

bool cMetric::postUpdate() {
  // Moves forward only after success: after a failure at 1 s, an update at 2 s covers both
  // seconds.
  mPreviousUpdateTime = mCurrentUpdateTime;
  return true;
}

bool cMetric::setName(std::string name) {
  mName = std::move(name);
  return true;
}

std::string cMetric::getName() const { return mName; }

// Takes over the caller's reference, which is released on replacement or in the destructor.
bool cMetric::setGstElement(GstElement* element) {
  if (mElement == element) {
    // The same element handed over again: keep one reference only.
    if (element) gst_object_unref(element);
    return true;
  }
  if (mElement) gst_object_unref(mElement);
  mElement = element;
  return true;
}

GstElement* cMetric::getGstElement() const { return mElement; }

double cMetric::getElapsedTimeSincePreviousUpdate() const { return mElapsedSincePreviousUpdate; }

double cMetric::getElapsedTimeSinceStart() const { return mElapsedSinceStart; }

double cMetric::getElapsedTimeSinceStartChrono() const { return mElapsedSinceStart; }

}  // namespace qarn::oru
