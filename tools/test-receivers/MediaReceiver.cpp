/*
 * Runs a GStreamer pipeline built from a text description and measures what arrives through it.
 * start() parses the text and hooks the callbacks; when the demuxer exposes a pad, onPadAdded
 * builds a decoding branch for it and attaches probes that count and measure the buffers passing
 * by. Those callbacks write from GStreamer's threads while a test reads through the getters, so
 * the frame counts are atomics and the caps, figures and error text sit behind mMutex. stop()
 * releases the pipeline but leaves the results in the object, so they can be read afterwards.
 */
#include "MediaReceiver.h"

#include <gst/audio/audio.h>
#include <gst/video/video.h>

#include <cmath>
#include <thread>

namespace oru::test {

MediaReceiver::MediaReceiver(std::string description) : mDescription(std::move(description)) {}

// The probes and signal handlers hold raw pointers to this object and its counters, so the
// pipeline has to be gone before the members are destroyed.
MediaReceiver::~MediaReceiver() { stop(); }

// The two element names matter: start() refuses a description without "demux", and
// connectCallerSignals() looks for "src" to follow the callers.
std::string MediaReceiver::srtListener(int port, bool keepListening) {
  // With authentication the listener asks "caller-connecting" (answered in start()), which
  // tells each caller's stream id.
  return "srtsrc name=src authentication=true uri=\"srt://127.0.0.1:" + std::to_string(port) + "?mode=listener\"" +
         (keepListening ? " keep-listening=true" : "") + " ! tsdemux name=demux";
}

std::string MediaReceiver::rtmpReader(int port, const std::string& app, const std::string& key) {
  // The source has no name here, so connectCallerSignals() finds nothing and callers() stays
  // empty. The app and key go unquoted into the pipeline text, where a space would end the
  // location.
  return "rtmp2src location=rtmp://127.0.0.1:" + std::to_string(port) + "/" + app + "/" + key +
         " ! flvdemux name=demux";
}

bool MediaReceiver::start(std::string* error) {
  mStopping.store(false);
  GError* parseError = nullptr;
  mPipeline = gst_parse_launch(mDescription.c_str(), &parseError);
  // gst_parse_launch can report an error and still return a partly built pipeline, so both the
  // error and the pipeline are released. Resetting mPipeline to null makes a later stop() a no-op.
  if (parseError) {
    if (error) *error = parseError->message;
    g_error_free(parseError);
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
  // Handlers are connected before the state change below, because pads and callers can appear as
  // soon as the pipeline runs.
  g_signal_connect(demux, "pad-added", G_CALLBACK(&MediaReceiver::onPadAdded), this);
  gst_object_unref(demux);
  connectCallerSignals();
  if (gst_element_set_state(mPipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    // The reason for a failed start is waiting on the bus. It is moved into mError before stop()
    // takes the pipeline away.
    pollBus();
    if (error) *error = "could not start: " + mError;
    stop();
    return false;
  }
  return true;
}

// Does nothing without a pipeline, so repeated calls and the destructor's call are harmless.
void MediaReceiver::stop() {
  if (!mPipeline) return;
  // Set before the shutdown so that a pad exposed meanwhile gets no new branch from onPadAdded.
  mStopping.store(true);
  // Has to come before the NULL state, since a pipeline going down flushes its bus and unread
  // errors would be lost.
  pollBus();
  // Going to NULL waits for the streaming threads to finish, so no probe is still running when the
  // pipeline is released.
  gst_element_set_state(mPipeline, GST_STATE_NULL);
  gst_object_unref(mPipeline);
  mPipeline = nullptr;
}

void MediaReceiver::onPadAdded(GstElement*, GstPad* pad, gpointer data) {
  auto* self = static_cast<MediaReceiver*>(data);
  if (self->mStopping.load()) return;
  // A pad may not have fixed caps yet when it is announced; what it could produce is then asked
  // for instead.
  GstCaps* caps = gst_pad_get_current_caps(pad);
  if (!caps) caps = gst_pad_query_caps(pad, nullptr);
  const GstStructure* s = gst_caps_get_structure(caps, 0);
  // The structure belongs to the caps, so the name is copied before the caps are released.
  const std::string media = gst_structure_get_name(s);
  gchar* capsText = gst_caps_to_string(caps);
  gst_caps_unref(caps);

  // Decoded sound is converted to interleaved 32-bit float for its figures.
#define ORU_SOUND_OUT " ! audioconvert ! audio/x-raw,format=F32LE,layout=interleaved ! fakesink sync=false name=out"
  // Default for kinds that are not measured: the data is drained into a fakesink, so the demuxer's
  // pad is still linked, and counters stays null.
  const char* branch = "queue ! fakesink sync=false name=out";
  Counters* counters = nullptr;
  if (media == "video/x-h264") {
    branch = "queue ! h264parse ! avdec_h264 ! fakesink sync=false name=out";
    counters = &self->mVideo;
  } else if (media == "audio/mpeg") {
    branch = "queue ! aacparse ! avdec_aac" ORU_SOUND_OUT;
    counters = &self->mAudio;
  } else if (media == "audio/x-opus") {
    branch = "queue ! opusparse ! opusdec" ORU_SOUND_OUT;
    counters = &self->mAudio;
  }
#undef ORU_SOUND_OUT
  if (counters) {
    std::lock_guard<std::mutex> lock(self->mMutex);
    (counters == &self->mVideo ? self->mVideoCaps : self->mAudioCaps) = capsText;
  }
  g_free(capsText);

  GError* error = nullptr;
  // TRUE exposes the branch's one unlinked pad, the queue's input, as a ghost pad named "sink",
  // which is fetched below to link the demuxer.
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
    // Encoded buffers are counted on the demuxer's own pad and decoded ones at the fakesink, so a
    // stream that arrives but cannot be decoded raises just the first count.
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &MediaReceiver::onEncoded, &counters->encoded, nullptr);
    GstElement* out = gst_bin_get_by_name(GST_BIN(bin), "out");
    GstPad* outPad = gst_element_get_static_pad(out, "sink");
    gst_pad_add_probe(outPad, GST_PAD_PROBE_TYPE_BUFFER, &MediaReceiver::onDecoded, &counters->decoded, nullptr);
    gst_pad_add_probe(outPad, GST_PAD_PROBE_TYPE_BUFFER,
                      counters == &self->mVideo ? &MediaReceiver::onPicture : &MediaReceiver::onSound, self,
                      nullptr);
    gst_object_unref(outPad);
    gst_object_unref(out);
  }
  // The branch's own state only: waiting here for the pipeline's state lock would
  // deadlock against a stop() that waits for this streaming thread.
  gst_element_set_state(bin, GST_STATE_PLAYING);
  // Linked last, once the probes are in place and the branch is running, so the first buffer is
  // counted and finds active pads.
  gst_pad_link(pad, sink);
  gst_object_unref(sink);
}

// The pointer leads straight to one atomic in mVideo or mAudio, so counting takes no lock.
GstPadProbeReturn MediaReceiver::onEncoded(GstPad*, GstPadProbeInfo*, gpointer counter) {
  static_cast<std::atomic<int>*>(counter)->fetch_add(1);
  return GST_PAD_PROBE_OK;
}

GstPadProbeReturn MediaReceiver::onDecoded(GstPad*, GstPadProbeInfo*, gpointer counter) {
  static_cast<std::atomic<int>*>(counter)->fetch_add(1);
  return GST_PAD_PROBE_OK;
}

GstPadProbeReturn MediaReceiver::onPicture(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
  auto* self = static_cast<MediaReceiver*>(data);
  GstCaps* caps = gst_pad_get_current_caps(pad);
  if (!caps) return GST_PAD_PROBE_OK;
  GstVideoInfo videoInfo;
  const bool known = gst_video_info_from_caps(&videoInfo, caps);
  gst_caps_unref(caps);
  if (!known || !GST_VIDEO_INFO_IS_YUV(&videoInfo)) return GST_PAD_PROBE_OK;
  GstVideoFrame frame;
  if (!gst_video_frame_map(&frame, &videoInfo, GST_PAD_PROBE_INFO_BUFFER(info), GST_MAP_READ)) return GST_PAD_PROBE_OK;
  const int width = GST_VIDEO_FRAME_COMP_WIDTH(&frame, 0);
  const int height = GST_VIDEO_FRAME_COMP_HEIGHT(&frame, 0);
  const int stride = GST_VIDEO_FRAME_COMP_STRIDE(&frame, 0);
  const auto* luma = static_cast<const guint8*>(GST_VIDEO_FRAME_COMP_DATA(&frame, 0));
  double sum = 0.0;
  long long count = 0;
  // Covers the bottom third: for a height of 1080, rows 720 to 1079. Below 3 rows, height / 3 is
  // 0, nothing is summed and the level becomes 0.
  for (int y = height - height / 3; y < height; ++y) {
    // Rows start stride bytes apart, which can exceed the width because of padding.
    const guint8* row = luma + static_cast<long long>(y) * stride;
    for (int x = 0; x < width; ++x) sum += row[x];
    count += width;
  }
  gst_video_frame_unmap(&frame);
  const int level = count > 0 ? static_cast<int>(std::lround(sum / static_cast<double>(count))) : 0;
  std::lock_guard<std::mutex> lock(self->mMutex);
  self->mPictures.width = GST_VIDEO_INFO_WIDTH(&videoInfo);
  self->mPictures.height = GST_VIDEO_INFO_HEIGHT(&videoInfo);
  // A level counts the first time it is seen: means of 125.6 and 126.2 both round to 126 and add
  // one level together.
  if (level >= 0 && level < 256 && !self->mLumaSeen[level]) {
    self->mLumaSeen[level] = true;
    ++self->mPictures.lumaLevels;
  }
  return GST_PAD_PROBE_OK;
}

GstPadProbeReturn MediaReceiver::onSound(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
  auto* self = static_cast<MediaReceiver*>(data);
  GstCaps* caps = gst_pad_get_current_caps(pad);
  if (!caps) return GST_PAD_PROBE_OK;
  GstAudioInfo audioInfo;
  const bool known = gst_audio_info_from_caps(&audioInfo, caps);
  gst_caps_unref(caps);
  const int channels = known ? GST_AUDIO_INFO_CHANNELS(&audioInfo) : 0;
  if (channels <= 0 || GST_AUDIO_INFO_FORMAT(&audioInfo) != GST_AUDIO_FORMAT_F32LE) return GST_PAD_PROBE_OK;
  GstMapInfo map;
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_PAD_PROBE_OK;
  const auto* samples = reinterpret_cast<const float*>(map.data);
  // Frames are samples per channel: 8192 bytes of stereo hold 2048 floats, hence 1024 frames.
  const long long frames = static_cast<long long>(map.size / sizeof(float)) / channels;
  double squares = 0.0;
  for (long long i = 0; i < frames * channels; ++i) squares += static_cast<double>(samples[i]) * samples[i];
  // A block whose RMS is below -60 dBFS counts as silence: no tone is measured in it.
  constexpr double kSilence = 0.001;
  const bool sounding = frames > 0 && std::sqrt(squares / static_cast<double>(frames * channels)) > kSilence;
  std::lock_guard<std::mutex> lock(self->mMutex);
  self->mSound.channels = channels;
  self->mSound.rate = GST_AUDIO_INFO_RATE(&audioInfo);
  self->mSound.samples += frames;
  self->mSquares += squares;
  if (self->mSound.samples > 0) {
    // Recomputed from the running sum of squares, so it is the RMS of the whole stream so far,
    // silent blocks included.
    self->mSound.rms = std::sqrt(self->mSquares / static_cast<double>(self->mSound.samples * channels));
  }
  if (sounding) {
    // Rising crossings with a hysteresis band, so that noise around zero adds none.
    for (long long i = 0; i < frames; ++i) {
      const float v = samples[i * channels];
      // After a crossing is counted, the signal must fall below -0.001 before the next can count.
      // mAbove survives between blocks, so a half-wave split across two buffers counts once.
      if (!self->mAbove && v > kSilence) {
        self->mAbove = true;
        ++self->mRisingCrossings;
      } else if (self->mAbove && v < -kSilence) {
        self->mAbove = false;
      }
    }
    self->mSoundingSamples += frames;
    if (self->mSound.rate > 0) {
      // Crossings per second of sounding audio: 440 crossings in 48000 samples at a rate of 48000
      // give 440 Hz. Silent blocks add to neither number, so pauses do not lower the result.
      self->mSound.toneHz = static_cast<double>(self->mRisingCrossings) * self->mSound.rate /
                            static_cast<double>(self->mSoundingSamples);
    }
  }
  gst_buffer_unmap(buffer, &map);
  return GST_PAD_PROBE_OK;
}

void MediaReceiver::connectCallerSignals() {
  GstElement* src = gst_bin_get_by_name(GST_BIN(mPipeline), "src");
  if (!src) return;
  // Looked up first because another kind of source may lack these signals, and connecting to an
  // unknown one makes GLib print a warning.
  if (g_signal_lookup("caller-connecting", G_OBJECT_TYPE(src)) != 0) {
    g_signal_connect(src, "caller-connecting", G_CALLBACK(&MediaReceiver::onCallerConnecting), this);
  }
  if (g_signal_lookup("caller-added", G_OBJECT_TYPE(src)) != 0) {
    g_signal_connect(src, "caller-added", G_CALLBACK(&MediaReceiver::onCallerAdded), this);
    g_signal_connect(src, "caller-removed", G_CALLBACK(&MediaReceiver::onCallerRemoved), this);
  }
  gst_object_unref(src);
}

gboolean MediaReceiver::onCallerConnecting(GstElement*, gpointer, gchar* streamId, gpointer data) {
  auto* self = static_cast<MediaReceiver*>(data);
  std::lock_guard<std::mutex> lock(self->mMutex);
  // A caller's handshake can reach the listener more than once (a retried induction on a
  // busy machine): the id is kept until the connection is actually added.
  self->mPendingStreamId = streamId ? streamId : "";
  // TRUE accepts the caller, whatever its stream id.
  return TRUE;
}

void MediaReceiver::onCallerAdded(GstElement*, gint, gpointer, gpointer data) {
  auto* self = static_cast<MediaReceiver*>(data);
  std::lock_guard<std::mutex> lock(self->mMutex);
  ++self->mCallers.connections;
  // The pending id moves into the list, one entry per connection, and is cleared so that it cannot
  // be credited to the next caller.
  self->mCallers.streamIds.push_back(std::move(self->mPendingStreamId));
  self->mPendingStreamId.clear();
}

void MediaReceiver::onCallerRemoved(GstElement*, gint, gpointer, gpointer data) {
  auto* self = static_cast<MediaReceiver*>(data);
  std::lock_guard<std::mutex> lock(self->mMutex);
  ++self->mCallers.disconnections;
}

PictureFigures MediaReceiver::pictures() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mPictures;
}

SoundFigures MediaReceiver::sound() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mSound;
}

CallerFigures MediaReceiver::callers() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mCallers;
}

StreamCounts MediaReceiver::video() const {
  std::lock_guard<std::mutex> lock(mMutex);
  // The lock protects the caps text; the two counts are separate atomics and may advance between
  // their reads.
  return {mVideo.encoded.load(), mVideo.decoded.load(), mVideoCaps};
}

StreamCounts MediaReceiver::audio() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return {mAudio.encoded.load(), mAudio.decoded.load(), mAudioCaps};
}

bool MediaReceiver::waitForDecoded(int video, int audio, std::chrono::milliseconds timeout) const {
  const auto end = std::chrono::steady_clock::now() + timeout;
  // Both minimums must be met, and 0 waives one kind. The counts are tested before the deadline,
  // so a zero time-out still succeeds if enough has already arrived.
  while (mVideo.decoded.load() < video || mAudio.decoded.load() < audio) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

void MediaReceiver::pollBus() const {
  if (!mPipeline) return;
  GstBus* bus = gst_element_get_bus(mPipeline);
  // Takes what is queued without waiting; messages of other types are discarded on the way.
  while (GstMessage* msg = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
    GError* err = nullptr;
    gst_message_parse_error(msg, &err, nullptr);
    std::lock_guard<std::mutex> lock(mMutex);
    // The first error is kept, since later ones are often consequences of it.
    if (mError.empty()) mError = std::string(GST_OBJECT_NAME(GST_MESSAGE_SRC(msg))) + ": " + err->message;
    g_error_free(err);
    gst_message_unref(msg);
  }
  gst_object_unref(bus);
}

std::string MediaReceiver::error() const {
  // Called before locking: pollBus() takes mMutex itself, and the mutex is not recursive.
  pollBus();
  std::lock_guard<std::mutex> lock(mMutex);
  return mError;
}

}  // namespace oru::test
