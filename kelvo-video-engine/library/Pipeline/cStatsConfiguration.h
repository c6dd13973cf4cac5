/*
 * Keeps one independent flag for each section of the statistics texts. A setter changes its own
 * flag alone, enableAllStats() overwrites them together, and anyEnabled() tells a caller whether
 * there is a section left to write.
 */
#pragma once

namespace qarn::oru {

// The seven section switches of the statistics texts, all on at construction.
class cStatsConfiguration {
 public:
  virtual ~cStatsConfiguration() = default;

  // Overwrites earlier single choices. To keep just one section, call this with false first and
  // that section's setter afterwards.
  void enableAllStats(bool enable);
  void enableOverviewStatusStats(bool enable) { mOverviewStatus = enable; }
  bool isOverviewStatusStatsEnabled() const { return mOverviewStatus; }
  void enableRunningTimeStats(bool enable) { mRunningTime = enable; }
  bool isRunningTimeStatsEnabled() const { return mRunningTime; }
  void enableVideoCaptureStats(bool enable) { mVideoCapture = enable; }
  bool isVideoCaptureStatsEnabled() const { return mVideoCapture; }
  void enableAudioCaptureStats(bool enable) { mAudioCapture = enable; }
  bool isAudioCaptureStatsEnabled() const { return mAudioCapture; }
  void enableQueueStats(bool enable) { mQueues = enable; }
  bool isQueueStatsEnabled() const { return mQueues; }
  void enableRateStats(bool enable) { mRates = enable; }
  bool isRateStatsEnabled() const { return mRates; }
  // Names spelled so: the host's code calls them by these names.
  void aEnableStreamingStats(bool enable) { mStreaming = enable; }
  bool isEnableStreamingStatsEnabled() const { return mStreaming; }
  // False only when all seven are off. A flag added to the class has to be added here and in
  // enableAllStats() too.
  bool anyEnabled() const {
    return mOverviewStatus || mRunningTime || mVideoCapture || mAudioCapture || mQueues || mRates || mStreaming;
  }

 private:
  bool mOverviewStatus = true;
  bool mRunningTime = true;
  bool mVideoCapture = true;
  bool mAudioCapture = true;
  bool mQueues = true;
  bool mRates = true;
  bool mStreaming = true;
};

}  // namespace qarn::oru
