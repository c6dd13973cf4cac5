/*
 * Builds a GStreamer pipeline from a text description and hangs a decoding branch on each pad its
 * demuxer exposes, counting buffers before and after the decoder. start() hooks the pad callback
 * and sets the pipeline playing; from then on GStreamer's streaming threads run the callback and
 * the probes while the test thread polls the counts. Counts are atomics, whereas caps and error
 * texts are shared under the mutex. stop() must run before the object dies, because the callback
 * and probes hold raw pointers into it.
 */
#include "MediaReceiver.h"

#include <thread>

namespace oru::test {

MediaReceiver::MediaReceiver(std::string description) : mDescription(std::move(description)) {}

MediaReceiver::~MediaReceiver() { stop(); }

// The description has to name its demuxer "demux", since start() looks it up by that name.
std::string MediaReceiver::srtListener(int port) {
  return "srtsrc uri=\"srt://127.0.0.1:" + std::to_string(port) + "?mode=listener\" ! tsdemux name=demux";
}

std::string MediaReceiver::rtmpReader(int port, const std::string& app, const std::string& key) {
  return "rtmp2src location=rtmp://127.0.0.1:" + std::to_string(port) + "/" + app + "/" + key +
         " ! flvdemux name=demux";
}

// True means only that the state change was accepted, not that data has arrived. Counts, caps and
// the first error from an earlier run are kept.
bool MediaReceiver::start(std::string* error) {
  mStopping.store(false);
  GError* parseError = nullptr;
  mPipeline = gst_parse_launch(mDescription.c_str(), &parseError);
  if (parseError) {
    if (error) *error = parseError->message;
    g_error_free(parseError);
    // The parser can report an error and still return a partial pipeline, so both are released.
    if (mPipeline) gst_object_unref(mPipeline);
    mPipeline = nullptr;
    return false;
  }
  GstElement* demux = gst_bin_get_by_name(GST_BIN(mPipeline), "demux");
  if (!demux) {
    if (error) *error = "no element named demux";
    gst_object_unref(mPipeline);
    mPipeline = nullptr;
    return false;
  }
  // Connected before PLAYING so that no pad appears unnoticed. The pipeline keeps its own
  // reference to the demuxer.
  g_signal_connect(demux, "pad-added", G_CALLBACK(&MediaReceiver::onPadAdded), this);
  gst_object_unref(demux);
  if (gst_element_set_state(mPipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    pollBus();
    if (error) *error = "could not start: " + mError;
    stop();
    return false;
  }
  return true;
}

void MediaReceiver::stop() {
  if (!mPipeline) return;
  mStopping.store(true);
  // Errors are collected before the NULL state, which flushes the pipeline's bus.
  pollBus();
  gst_element_set_state(mPipeline, GST_STATE_NULL);
  gst_object_unref(mPipeline);
  mPipeline = nullptr;
}

void MediaReceiver::onPadAdded(GstElement*, GstPad* pad, gpointer data) {
  auto* self = static_cast<MediaReceiver*>(data);
  if (self->mStopping.load()) return;
  GstCaps* caps = gst_pad_get_current_caps(pad);
  if (!caps) caps = gst_pad_query_caps(pad, nullptr);
  const GstStructure* s = gst_caps_get_structure(caps, 0);
  const std::string media = gst_structure_get_name(s);
  gchar* capsText = gst_caps_to_string(caps);
  gst_caps_unref(caps);

  // Other media types are drained into a fakesink without being decoded or counted.
  const char* branch = "queue ! fakesink sync=false name=out";
  Counters* counters = nullptr;
  if (media == "video/x-h264") {
    branch = "queue ! h264parse ! avdec_h264 ! fakesink sync=false name=out";
    counters = &self->mVideo;
  } else if (media == "audio/mpeg") {
    branch = "queue ! aacparse ! avdec_aac ! fakesink sync=false name=out";
    counters = &self->mAudio;
  } else if (media == "audio/x-opus") {
    branch = "queue ! opusparse ! opusdec ! fakesink sync=false name=out";
    counters = &self->mAudio;
  }
  if (counters) {
    std::lock_guard<std::mutex> lock(self->mMutex);
    (counters == &self->mVideo ? self->mVideoCaps : self->mAudioCaps) = capsText;
  }
  g_free(capsText);

  GError* error = nullptr;
  // TRUE exposes the queue's unlinked input as a ghost pad of the bin, fetched below as "sink".
  GstElement* bin = gst_parse_bin_from_description(branch, TRUE, &error);
  if (!bin) {
    std::lock_guard<std::mutex> lock(self->mMutex);
    if (self->mError.empty()) self->mError = error ? error->message : "branch failed";
    if (error) g_error_free(error);
    return;
  }
  gst_bin_add(GST_BIN(self->mPipeline), bin);
  GstPad* sink = gst_element_get_static_pad(bin, "sink");
  if (counters) {
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &MediaReceiver::onEncoded, &counters->encoded, nullptr);
    // Each branch has its own "out", so the lookup is made in this bin rather than in the
    // pipeline.
    GstElement* out = gst_bin_get_by_name(GST_BIN(bin), "out");
    GstPad* outPad = gst_element_get_static_pad(out, "sink");
    gst_pad_add_probe(outPad, GST_PAD_PROBE_TYPE_BUFFER, &MediaReceiver::onDecoded, &counters->decoded, nullptr);
    gst_object_unref(outPad);
    gst_object_unref(out);
  }
  // The branch's own state only: waiting here for the pipeline's state lock would
  // deadlock against a stop() that waits for this streaming thread.
  gst_element_set_state(bin, GST_STATE_PLAYING);
  // Linked last, so the first buffer meets installed probes and a branch already set to PLAYING.
  gst_pad_link(pad, sink);
  gst_object_unref(sink);
}

GstPadProbeReturn MediaReceiver::onEncoded(GstPad*, GstPadProbeInfo*, gpointer counter) {
  static_cast<std::atomic<int>*>(counter)->fetch_add(1);
  return GST_PAD_PROBE_OK;
}

GstPadProbeReturn MediaReceiver::onDecoded(GstPad*, GstPadProbeInfo*, gpointer counter) {
  static_cast<std::atomic<int>*>(counter)->fetch_add(1);
  return GST_PAD_PROBE_OK;
}

// The lock covers the caps text only; the two counts are read one after the other and may be
// moments apart.
StreamCounts MediaReceiver::video() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return {mVideo.encoded.load(), mVideo.decoded.load(), mVideoCaps};
}

StreamCounts MediaReceiver::audio() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return {mAudio.encoded.load(), mAudio.decoded.load(), mAudioCaps};
}

// Counts are tested before the deadline, so a target reached during the last sleep still succeeds.
// With a 50 ms time-out and checks near 0, 20, 40 and 60 ms, failure is reported at about 60. A
// target of 0 ignores that kind.
bool MediaReceiver::waitForDecoded(int video, int audio, std::chrono::milliseconds timeout) const {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (mVideo.decoded.load() < video || mAudio.decoded.load() < audio) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

void MediaReceiver::pollBus() const {
  if (!mPipeline) return;
  GstBus* bus = gst_element_get_bus(mPipeline);
  // Messages of other types are discarded on the way. Only the first error is kept, as later ones
  // often follow from it.
  while (GstMessage* msg = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
    GError* err = nullptr;
    gst_message_parse_error(msg, &err, nullptr);
    std::lock_guard<std::mutex> lock(mMutex);
    if (mError.empty()) mError = std::string(GST_OBJECT_NAME(GST_MESSAGE_SRC(msg))) + ": " + err->message;
    g_error_free(err);
    gst_message_unref(msg);
  }
  gst_object_unref(bus);
}

std::string MediaReceiver::error() const {
  // Runs before the lock is taken, because pollBus() locks the same non-recursive mutex.
  pollBus();
  std::lock_guard<std::mutex> lock(mMutex);
  return mError;
}

}  // namespace oru::test
