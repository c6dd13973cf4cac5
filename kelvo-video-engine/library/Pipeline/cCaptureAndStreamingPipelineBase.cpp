/*
 * Turns separate capture, encoding and streaming settings into one GStreamer description, and
 * decides what happens when a named element of the running pipeline reports an error. The add
 * methods store shared settings objects, and build() reconciles them, joins their text fragments
 * and hands the result to cPipeline, so settings have to be in place before build() is called.
 * While the pipeline runs, error messages are routed by element name to one of two handlers, each
 * of which asks its retry handler for a restart. A message that is not dealt with goes on to
 * cPipeline. The error flags and the termination status are atomics that the getters read back.
 */
#include "cCaptureAndStreamingPipelineBase.h"

#include "cCaptureVideoAppSrc.h"
#include "cEncodingAudioAacCfg.h"
#include "cEncodingVideoH264Cfg.h"
#include "cRetryHandlerNever.h"

#include <cstring>

namespace qarn::oru {

namespace {

// Debug texts first, then the message texts; a later match wins.
struct ErrorText {
  // Looked up with strstr, so the text is case-sensitive and may sit anywhere inside the longer
  // text GStreamer gives.
  const char* text;
  eOruStatus status;
};
constexpr ErrorText kDebugTexts[] = {
    {"No valid RTSP URL was provided", eOruStatusInvalidStreamingUrl},
    {"Failed to connect. (Timeout while waiting for server response)", eOruStatusStreamingConnectionFailed},
    {"Could not receive message. (Received end-of-file)", eOruStatusEndOfStream},
};
constexpr ErrorText kMessageTexts[] = {
    {"Failed to connect: Host is not set", eOruStatusInvalidStreamingUrl},
    {"Failed to connect: Could not connect", eOruStatusStreamingConnectionFailed},
    {"Failed to write to SRT socket: Connection does not exist", eOruStatusStreamingConnectionFailed},
};

// A message without a source object gives "", which matches neither of the routed element names.
// The pointer belongs to the source object, so copy the name if it has to outlive the message.
const char* sourceName(GstMessage* message) {
  return GST_MESSAGE_SRC(message) ? GST_OBJECT_NAME(GST_MESSAGE_SRC(message)) : "";
}

}  // namespace

// Both handlers are set from the start, so the error paths have an object to ask before a derived
// class installs its own.
cCaptureAndStreamingPipelineBase::cCaptureAndStreamingPipelineBase()
    : mVideoCaptureRetryHandler(std::make_shared<cRetryHandlerNever>()),
      mStreamingRetryHandler(std::make_shared<cRetryHandlerNever>()) {}

// The control loop has to end while this level still exists: it calls overrides such as
// innerLoop(), and after this body the members they use are destroyed.
cCaptureAndStreamingPipelineBase::~cCaptureAndStreamingPipelineBase() { endControlLoop(); }

// The enabled flag set here is provisional, because reconcileSettings() works it out again once
// the encoder is known. A null source replaces the stored one but leaves the flags as they were.
bool cCaptureAndStreamingPipelineBase::addVideoCaptureCfg(std::shared_ptr<cCaptureVideoSrc> source) {
  mVideoCaptureSrc = std::move(source);
  if (mVideoCaptureSrc) {
    mVideoEnabled = true;
    // Automatic app capture counts as app capture too, so mAutoAppVideo is the narrower of the two
    // flags.
    mAppVideo = mVideoCaptureSrc->isAutoAppCapture() || mVideoCaptureSrc->isAppCapture();
    mAutoAppVideo = mVideoCaptureSrc->isAutoAppCapture();
  }
  return true;
}

bool cCaptureAndStreamingPipelineBase::addAudioCaptureCfg(std::shared_ptr<cCaptureAudioSrc> source) {
  mAudioCaptureSrc = std::move(source);
  if (mAudioCaptureSrc) {
    mAudioEnabled = true;
    mAppAudio = mAudioCaptureSrc->isAutoAppCapture() || mAudioCaptureSrc->isAppCapture();
    mAutoAppAudio = mAudioCaptureSrc->isAutoAppCapture();
  }
  return true;
}

bool cCaptureAndStreamingPipelineBase::addVideoEncodingCfg(std::shared_ptr<cEncodingVideoCfg> encoding) {
  mVideoEncodingCfg = std::move(encoding);
  return true;
}

bool cCaptureAndStreamingPipelineBase::addAudioEncodingCfg(std::shared_ptr<cEncodingAudioCfg> encoding) {
  mAudioEncodingCfg = std::move(encoding);
  return true;
}

bool cCaptureAndStreamingPipelineBase::addStreamingCfg(std::shared_ptr<cStreamingCfg> streaming) {
  mStreamingCfg = std::move(streaming);
  // This reaches just the video settings stored so far. A capture source or encoder added after
  // this call keeps its own queue setting, so add the streaming settings last.
  if (mStreamingCfg && mStreamingCfg->isSnapshotStreaming()) {
    if (mVideoCaptureSrc) mVideoCaptureSrc->setHaveQueue(false);
    if (mVideoEncodingCfg) mVideoEncodingCfg->setHaveQueue(false);
  }
  return true;
}

bool cCaptureAndStreamingPipelineBase::getVideoEnabled() const { return mVideoEnabled; }
bool cCaptureAndStreamingPipelineBase::getAudioEnabled() const { return mAudioEnabled; }

// Pure virtual in the header and still given a body, so a derived class must override it but can
// call this one by its qualified name for the stored value.
int32_t cCaptureAndStreamingPipelineBase::getStreamingStatus() {
  trace("Should not be reached, try calling from child class");
  return mStreamingStatus.load();
}

// Goes through the virtual getStreamingStatus(), so the number put into words is the derived
// class's answer. A value outside 0 to 3, such as 4, gives "unknown".
std::string cCaptureAndStreamingPipelineBase::getStreamingStatusString() {
  switch (getStreamingStatus()) {
    case 0:
      return "not-started";
    case 1:
      return "good";
    case 2:
      return "bad";
    case 3:
      return "error";
    default:
      return "unknown";
  }
}

// Clears the two error flags only; mTerminationStatus is not touched here.
void cCaptureAndStreamingPipelineBase::resetErrorState() {
  mVideoCaptureError.store(false);
  mStreamingError.store(false);
}

bool cCaptureAndStreamingPipelineBase::start() {
  // The flags are cleared before the start; clearing them afterwards could wipe an error the new
  // run had already raised.
  resetErrorState();
  return cPipeline::start();
}

// Asks the same handler as the capture error path but leaves mVideoCaptureError alone. Without a
// handler the answer is false.
bool cCaptureAndStreamingPipelineBase::retryVideoCapture() {
  return mVideoCaptureRetryHandler ? mVideoCaptureRetryHandler->retry(this) : false;
}

// Changes the shared encoder object in place: 6 channels become 2, while 1 or 2 stay. It has to
// run before build() for the lower count to reach the description.
void cCaptureAndStreamingPipelineBase::checkOpusEncodeRtspMaxChannels() {
  if (!mStreamingCfg || !mAudioEncodingCfg) return;
  if (mAudioEncodingCfg->getAudioCodec() == "opus" && mStreamingCfg->getStreamingProtocol() == "rtsp" &&
      mAudioEncodingCfg->getNbChannels() > 2) {
    trace("RTSP doesn't support opus audio codec with more than " + std::to_string(2) + " channels");
    mAudioEncodingCfg->setNbChannels(2);
  }
}

void cCaptureAndStreamingPipelineBase::passForcedSampleRateFlagToEncoder() {
  if (mAudioCaptureSrc && mAudioEncodingCfg) mAudioEncodingCfg->setForceSampleRate(mAudioCaptureSrc->getForceSampleRate());
}

void cCaptureAndStreamingPipelineBase::passLimitScaleFlagToEncoder() {
  if (mVideoEncodingCfg && mVideoCaptureSrc) mVideoEncodingCfg->setCanLimitScale(mVideoCaptureSrc->getCanLimitScale());
}

// The order matters: the audio encoder may be swapped first, then flags are copied into the
// encoders that will be used, and the enabled flags come last.
void cCaptureAndStreamingPipelineBase::reconcileSettings() {
  if (mStreamingCfg && mAudioEncodingCfg && mAudioEncodingCfg->getAudioCodec() == "opus" &&
      mStreamingCfg->getStreamingProtocol() == "rtmp") {
    trace("RTMP doesn't support opus audio codec, AAC audio codec will be used");
    // The replacement starts with its own defaults, so nothing set on the Opus object is carried
    // over. The caller's pointer still refers to the old object, while getAudioEncodingCfg()
    // returns the new one.
    mAudioEncodingCfg = std::make_shared<cEncodingAudioAacCfg>();
  }
  if (mVideoEncodingCfg && mVideoCaptureSrc && mVideoEnabled && mAppVideo &&
      mVideoEncodingCfg->getVideoCodec() == "h264") {
    auto h264 = std::dynamic_pointer_cast<cEncodingVideoH264Cfg>(mVideoEncodingCfg);
    auto appSrc = std::dynamic_pointer_cast<cCaptureVideoAppSrc>(mVideoCaptureSrc);
    // Both casts must succeed. An app source of another class gives a null pointer here, and the
    // resolution is left as it is.
    if (h264 && appSrc) h264->scaleCaptureSrcResolution(appSrc);
  }
  // Runs after the possible swap to AAC, so the new encoder object gets the flag as well.
  passForcedSampleRateFlagToEncoder();
  passLimitScaleFlagToEncoder();
  // A branch needs both a source and an encoder. A capture source without an encoder had its flag
  // set when it was added and loses it here.
  mVideoEnabled = mVideoCaptureSrc && mVideoEncodingCfg;
  mAudioEnabled = mAudioCaptureSrc && mAudioEncodingCfg;
}

// With both branches the text reads "source ! encoder ! output source ! encoder ! output". The
// plain space between the branches, with no "!", makes the parser begin a new chain. Without any
// branch the result is empty. mStreamingCfg is used unchecked, because build() has already refused
// a branch without it.
std::string cCaptureAndStreamingPipelineBase::joinDescription() const {
  std::string description;
  if (mVideoEnabled) {
    description = mVideoCaptureSrc->build() + " ! " + mVideoEncodingCfg->build() + " ! " + mStreamingCfg->buildVideo();
  }
  if (mAudioEnabled) {
    // Audio on its own takes the output fragment from buildVideo(), as the first branch does;
    // buildAudio() is for the second branch next to video.
    description += " " + mAudioCaptureSrc->build() + " ! " + mAudioEncodingCfg->build() + " ! " +
                   (mVideoEnabled ? mStreamingCfg->buildAudio() : mStreamingCfg->buildVideo());
  }
  return description;
}

bool cCaptureAndStreamingPipelineBase::build() {
  // An active pipeline refuses the rebuild and is left alone. An idle one is let go before the new
  // description has been tried.
  if (mPipeline.load() != nullptr) {
    if (mActive.load()) {
      trace("Imposible to build a new pipeline. A active pipeline is already running");
      return false;
    }
    adoptElement(nullptr);
    trace("A pipeline already exist. This pipeline will be replaced by the new one");
  }
  reconcileSettings();
  // With no branch enabled, missing streaming settings pass this check, and the empty description
  // goes on to adoptDescription().
  if ((mVideoEnabled || mAudioEnabled) && !mStreamingCfg) {
    // A branch without an output cannot be written: nothing to give the parser.
    trace("Error during the pipeline description parsing:no streaming configuration");
    mTerminationStatus.store(eOruStatusParseFailed);
    return false;
  }
  // Stored before it is parsed, so getPipelineDescription() can also show a text that failed.
  mPipelineDescription = joinDescription();
  trace("gstreamer pipeline: " + mPipelineDescription);
  if (!adoptDescription(mPipelineDescription)) return false;
  trace("Pipeline created");
  return true;
}

bool cCaptureAndStreamingPipelineBase::innerLoop() {
  trace("] keepalive, pipeline status [" + getPipelineStatusString() + "]");
  return true;
}

// This method owns one reference to the message. When a handler returns true the reference is
// dropped here; otherwise it passes to cPipeline with the message, so it must not be dropped on
// that path too.
void cCaptureAndStreamingPipelineBase::handle_gst_pipeline_message(GstMessage* message) {
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
    const std::string name = sourceName(message);
    if (name == "video-capture-element" && handle_gst_pipeline_message_error_video_capture(message)) {
      gst_message_unref(message);
      return;
    }
    if (name == "streaming-out-element" && handle_gst_pipeline_message_error_streaming(message)) {
      gst_message_unref(message);
      return;
    }
  }
  cPipeline::handle_gst_pipeline_message(message);
}

// Returns true only if the retry handler reports success, which ends the handling of the message.
// On false the flag is set and the caller passes the same message on to cPipeline.
bool cCaptureAndStreamingPipelineBase::handle_gst_pipeline_message_error_video_capture(GstMessage* message) {
  trace("Pipeline: Got an error from source element.");
  GError* error = nullptr;
  gchar* debug = nullptr;
  // The parse call hands out newly allocated copies, so both are freed once they have been traced.
  gst_message_parse_error(message, &error, &debug);
  trace(std::string("Fatal error received from element: ") + sourceName(message) + " " +
        (error && error->message ? error->message : ""));
  trace(std::string("Debugging information: ") + (debug ? debug : "none"));
  if (error) g_error_free(error);
  g_free(debug);
  if (mVideoCaptureRetryHandler && mVideoCaptureRetryHandler->retry(this)) {
    mVideoCaptureError.store(false);
    return true;
  }
  trace("Pipeline: Got an error from source element.");
  mVideoCaptureError.store(true);
  return false;
}

// Works like the capture handler, but first turns known error texts into a termination status. A
// text found in neither table leaves the earlier status in place.
bool cCaptureAndStreamingPipelineBase::handle_gst_pipeline_message_error_streaming(GstMessage* message) {
  trace("Pipeline: Got an error from streaming element.");
  GError* error = nullptr;
  gchar* debug = nullptr;
  gst_message_parse_error(message, &error, &debug);
  if (debug) {
    trace(std::string("Error text = ") + debug);
    // There is no break, so later matches overwrite earlier ones. If the debug text holds "Could
    // not receive message. (Received end-of-file)" and the message holds "Failed to connect: Could
    // not connect", the status is first end of stream and ends as connection failed.
    for (const auto& t : kDebugTexts)
      if (std::strstr(debug, t.text)) mTerminationStatus.store(t.status);
  }
  if (error && error->message) {
    for (const auto& t : kMessageTexts)
      if (std::strstr(error->message, t.text)) mTerminationStatus.store(t.status);
  }
  trace(std::string("Fatal error received from element: ") + sourceName(message) + " " +
        (error && error->message ? error->message : ""));
  trace(std::string("Debugging information: ") + (debug ? debug : "none"));
  if (error) g_error_free(error);
  g_free(debug);
  const bool restarted = mStreamingRetryHandler && mStreamingRetryHandler->retry(this);
  if (!restarted) trace("Pipeline: Got an error from streaming element.");
  // The flag is the opposite of the return value: a successful restart clears it, even if an
  // earlier error had set it.
  mStreamingError.store(!restarted);
  return restarted;
}

std::string cCaptureAndStreamingPipelineBase::getPipelineDescription() const { return mPipelineDescription; }
int32_t cCaptureAndStreamingPipelineBase::getTerminationStatus() const { return mTerminationStatus.load(); }

// These getters share the stored objects and do not copy them, so a change made through them after
// build() leaves the stored description as it is until the next build().
std::shared_ptr<cCaptureVideoSrc> cCaptureAndStreamingPipelineBase::getVideoCaptureCfg() const { return mVideoCaptureSrc; }
std::shared_ptr<cEncodingVideoCfg> cCaptureAndStreamingPipelineBase::getVideoEncodingCfg() const {
  return mVideoEncodingCfg;
}
std::shared_ptr<cCaptureAudioSrc> cCaptureAndStreamingPipelineBase::getAudioCaptureCfg() const { return mAudioCaptureSrc; }
std::shared_ptr<cEncodingAudioCfg> cCaptureAndStreamingPipelineBase::getAudioEncodingCfg() const {
  return mAudioEncodingCfg;
}
std::shared_ptr<cStreamingCfg> cCaptureAndStreamingPipelineBase::getStreamingCfg() const { return mStreamingCfg; }
bool cCaptureAndStreamingPipelineBase::getVideoCaptureError() const { return mVideoCaptureError.load(); }
bool cCaptureAndStreamingPipelineBase::getStreamingError() const { return mStreamingError.load(); }

}  // namespace qarn::oru
