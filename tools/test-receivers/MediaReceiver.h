#pragma once
// A receiving pipeline for tests: a network source and a demuxer named "demux"; every
// elementary stream the demuxer exposes is parsed and DECODED, so that a count of decoded
// frames shows that what arrived is playable. Counts and caps are kept per kind.
#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>

namespace oru::test {

struct StreamCounts {
  int encodedBuffers = 0;  // buffers leaving the demuxer
  int decodedBuffers = 0;  // frames / audio blocks out of the decoder
  std::string encodedCaps; // caps of the demuxer's pad, e.g. "video/x-h264, ..."
};

class MediaReceiver {
 public:
  // description: e.g. "srtsrc uri=\"srt://127.0.0.1:P?mode=listener\" ! tsdemux name=demux"
  explicit MediaReceiver(std::string description);
  ~MediaReceiver();
  MediaReceiver(const MediaReceiver&) = delete;
  MediaReceiver& operator=(const MediaReceiver&) = delete;

  // An SRT listener on 127.0.0.1:port receiving MPEG-TS.
  static std::string srtListener(int port);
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

 private:
  static void onPadAdded(GstElement* demux, GstPad* pad, gpointer self);
  static GstPadProbeReturn onEncoded(GstPad* pad, GstPadProbeInfo* info, gpointer counts);
  static GstPadProbeReturn onDecoded(GstPad* pad, GstPadProbeInfo* info, gpointer counts);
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
};

}  // namespace oru::test
