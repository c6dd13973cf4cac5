/*
 * Holds the measured rates of one sample period as plain values with getters and setters. Nothing
 * is computed, checked or locked here, so one thread should fill an object before another reads
 * it.
 */
#pragma once

#include <chrono>

namespace qarn::oru {

// The figures of one second of a running stream, handed to an owner's handler.
class cCaptureAndStreamingSampleStats {
 public:
  virtual ~cCaptureAndStreamingSampleStats() = default;

  double getVideoCaptureFps() const { return mVideoCaptureFps; }
  void setVideoCaptureFps(double fps) { mVideoCaptureFps = fps; }
  double getVideoEncodingFps() const { return mVideoEncodingFps; }
  void setVideoEncodingFps(double fps) { mVideoEncodingFps = fps; }
  double getVideoEncodingBitrateKbps() const { return mVideoEncodingBitrateKbps; }
  void setVideoEncodingBitrateKbps(double kbps) { mVideoEncodingBitrateKbps = kbps; }
  double getStreamingBitrateKbps() const { return mStreamingBitrateKbps; }
  void setStreamingBitrateKbps(double kbps) { mStreamingBitrateKbps = kbps; }
  std::chrono::duration<double> getSamplePeriodStart() const { return mSamplePeriodStart; }
  std::chrono::duration<double> getSamplePeriodEnd() const { return mSamplePeriodEnd; }
  // Start and end are set together, so a reader does not find a new start beside an old end.
  void setSamplePeriod(std::chrono::duration<double> start, std::chrono::duration<double> end) {
    mSamplePeriodStart = start;
    mSamplePeriodEnd = end;
  }

 private:
  // No real rate is negative, so -1 tells a figure that was not set from a measured 0.
  double mVideoCaptureFps = -1.0;
  double mVideoEncodingFps = -1.0;
  double mVideoEncodingBitrateKbps = -1.0;
  double mStreamingBitrateKbps = -1.0;
  std::chrono::duration<double> mSamplePeriodStart{0};
  std::chrono::duration<double> mSamplePeriodEnd{0};
};

}  // namespace qarn::oru
