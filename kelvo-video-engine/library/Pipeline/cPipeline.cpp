#include "cPipeline.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <sstream>
#include <utility>

#include "OruTrace.h"
#include "cPipelineReaper.h"

namespace qarn::oru {

namespace {
// EOS | ERROR | STATE_CHANGED | PROGRESS.
constexpr GstMessageType kBusFilter = static_cast<GstMessageType>(
    GST_MESSAGE_EOS | GST_MESSAGE_ERROR | GST_MESSAGE_STATE_CHANGED | GST_MESSAGE_PROGRESS);
constexpr gint64 kTickMicroseconds = 1000000;
// The longest bus wait: how soon the loop sees a stop that no message announced.
constexpr gint64 kStopCheckMicroseconds = 100000;

std::atomic<int> gLiveControlLoops{0};
std::atomic<int64_t> gStopDeadlineMilliseconds{5000};

struct ObjectUnref {
  void operator()(gpointer object) const { gst_object_unref(object); }
};
using BusRef = std::unique_ptr<GstBus, ObjectUnref>;

// The one text of the engine that goes to standard output.
void writeErrorOccurred() {
  std::fputs("An error occurred!", stdout);
  std::fflush(stdout);
}

bool isScreenIndexError(const char* text) {
  return text != nullptr &&
         (std::strstr(text, "Invalid screen capture device index") != nullptr ||
          std::strstr(text, "Failed to prepare capture object with given configuration, monitor-index:") !=
              nullptr);
}

const char* progressTypeName(GstProgressType type) {
  switch (type) {
    case GST_PROGRESS_TYPE_START: return "start";
    case GST_PROGRESS_TYPE_CONTINUE: return "continue";
    case GST_PROGRESS_TYPE_COMPLETE: return "complete";
    case GST_PROGRESS_TYPE_CANCELED: return "canceled";
    case GST_PROGRESS_TYPE_ERROR: return "error";
  }
  return "unknown";
}

std::string addressText(const void* object) {
  std::ostringstream text;
  text << object;
  return text.str();
}
}  // namespace

cPipeline::cPipeline() = default;

cPipeline::~cPipeline() {
  ORU_TRACE("[" + addressText(this) + "][" + getPipelineName() + "] cPipeline::~cPipeline()");
  endControlLoop();
  releaseElement();
  releaseRetiredElement();
}

void cPipeline::trace(const std::string& text) {
  ORU_TRACE("[" + addressText(this) + "][" + getPipelineName() + "] " + text);
}

void cPipeline::traceAddressOnly(const std::string& text) {
  ORU_TRACE("[" + addressText(this) + "] " + text);
}

void cPipeline::setPipelineName(std::string name) { mPipelineName = std::move(name); }

// A name that was set wins. Without one the answer is "null" while there is no element, and
// otherwise the name remembered from the first adopted element.
std::string cPipeline::getPipelineName() {
  if (!mPipelineName.empty()) return mPipelineName;
  if (mPipeline.load() == nullptr) return "null";
  return mElementName;
}

int32_t cPipeline::getPipelineStatus() { return mPipelineStatus.load(); }

std::string cPipeline::getPipelineStatusString() {
  switch (mPipelineStatus.load()) {
    case 0: return "Not started";
    case 1: return "Running";
    case 2: return "Error";
    default: return "Unknown";
  }
}

bool cPipeline::isActive() { return mActive.load(); }

bool cPipeline::mustRestart() { return mMustRestart.load(); }

bool cPipeline::isControlLoopRunning() const { return mLoopRunning.load(); }

int cPipeline::liveControlLoopCount() { return gLiveControlLoops.load(); }

void cPipeline::setStopDeadline(std::chrono::milliseconds deadline) {
  gStopDeadlineMilliseconds.store(deadline.count());
}

std::chrono::milliseconds cPipeline::stopDeadline() {
  return std::chrono::milliseconds(gStopDeadlineMilliseconds.load());
}

bool cPipeline::start() {
  trace("Pipeline thread started");
  releaseRetiredElement();
  if (mControlThread != nullptr) {
    // One control thread per bus: a live loop keeps running; a loop that ended or is
    // ending (active cleared) is joined before the next one starts.
    if (mLoopRunning.load() && mActive.load()) return true;
    // A restart under way on that thread gives up its change to PLAYING, as at a stop.
    mStopping.store(true);
    if (mControlThread->joinable()) mControlThread->join();
    delete mControlThread;
    mControlThread = nullptr;
  }
  // The element went away in the background at a stop: this start has a new one.
  if (mBuildAtStart.exchange(false) && mPipeline.load() == nullptr) build();
  mStopping.store(false);
  mActive.store(true);
  mLoopRunning.store(true);
  gLiveControlLoops.fetch_add(1);
  mControlThread = new std::thread(&cPipeline::controlThreadTrampoline, this);
  return true;
}

// An exception leaving a std::thread would end the process, so it is turned into status 2 here.
void cPipeline::controlThreadTrampoline() {
  try {
    controlPipelineThread();
  } catch (const std::exception& error) {
    trace(std::string("Exception in control thread: ") + error.what());
    mPipelineStatus.store(2);
    mActive.store(false);
  } catch (...) {
    trace("Exception in control thread: unknown exception");
    mPipelineStatus.store(2);
    mActive.store(false);
  }
  // The counter goes down before the flag, so whoever sees isControlLoopRunning() false no longer
  // finds this loop in the count.
  gLiveControlLoops.fetch_sub(1);
  mLoopRunning.store(false);
}

bool cPipeline::stop() {
  trace("Wait pipeline thread to stop");
  mStopping.store(true);
  GstElement* element = mPipeline.load();
  if (mControlThread != nullptr && mControlThread->joinable() && element != nullptr) {
    // The flag is cleared before the fall to NULL: the first state change (PLAYING to
    // PAUSED) then wakes the loop, which leaves at once. The later changes may never
    // reach it, as the fall to NULL flushes the bus.
    mActive.store(false);
    GstElement* released = bringToNull();
    joinControlThread();
    if (released != nullptr) {
      // Stopped, without an element: the next start builds one.
      gst_object_unref(released);
      mPlaying.store(0);
      mPipelineStatus.store(0);
    }
    trace("Pipeline thread stopped");
  } else {
    traceAddressOnly("No available pipeline to stop");
  }
  releaseRetiredElement();
  return true;
}

void cPipeline::endControlLoop() {
  mStopping.store(true);
  mActive.store(false);
  GstElement* released = bringToNull();
  if (mControlThread != nullptr) joinControlThread();
  if (released != nullptr) gst_object_unref(released);
}

void cPipeline::joinControlThread() {
  if (mControlThread->joinable()) mControlThread->join();
  delete mControlThread;
  mControlThread = nullptr;
  // A control thread that had not yet set PLAYING when the owner set NULL did so after:
  // NULL once more (nothing happens when it is NULL already).
  if (GstElement* released = bringToNull()) gst_object_unref(released);
  // The fall to NULL flushed its state messages from the bus: no "Running" stays behind.
  int32_t running = 1;
  if (mPipelineStatus.compare_exchange_strong(running, 0)) mPlaying.store(0);
}

bool cPipeline::restart() {
  trace("Restarting pipeline (stop) ...");
  const bool stopped = stop();
  mActive.store(false);
  endControlLoop();
  releaseElement();
  releaseRetiredElement();
  mBuildAtStart.store(false);
  mPipelineStatus.store(0);
  mPlaying.store(0);
  mTerminated.store(0);
  trace("Restarting pipeline (start) ...");
  // No start builds by itself: the restart builds the pipeline again before starting it.
  const bool started = build() && start();
  trace("Restarted pipeline");
  return stopped && started;
}

bool cPipeline::startWithinThread() {
  GstElement* element = mPipeline.load();
  if (element == nullptr) return false;
  const std::optional<GstStateChangeReturn> started = setPlayingUnlessStopping(element);
  if (!started) return false;
  if (*started != GST_STATE_CHANGE_FAILURE) {
    mActive.store(true);
    return true;
  }
  writeErrorOccurred();
  retireElement();
  return false;
}

bool cPipeline::stopWithinThread() {
  if (GstElement* element = mPipeline.load()) {
    if (GstElement* taken = setNullOrTakeOut(element)) retire(taken, true);
  }
  mActive.store(false);
  return false;
}

// Runs on the control thread with the same element, without a new build. The loop tests mActive
// after handling a message, so a successful restart keeps it going and a failed one lets it end.
bool cPipeline::restartWithinThread() {
  stopWithinThread();
  startWithinThread();
  mMustRestart.store(false);
  return mActive.load();
}

// Hook for the tick of the control loop, called on the control thread; the loop ignores its
// result.
bool cPipeline::innerLoop() { return true; }

void cPipeline::retireElement() {
  GstElement* element = mPipeline.load();
  if (element == nullptr) return;
  if (GstElement* taken = setNullOrTakeOut(element)) {
    retire(taken, true);
    return;
  }
  // In NULL in time; the owner may have taken it out of the field meanwhile.
  GstElement* expected = element;
  if (mPipeline.compare_exchange_strong(expected, nullptr)) retire(element, false);
}

void cPipeline::retire(GstElement* element, bool inBackground) {
  mRetiredInBackground.store(inBackground);
  // The owner empties the slot before every start, so it is empty here; should it not
  // be, the older element is no longer reachable through the field either.
  if (GstElement* older = mRetiredElement.exchange(element)) gst_object_unref(older);
}

void cPipeline::releaseRetiredElement() {
  if (GstElement* element = mRetiredElement.exchange(nullptr)) {
    // One on its way to NULL in the background is left to the reaper, which holds its own
    // reference.
    if (!mRetiredInBackground.exchange(false)) gst_element_set_state(element, GST_STATE_NULL);
    gst_object_unref(element);
  }
}

GstElement* cPipeline::setNullOrTakeOut(GstElement* element) {
  const std::chrono::milliseconds deadline = stopDeadline();
  if (cPipelineReaper::setNull(element, deadline)) return nullptr;
  trace("Pipeline did not stop within " + std::to_string(deadline.count()) + " ms; released in the background");
  mBuildAtStart.store(true);
  GstElement* expected = element;
  return mPipeline.compare_exchange_strong(expected, nullptr) ? element : nullptr;
}

std::optional<GstStateChangeReturn> cPipeline::setPlayingUnlessStopping(GstElement* element) {
  // Once the owner stops, the change has the stop deadline more to return: most changes
  // under way then end within it, and the element stays this pipeline's.
  std::optional<std::chrono::steady_clock::time_point> stopSeen;
  const std::optional<GstStateChangeReturn> answer =
      cPipelineReaper::setState(element, GST_STATE_PLAYING, [&] {
        if (!mStopping.load()) return false;
        const auto now = std::chrono::steady_clock::now();
        if (!stopSeen) stopSeen = now;
        return now - *stopSeen >= stopDeadline();
      });
  if (!answer) {
    // Given up: the element goes to NULL in the background and the next start builds anew.
    trace("Pipeline did not start within " + std::to_string(stopDeadline().count()) +
          " ms of the stop; released in the background");
    mBuildAtStart.store(true);
    GstElement* expected = element;
    if (mPipeline.compare_exchange_strong(expected, nullptr)) retire(element, true);
  }
  return answer;
}

GstElement* cPipeline::bringToNull() {
  GstElement* element = mPipeline.load();
  return element != nullptr ? setNullOrTakeOut(element) : nullptr;
}

void cPipeline::releaseElement() {
  GstElement* element = bringToNull();
  if (element == nullptr) element = mPipeline.exchange(nullptr);
  if (element != nullptr) gst_object_unref(element);
}

void cPipeline::adoptElement(GstElement* element) {
  if (element != nullptr) gst_object_ref_sink(element);
  // The old element may only go once no control thread uses it.
  if (mControlThread != nullptr) endControlLoop();
  releaseRetiredElement();
  releaseElement();
  mPipeline.store(element);
  if (element != nullptr && mElementName.empty()) {
    gchar* name = gst_object_get_name(GST_OBJECT(element));
    if (name != nullptr) mElementName = name;
    g_free(name);
  }
}

bool cPipeline::adoptDescription(const std::string& description) {
  GError* error = nullptr;
  GstElement* element = gst_parse_launch(description.c_str(), &error);
  // gst_parse_launch() can return an element together with an error. It is adopted in either case,
  // so that it has an owner and is released later, but an error still makes the result false.
  adoptElement(element);
  if (error != nullptr) {
    trace(std::string("Error during the pipeline description parsing:") + error->message);
    mTerminationStatus.store(eOruStatusParseFailed);
    g_error_free(error);
    return false;
  }
  return element != nullptr;
}

void cPipeline::controlPipelineThread() {
  GstElement* element = mPipeline.load();
  if (element == nullptr) {
    traceAddressOnly("GStreamer Pipeline is not build");
    return;
  }
  BusRef bus(gst_element_get_bus(element));

  const std::optional<GstStateChangeReturn> started = setPlayingUnlessStopping(element);
  if (!started) {
    trace("Pipeline loop ended");
    return;
  }
  if (*started == GST_STATE_CHANGE_FAILURE) {
    mPipelineStatus.store(2);
    writeErrorOccurred();
    mTerminationStatus.store(eOruStatusStartFailed);
    // An error the failing element posted is already on the bus: no waiting.
    if (GstMessage* message = gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR)) {
      GError* error = nullptr;
      gchar* debug = nullptr;
      gst_message_parse_error(message, &error, &debug);
      writeErrorOccurred();
      if (error != nullptr && isScreenIndexError(error->message)) {
        mTerminationStatus.store(eOruStatusInvalidScreenIndex);
      }
      if (error != nullptr) g_error_free(error);
      g_free(debug);
      gst_message_unref(message);
    }
    retireElement();
    mActive.store(false);
    return;
  }

  gint64 next = g_get_monotonic_time() + kTickMicroseconds;
  while (!mStopping.load()) {
    // Signed and clamped before it becomes a GstClockTime: an overdue tick waits 0. The wait
    // is cut into slices, as the fall to NULL of a stop may flush the messages that would
    // have woken it.
    gint64 waitMicroseconds = next - g_get_monotonic_time();
    if (waitMicroseconds < 0) waitMicroseconds = 0;
    if (waitMicroseconds > kStopCheckMicroseconds) waitMicroseconds = kStopCheckMicroseconds;
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus.get(), static_cast<GstClockTime>(waitMicroseconds) * 1000, kBusFilter);
    if (message != nullptr) handle_gst_pipeline_message(message);
    // The owner's stop is seen at the top even when a restart on this thread set the active
    // flag again after the stop cleared it.
    if (!mActive.load()) break;
    if (g_get_monotonic_time() > next) {
      innerLoop();
      // From the previous tick, not from now: a late loop catches up.
      next += kTickMicroseconds;
    }
  }
  bus.reset();
  trace("Pipeline loop ended");
}

// Takes ownership of the message: each case ends at the unref below, so the caller must not touch
// it afterwards.
void cPipeline::handle_gst_pipeline_message(GstMessage* message) {
  switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_EOS:
      trace("End-Of-Stream reached");
      // The status stays at 1 after the end of the stream, until joinControlThread() sets it to 0.
      mActive.store(false);
      break;
    case GST_MESSAGE_ERROR: {
      GError* error = nullptr;
      gchar* debug = nullptr;
      gst_message_parse_error(message, &error, &debug);
      const char* source = GST_MESSAGE_SRC(message) ? GST_OBJECT_NAME(GST_MESSAGE_SRC(message)) : nullptr;
      trace(std::string("Fatal error received from element ") + (source ? source : "") + ": " +
            (error && error->message ? error->message : ""));
      trace(std::string("Debugging information: ") + (debug ? debug : "none"));
      if (error != nullptr) g_error_free(error);
      g_free(debug);
      // Cleared before the status becomes 2, so a thread that sees the error finds the pipeline
      // inactive as well.
      mActive.store(false);
      mPipelineStatus.store(2);
      break;
    }
    case GST_MESSAGE_STATE_CHANGED: {
      GstElement* element = mPipeline.load();
      // The elements inside the pipeline post state changes on the same bus; without this test one
      // of them reaching PLAYING would count as the whole pipeline running.
      if (element == nullptr || GST_MESSAGE_SRC(message) != GST_OBJECT(element)) break;
      GstState oldState = GST_STATE_VOID_PENDING;
      GstState newState = GST_STATE_VOID_PENDING;
      gst_message_parse_state_changed(message, &oldState, &newState, nullptr);
      trace(std::string("Pipeline state changed from ") + gst_element_state_get_name(oldState) + " to " +
            gst_element_state_get_name(newState));
      mPlaying.store(newState == GST_STATE_PLAYING ? 1 : 0);
      if (newState == GST_STATE_PLAYING) {
        mPipelineStatus.store(1);
      } else {
        mPipelineStatus.store(0);
        // Going up, READY to PAUSED leaves the loop alone. Going down, PLAYING to PAUSED just
        // resets the status, and PAUSED to READY ends the loop.
        if ((newState == GST_STATE_NULL || newState == GST_STATE_READY) && oldState == GST_STATE_PAUSED) {
          trace("Pipeline terminated");
          mActive.store(false);
          mTerminated.store(1);
        }
      }
      break;
    }
    case GST_MESSAGE_PROGRESS: {
      GstProgressType type = GST_PROGRESS_TYPE_START;
      gchar* code = nullptr;
      gchar* text = nullptr;
      gst_message_parse_progress(message, &type, &code, &text);
      trace(std::string("Progress: type [") + progressTypeName(type) + "], code [" + (code ? code : "") +
            "], text [" + (text ? text : "") + "]");
      g_free(code);
      g_free(text);
      break;
    }
    default:
      trace("Unexpected message received from the GStreamer pipeline bus");
      break;
  }
  gst_message_unref(message);
}

}  // namespace qarn::oru
