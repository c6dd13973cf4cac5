#pragma once
// Test element "orutest-statssource": a source pad "src" and writable "stats" (a
// GstStructure, none until set) and "fps" (int) properties, standing in for the sinks and
// camera sources whose readings the metrics take.
#include <gst/gst.h>

namespace qarn::oru::testsupport {

// Registers the element once per process; true when its factory exists.
bool registerTestStatsElement();

}  // namespace qarn::oru::testsupport
