/*
 * Links a built GStreamer pipeline to its app sources. The base class builds the pipeline first;
 * the app sources are then looked up by name, given caps from the capture settings, and connected
 * to the data-request callbacks those settings carry. If the settings ask for generated time
 * stamps, a pad probe also corrects buffers stamped before the base time was known. The element
 * references found here are held until the next build or the destructor, and code that pushes data
 * borrows them through the getters.
 */
#include "cAppCaptureAndStreamingPipeline.h"

#include "cCaptureAudioAppSrc.h"
#include "cCaptureVideoAppSrc.h"

namespace qarn::oru {

namespace {
// The search also covers nested bins. A found element comes with a new reference that the caller
// must release; a missing pipeline, or one that is not a bin, gives null.
GstElement* findByName(GstElement* pipeline, const char* name) {
  return pipeline && GST_IS_BIN(pipeline) ? gst_bin_get_by_name(GST_BIN(pipeline), name) : nullptr;
}

// appsrc stamps a buffer when it is pushed, with the clock and base time it has at that
// moment. On the way to PLAYING the pipeline hands its clock to every element before it
// gives each its base time, so a buffer pushed in between carries the clock's absolute
// time, far ahead of the stream; videorate and audiorate would then drop every later
// buffer and the pipeline would never reach PLAYING. Such a buffer (stamped later than
// the running time at which it leaves) is stamped again with that running time.
GstPadProbeReturn restampBufferFromTheFuture(GstPad* pad, GstPadProbeInfo* info, gpointer) {
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  // Without a time stamp there is nothing to compare, so the buffer passes as it is.
  if (!GST_BUFFER_PTS_IS_VALID(buffer)) return GST_PAD_PROBE_OK;
  GstElement* appsrc = GST_ELEMENT(GST_OBJECT_PARENT(pad));
  GstClock* clock = gst_element_get_clock(appsrc);
  if (clock == nullptr) return GST_PAD_PROBE_OK;
  const GstClockTime now = gst_clock_get_time(clock);
  gst_object_unref(clock);
  const GstClockTime base = gst_element_get_base_time(appsrc);
  // Both values are unsigned: a base time ahead of the clock would wrap to a huge running time, so
  // it is held at 0.
  const GstClockTime running = now > base ? now - base : 0;
  // With a base time of 100 s and a clock at 100.2 s, the running time is 0.2 s. A buffer stamped
  // 0.1 s passes; one stamped with the absolute 100.1 s is set to 0.2 s.
  if (GST_BUFFER_PTS(buffer) <= running) return GST_PAD_PROBE_OK;
  // Takes over the probe's reference and may return a copy if the buffer is shared. The result
  // must therefore be stored back in the probe info below, or the pad would go on with a pointer
  // it no longer owns.
  buffer = gst_buffer_make_writable(buffer);
  GST_BUFFER_PTS(buffer) = running;
  GST_BUFFER_DTS(buffer) = running;
  GST_PAD_PROBE_INFO_DATA(info) = buffer;
  return GST_PAD_PROBE_OK;
}

// Lets the app source stamp buffers itself and installs the correcting probe on its output. The
// probe needs no user data, so nothing has to be freed when the pad goes away.
void generateTimestamps(GstElement* appsrc) {
  g_object_set(appsrc, "do-timestamp", TRUE, nullptr);
  GstPad* pad = gst_element_get_static_pad(appsrc, "src");
  if (pad == nullptr) return;
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &restampBufferFromTheFuture, nullptr, nullptr);
  gst_object_unref(pad);
}

// Connects only the callbacks that are set. They must already be in the settings object when the
// app source is found, because their values are read here once.
void connectCallbacks(GstElement* appsrc, const cCaptureAppCallback& callbacks) {
  if (callbacks.GetNeedDataCallback())
    g_signal_connect(appsrc, "need-data", G_CALLBACK(callbacks.GetNeedDataCallback()),
                     callbacks.GetNeedDataCustomData());
  if (callbacks.GetEnoughDataCallback())
    g_signal_connect(appsrc, "enough-data", G_CALLBACK(callbacks.GetEnoughDataCallback()),
                     callbacks.GetEnoughDataCustomData());
}
}  // namespace

cAppCaptureAndStreamingPipeline::cAppCaptureAndStreamingPipeline() = default;

// The control loop ends before the references are dropped, so its thread cannot reach an app
// source that has been released.
cAppCaptureAndStreamingPipeline::~cAppCaptureAndStreamingPipeline() {
  endControlLoop();
  releaseAppSources();
}

// Nulling the pointers makes a repeated call harmless and lets the getters report that there is no
// element.
void cAppCaptureAndStreamingPipeline::releaseAppSources() {
  if (mVideoAppSrc) gst_object_unref(mVideoAppSrc);
  if (mAudioAppSrc) gst_object_unref(mAudioAppSrc);
  mVideoAppSrc = nullptr;
  mAudioAppSrc = nullptr;
}

// The lookups need the finished pipeline, so they follow the base build. An absent app source does
// not fail the build; its getter then returns null.
bool cAppCaptureAndStreamingPipeline::build() {
  if (!cCaptureAndStreamingPipeline::build()) return false;
  if (mVideoEnabled && mAppVideo) buildVideoAppSrc();
  if (mAudioEnabled && mAppAudio) buildAudioAppSrc();
  return true;
}

// Drops the reference from an earlier build before looking the element up again, so building
// repeatedly does not leak it.
bool cAppCaptureAndStreamingPipeline::buildVideoAppSrc() {
  if (mVideoAppSrc) gst_object_unref(mVideoAppSrc);
  mVideoAppSrc = findByName(mPipeline.load(), "video-capture-element");
  if (!mVideoAppSrc) return true;
  updateVideoAppSrcCaps();
  // A capture source of another type keeps its element but gets no callbacks and no generated time
  // stamps here.
  auto source = std::dynamic_pointer_cast<cCaptureVideoAppSrc>(mVideoCaptureSrc);
  if (source) {
    connectCallbacks(mVideoAppSrc, *source);
    if (source->getGenerateTimestamp()) {
      generateTimestamps(mVideoAppSrc);
      trace("appsrc video autogenerate timestamp");
    }
  }
  return true;
}

bool cAppCaptureAndStreamingPipeline::buildAudioAppSrc() {
  if (mAudioAppSrc) gst_object_unref(mAudioAppSrc);
  mAudioAppSrc = findByName(mPipeline.load(), "audio-capture-element");
  if (!mAudioAppSrc) return true;
  updateAudioAppSrcCaps();
  auto source = std::dynamic_pointer_cast<cCaptureAudioAppSrc>(mAudioCaptureSrc);
  if (source) {
    connectCallbacks(mAudioAppSrc, *source);
    if (source->getGenerateTimestamp()) {
      generateTimestamps(mAudioAppSrc);
      trace("appsrc audio autogenerate timestamp");
    }
  }
  return true;
}

// Does nothing until the element has been found and unless the source is an app source, so it can
// be called before the build.
void cAppCaptureAndStreamingPipeline::updateVideoAppSrcCaps() {
  auto source = std::dynamic_pointer_cast<cCaptureVideoAppSrc>(mVideoCaptureSrc);
  if (!mVideoAppSrc || !source) return;
  // Kept in a local so that the text behind c_str() outlives the variadic call below. The casts
  // there matter too: the values are read back as gint, with no conversion by the compiler.
  const std::string colorimetry = source->getColorimetry().getAsCap();
  GstCaps* caps = gst_caps_new_simple(
      "video/x-raw", "format", G_TYPE_STRING, source->getVideoFormat().c_str(), "width", G_TYPE_INT,
      static_cast<gint>(source->getVideoWidth()), "height", G_TYPE_INT, static_cast<gint>(source->getVideoHeight()),
      "framerate", GST_TYPE_FRACTION, static_cast<gint>(source->getVideoFramerateNum()),
      static_cast<gint>(source->getFramerateDenom()), "pixel-aspect-ratio", GST_TYPE_FRACTION,
      static_cast<gint>(source->getPixelAspectRatioNum()), static_cast<gint>(source->getPixelAspectRatioDenom()),
      "colorimetry", G_TYPE_STRING, colorimetry.c_str(), nullptr);
  g_object_set(mVideoAppSrc, "caps", caps, nullptr);
  // Setting the property does not take over this reference, so it is released here.
  gst_caps_unref(caps);
}

void cAppCaptureAndStreamingPipeline::updateAudioAppSrcCaps() {
  auto source = std::dynamic_pointer_cast<cCaptureAudioAppSrc>(mAudioCaptureSrc);
  if (!mAudioAppSrc || !source) return;
  GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, source->getFormat().c_str(), "layout",
                                      G_TYPE_STRING, source->getLayout().c_str(), "rate", G_TYPE_INT,
                                      static_cast<gint>(source->getSampleRate()), "channels", G_TYPE_INT,
                                      static_cast<gint>(source->getNbChannels()), nullptr);
  const uint64_t mask = source->generateChannelMask();
  // A mask of 0 leaves the field out of the caps. The cast fixes the argument at the 64 bits the
  // bitmask type reads.
  if (mask != 0) gst_caps_set_simple(caps, "channel-mask", GST_TYPE_BITMASK, static_cast<guint64>(mask), nullptr);
  g_object_set(mAudioAppSrc, "caps", caps, nullptr);
  gst_caps_unref(caps);
}

// The returned pointer is borrowed: no reference is added, and it may become invalid with the next
// build or the destruction of this object.
GstElement* cAppCaptureAndStreamingPipeline::getVideoAppSrc() { return mVideoAppSrc; }
GstElement* cAppCaptureAndStreamingPipeline::getAudioAppSrc() { return mAudioAppSrc; }
// Only read during build(), so a change takes effect at the next one.
void cAppCaptureAndStreamingPipeline::setAppVideoEnabled(bool enabled) { mAppVideo = enabled; }
void cAppCaptureAndStreamingPipeline::setAppAudioEnabled(bool enabled) { mAppAudio = enabled; }

}  // namespace qarn::oru
