#pragma once

#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "OruCommon.h"

namespace qarn::oru {

// The base of every pipeline of the engine: one GStreamer pipeline element, run on a
// control thread of its own that watches the bus, keeps the pipeline status
// (0 not started, 1 running, 2 error) and the termination status.
//
// Threads: start, stop, restart, build and the destructor run on the owner's thread;
// the control thread alone reads the bus and runs the message handler, innerLoop and the
// *WithinThread operations. The flags both sides touch are atomic; there is no lock.
// Guarantees:
//  - at most one control thread per pipeline (start on a live loop starts nothing);
//  - the control thread never releases the element: an element it gives up is moved to a
//    retired slot that the owner's next start, stop, build, restart or the destructor
//    releases, so a pointer read by another thread stays valid until then;
//  - an exception leaving the control thread's work ends the loop with status 2;
//  - after stop the element is in NULL and a status of "Running" reads "Not started";
//  - every change to NULL is bounded by the stop deadline: an element that does not get
//    there in time is released in the background (cPipelineReaper), the pipeline has no
//    element any more, and the next start builds a new one;
//  - the control thread's changes to PLAYING are waited for at most the stop deadline once
//    the owner stops; one still blocked (an element stuck in its start) is released in the
//    background like a late change to NULL, so stop and the destructor never wait for it.
// A derived class calls endControlLoop() first in its destructor, so that no loop runs
// while its own members are destroyed.
class cPipeline {
 public:
  cPipeline();
  virtual ~cPipeline();
  cPipeline(const cPipeline&) = delete;
  cPipeline& operator=(const cPipeline&) = delete;

  virtual bool build() = 0;
  virtual bool start();
  virtual bool stop();
  virtual bool restart();
  virtual bool startWithinThread();
  virtual bool stopWithinThread();
  virtual bool restartWithinThread();
  virtual bool isActive();
  virtual bool mustRestart();
  virtual std::string getPipelineName();

 protected:
  // The body of the control thread, run once per start.
  virtual void controlPipelineThread();
  // Handles one bus message and releases it (exactly once, on every path).
  virtual void handle_gst_pipeline_message(GstMessage* message);
  // The once-a-second work of the control thread.
  virtual bool innerLoop();

 public:
  void setPipelineName(std::string name);
  int32_t getPipelineStatus();
  std::string getPipelineStatusString();

  // Whether a control thread is still inside its loop (or about to enter it).
  bool isControlLoopRunning() const;

  // Number of control threads of all pipelines that have not yet finished.
  static int liveControlLoopCount();

  // How long a change of an element to NULL may take before the element is released in
  // the background (a setting of the runtime, for every pipeline; 5000 ms by default).
  static void setStopDeadline(std::chrono::milliseconds deadline);
  static std::chrono::milliseconds stopDeadline();

 protected:
  // Makes `element` (a new or floating reference, or null) the pipeline element, on the
  // owner's thread; a running control loop is ended first, the previous element is set to
  // NULL and released. The element's name is kept the first time an element is adopted.
  void adoptElement(GstElement* element);

  // Launches a textual description and adopts what the parser returns (a partial
  // pipeline on a recoverable error, null on a fatal one). On a parser error traces
  // "Error during the pipeline description parsing:" with its message, sets the
  // termination status to 2 and answers false.
  bool adoptDescription(const std::string& description);

  // Ends the control loop and joins its thread (clear active, NULL, join, NULL again);
  // harmless when there is none. Every derived destructor calls it first.
  void endControlLoop();

  // Releases an element the control thread gave up (owner's thread only).
  void releaseRetiredElement();

  // "[address][pipeline name] " + text, and "[address] " + text, to the trace sink.
  void trace(const std::string& text);
  void traceAddressOnly(const std::string& text);

  std::atomic<GstElement*> mPipeline{nullptr};
  std::atomic<int32_t> mPlaying{0};
  std::atomic<int32_t> mTerminated{0};
  std::atomic<bool> mActive{false};
  std::string mElementName;
  std::string mPipelineName;
  std::atomic<int32_t> mPipelineStatus{0};
  std::thread* mControlThread = nullptr;
  std::atomic<eOruStatus> mTerminationStatus{eOruStatusNoError};
  std::atomic<bool> mMustRestart{false};

  // Set by an app sink's streaming thread when a sample arrived for the call waiting on it
  // (the handler's custom data points here, so it outlives every emission).
  std::atomic<bool> mSampleReceived{false};

 private:
  // Runs controlPipelineThread() through the virtual table, catches whatever escapes it,
  // and clears the loop-running flag as its very last act.
  void controlThreadTrampoline();
  // Joins and deletes the control thread, then makes sure the element is in NULL and no
  // "Running" status is left behind.
  void joinControlThread();
  // Control thread: sets the element to NULL and moves it from the field to the retired slot.
  void retireElement();
  // Sets `element` (the field's) to NULL within the stop deadline. On time-out it traces so,
  // marks the pipeline to be built again at the next start and takes the element out of the
  // field (the reaper finishes the change): the answer is then the field's reference, now
  // the caller's; null when the change returned in time or the other thread took it out.
  GstElement* setNullOrTakeOut(GstElement* element);
  // Control thread: sets `element` to PLAYING and waits until that returns, or, once the owner
  // stops, the stop deadline more. Nothing when it gave up: the element is then taken out of
  // the field (the reaper takes it to NULL and releases it) and the next start builds anew.
  std::optional<GstStateChangeReturn> setPlayingUnlessStopping(GstElement* element);
  // Owner's thread: setNullOrTakeOut for the pipeline element. The caller drops a reference
  // it answers once no control thread runs.
  GstElement* bringToNull();
  // Owner's thread, no control thread running: the pipeline element to NULL and released.
  void releaseElement();
  // Control thread: puts an element taken out of the field into the retired slot.
  void retire(GstElement* element, bool inBackground);

  std::atomic<bool> mLoopRunning{false};
  // Set by the owner's stop and destructor, cleared by start: the control thread ends its
  // loop and gives up a change to PLAYING under way.
  std::atomic<bool> mStopping{false};
  std::atomic<GstElement*> mRetiredElement{nullptr};
  // The retired element is still on its way to NULL in the background.
  std::atomic<bool> mRetiredInBackground{false};
  // The element was released in the background: the next start builds a new one.
  std::atomic<bool> mBuildAtStart{false};
};

}  // namespace qarn::oru
