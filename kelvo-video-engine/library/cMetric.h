#pragma once

#include <gst/gst.h>

#include <chrono>
#include <string>

namespace qarn::oru {

// One element of a running pipeline, found by its instance name, read once a second on
// the pipeline's control thread. Subclasses turn the readings into counts and rates.
class cMetric {
 public:
  using Clock = std::chrono::steady_clock;

  cMetric();
  virtual ~cMetric();
  cMetric(const cMetric&) = delete;
  cMetric& operator=(const cMetric&) = delete;

  // Reads the element; false when it is unbound or could not be read (the next period
  // then runs from the last successful update).
  virtual bool innerUpdate() = 0;

  bool update();
  bool preUpdate();
  bool postUpdate();

  bool setName(std::string name);
  std::string getName() const;
  // Takes over the reference given (as gst_bin_get_by_name hands it out; may be null)
  // and releases the element bound before.
  bool setGstElement(GstElement* element);
  GstElement* getGstElement() const;

  double getElapsedTimeSincePreviousUpdate() const;
  double getElapsedTimeSinceStart() const;
  double getElapsedTimeSinceStartChrono() const;

  // Replaces the steady clock for the metrics constructed afterwards (null: the steady
  // clock again). Test use only.
  static void setClockForTesting(Clock::time_point (*now)());

 protected:
  static Clock::time_point now();

  GstElement* mElement = nullptr;
  std::string mName = "undefined";
  Clock::time_point mPreviousUpdateTime;
  Clock::time_point mStartTime;
  Clock::time_point mCurrentUpdateTime{};
  double mElapsedSincePreviousUpdate = 0;
  double mElapsedSinceStart = 0;
};

}  // namespace qarn::oru
