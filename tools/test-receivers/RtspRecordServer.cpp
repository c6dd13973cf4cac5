/*
 * Runs a GStreamer RTSP server that takes published streams, decodes them into fakesinks and
 * counts the buffers that arrive there. start() binds the server and then hands its main context
 * to a thread of its own. When a client's media is built, onMediaConstructed() puts a probe on
 * both sinks, and onDecoded() raises an atomic counter per media kind. Test threads read those
 * counters, directly or by polling in waitForDecoded(). stop() joins the loop thread before it
 * releases what that thread uses.
 */
#include "RtspRecordServer.h"

namespace oru::test {

RtspRecordServer::~RtspRecordServer() { stop(); }

bool RtspRecordServer::start() {
  mContext = g_main_context_new();
  mLoop = g_main_loop_new(mContext, FALSE);
  mServer = gst_rtsp_server_new();
  gst_rtsp_server_set_address(mServer, "127.0.0.1");
  gst_rtsp_server_set_service(mServer, "0");

  GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
  gst_rtsp_media_factory_set_transport_mode(factory, GST_RTSP_TRANSPORT_MODE_RECORD);
  // A RECORD factory finds the elements that take the incoming streams by the names depay0,
  // depay1. With sync=false the sinks count buffers as they come and do not wait for the clock.
  gst_rtsp_media_factory_set_launch(factory,
                                    "( decodebin name=depay0 ! fakesink name=out0 sync=false "
                                    " decodebin name=depay1 ! fakesink name=out1 sync=false )");
  g_signal_connect(factory, "media-constructed", G_CALLBACK(&RtspRecordServer::onMediaConstructed), this);
  GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(mServer);
  // The mount points take over the factory reference, so just the mounts reference is released
  // here.
  gst_rtsp_mount_points_add_factory(mounts, "/live", factory);
  g_object_unref(mounts);

  // Attaching to mContext rather than the default context lets the loop thread serve the clients.
  mSource = gst_rtsp_server_attach(mServer, mContext);
  if (mSource == 0) {
    // No thread exists yet, so stop() skips the join and frees the rest.
    stop();
    return false;
  }
  mPort = gst_rtsp_server_get_bound_port(mServer);
  mThread = std::thread([loop = mLoop, ctx = mContext] {
    g_main_context_push_thread_default(ctx);
    g_main_loop_run(loop);
    g_main_context_pop_thread_default(ctx);
  });
  return mPort > 0;
}

void RtspRecordServer::stop() {
  if (mLoop && mThread.joinable()) {
    g_main_loop_quit(mLoop);
    mThread.join();
  }
  if (mSource) {
    // The source id belongs to mContext, and g_source_remove() would search the default context
    // instead.
    GSource* source = g_main_context_find_source_by_id(mContext, mSource);
    if (source) g_source_destroy(source);
    mSource = 0;
  }
  if (mServer) {
    // Sessions still held by the server's pool end with it.
    GstRTSPSessionPool* pool = gst_rtsp_server_get_session_pool(mServer);
    gst_rtsp_session_pool_cleanup(pool);
    g_object_unref(pool);
    g_object_unref(mServer);
    mServer = nullptr;
  }
  if (mLoop) g_main_loop_unref(mLoop);
  if (mContext) g_main_context_unref(mContext);
  mLoop = nullptr;
  mContext = nullptr;
}

void RtspRecordServer::onMediaConstructed(GstRTSPMediaFactory*, GstRTSPMedia* media, gpointer self) {
  GstElement* element = gst_rtsp_media_get_element(media);
  for (const char* name : {"out0", "out1"}) {
    GstElement* out = gst_bin_get_by_name(GST_BIN(element), name);
    // A missing sink is skipped, and its stream goes uncounted.
    if (!out) continue;
    GstPad* pad = gst_element_get_static_pad(out, "sink");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &RtspRecordServer::onDecoded, self, nullptr);
    gst_object_unref(pad);
    gst_object_unref(out);
  }
  gst_object_unref(element);
}

// Runs on a streaming thread, hence the atomic counters. The caps name picks the counter:
// "video/x-raw" raises mVideo.
GstPadProbeReturn RtspRecordServer::onDecoded(GstPad* pad, GstPadProbeInfo*, gpointer data) {
  auto* self = static_cast<RtspRecordServer*>(data);
  GstCaps* caps = gst_pad_get_current_caps(pad);
  if (caps) {
    const char* media = gst_structure_get_name(gst_caps_get_structure(caps, 0));
    if (g_str_has_prefix(media, "video/")) self->mVideo.fetch_add(1);
    if (g_str_has_prefix(media, "audio/")) self->mAudio.fetch_add(1);
    gst_caps_unref(caps);
  }
  return GST_PAD_PROBE_OK;
}

bool RtspRecordServer::waitForDecoded(int video, int audio, std::chrono::milliseconds timeout) const {
  const auto end = std::chrono::steady_clock::now() + timeout;
  // The counts are tested before the deadline, so a zero time-out makes one check and returns
  // without sleeping.
  while (mVideo.load() < video || mAudio.load() < audio) {
    if (std::chrono::steady_clock::now() >= end) return false;
    g_usleep(20000);
  }
  return true;
}

}  // namespace oru::test
