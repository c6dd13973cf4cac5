#pragma once
// An RTSP server in RECORD mode on 127.0.0.1 for tests: clients publish to url(); each
// published stream is decoded and counted by media kind. The server runs on a main
// context and thread of its own, so it never depends on the default main context.
#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace oru::test {

class RtspRecordServer {
 public:
  RtspRecordServer() = default;
  ~RtspRecordServer();
  RtspRecordServer(const RtspRecordServer&) = delete;
  RtspRecordServer& operator=(const RtspRecordServer&) = delete;

  // Binds a free port (service "0") and serves the mount point "/live"; false on failure.
  bool start();
  void stop();

  int port() const { return mPort; }
  std::string url() const { return "rtsp://127.0.0.1:" + std::to_string(mPort) + "/live"; }

  int videoDecoded() const { return mVideo.load(); }
  int audioDecoded() const { return mAudio.load(); }
  bool waitForDecoded(int video, int audio, std::chrono::milliseconds timeout) const;

 private:
  static void onMediaConstructed(GstRTSPMediaFactory*, GstRTSPMedia* media, gpointer self);
  static GstPadProbeReturn onDecoded(GstPad* pad, GstPadProbeInfo* info, gpointer self);

  GMainContext* mContext = nullptr;
  GMainLoop* mLoop = nullptr;
  GstRTSPServer* mServer = nullptr;
  guint mSource = 0;
  std::thread mThread;
  int mPort = -1;
  std::atomic<int> mVideo{0};
  std::atomic<int> mAudio{0};
};

}  // namespace oru::test
