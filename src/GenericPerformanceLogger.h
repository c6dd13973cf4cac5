// The performance side of the plug-in's error log: samples and timed intervals that end
// up in the host's error log. The card looks at its error log through this view when the
// log offers it.
#pragma once

#include "hostsdk/ACF.h"

class GenericPerformanceLogger {
 public:
  virtual ~GenericPerformanceLogger() = default;

  // One named sample with its value.
  virtual AcfResult TakeSample(int* sample, const char* name, int value) = 0;
  // Starts a named interval; the handle is written to interval.
  virtual AcfResult StartInterval(int* interval, const char* name) = 0;
  // Ends the interval the handle names.
  virtual AcfResult StopInterval(int* interval) = 0;
};
