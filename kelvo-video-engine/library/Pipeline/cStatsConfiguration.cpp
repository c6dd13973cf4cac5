/*
 * Sets all seven section switches to one value in a single chained assignment.
 */
#include "cStatsConfiguration.h"

namespace qarn::oru {

void cStatsConfiguration::enableAllStats(bool enable) {
  mOverviewStatus = mRunningTime = mVideoCapture = mAudioCapture = mQueues = mRates = mStreaming = enable;
}

}  // namespace qarn::oru
