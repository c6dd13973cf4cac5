#pragma once
// A receiving pipeline for tests: a network source and a demuxer named "demux"; every
// elementary stream the demuxer exposes is parsed and DECODED, so that a count of decoded
// frames shows that what arrived is playable. Counts and caps are kept per kind.
#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace oru::test {

struct StreamCounts {
  int encodedBuffers = 0;  // buffers leaving the demuxer
  int decodedBuffers = 0;  // frames / audio blocks out of the decoder
  std::string encodedCaps; // caps of the demuxer's pad, e.g. "video/x-h264, ..."
};

// What the decoded pictures showed: the size of the last one and how many different mean
// luma values (rounded) the bottom third of the pictures had.
struct PictureFigures {
  int width = 0;
  int height = 0;
  int lumaLevels = 0;
};

// What the decoded sound held (as 32-bit float): samples per channel, their RMS over all
// channels, and the frequency of channel 0 from its rising zero crossings counted over the
// blocks that are not silent.
struct SoundFigures {
  long long samples = 0;
  int channels = 0;
  int rate = 0;
  double rms = 0.0;
  double toneHz = 0.0;
};

// The callers an SRT listener saw: connections made, connections ended, and the stream
// id of each connection made, in order.
struct CallerFigures {
  int connections = 0;
  int disconnections = 0;
  std::vector<std::string> streamIds;
};

class MediaReceiver {
 public:
  // description: e.g. "srtsrc uri=\"srt://127.0.0.1:P?mode=listener\" ! tsdemux name=demux"
  explicit MediaReceiver(std::string description);
  ~MediaReceiver();
  MediaReceiver(const MediaReceiver&) = delete;
  MediaReceiver& operator=(const MediaReceiver&) = delete;

  // An SRT listener on 127.0.0.1:port receiving MPEG-TS. With keepListening the listener
  // stays open when a caller leaves, so that a later caller (and new caps) can follow.
  static std::string srtListener(int port, bool keepListening = false);
  // A reader of the RTMP stream rtmp://127.0.0.1:port/<app>/<key> (FLV).
  static std::string rtmpReader(int port, const std::string& app, const std::string& key);

  // Parses and starts the pipeline; false with the reason in *error.
  bool start(std::string* error = nullptr);
  // Stops (state NULL) and releases it; later counts stay readable.
  void stop();

  StreamCounts video() const;
  StreamCounts audio() const;
  // Waits until at least the given numbers of decoded video frames and audio blocks
  // arrived, or the time-out passed; true when they arrived.
  bool waitForDecoded(int video, int audio, std::chrono::milliseconds timeout) const;
  // First error posted by the receiving pipeline ("" when none).
  std::string error() const;

  PictureFigures pictures() const;
  SoundFigures sound() const;
  // Filled only for a source named "src" that reports its callers (srtListener's).
  CallerFigures callers() const;

 private:
  static void onPadAdded(GstElement* demux, GstPad* pad, gpointer self);
  static GstPadProbeReturn onEncoded(GstPad* pad, GstPadProbeInfo* info, gpointer counts);
  static GstPadProbeReturn onDecoded(GstPad* pad, GstPadProbeInfo* info, gpointer counts);
  static GstPadProbeReturn onPicture(GstPad* pad, GstPadProbeInfo* info, gpointer self);
  static GstPadProbeReturn onSound(GstPad* pad, GstPadProbeInfo* info, gpointer self);
  static gboolean onCallerConnecting(GstElement* src, gpointer address, gchar* streamId, gpointer self);
  static void onCallerAdded(GstElement* src, gint id, gpointer address, gpointer self);
  static void onCallerRemoved(GstElement* src, gint id, gpointer address, gpointer self);
  void connectCallerSignals();
  void pollBus() const;

  struct Counters {
    std::atomic<int> encoded{0};
    std::atomic<int> decoded{0};
  };

  std::string mDescription;
  GstElement* mPipeline = nullptr;
  std::atomic<bool> mStopping{false};
  Counters mVideo;
  Counters mAudio;
  mutable std::mutex mMutex;  // guards the strings below
  std::string mVideoCaps;
  std::string mAudioCaps;
  mutable std::string mError;
  PictureFigures mPictures;
  std::vector<bool> mLumaSeen = std::vector<bool>(256, false);
  SoundFigures mSound;
  double mSquares = 0.0;           // sum of squares over all samples
  long long mSoundingSamples = 0;  // channel-0 samples in blocks that are not silent
  long long mRisingCrossings = 0;
  bool mAbove = false;             // channel 0's last sample was above the hysteresis band
  CallerFigures mCallers;
  std::string mPendingStreamId;  // of the caller being connected
};

}  // namespace oru::test
