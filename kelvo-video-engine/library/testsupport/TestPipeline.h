/*
 * Runs a real cPipeline on a description chosen by the test. The overrides count the call and then
 * hand over to cPipeline, so the base class still does the work. The setters store straight into
 * the base's atomics, which lets a test put the pipeline in a given state without going through
 * the transitions that lead there.
 */
#pragma once
// Test helper: a pipeline whose build() launches a given description, with counters for
// what its control thread did.
#include <gst/gst.h>

#include <atomic>
#include <functional>
#include <string>

#include "cPipeline.h"

namespace qarn::oru::testsupport {

class TestPipeline : public cPipeline {
 public:
  explicit TestPipeline(std::string description = std::string()) : mDescription(std::move(description)) {}
  // Ends the loop while this object is still whole: once the base destructor runs, the overrides,
  // the counters and onInnerLoop are gone, and a running control thread would still use them.
  ~TestPipeline() override { endControlLoop(); }

  bool build() override {
    // Counted before the launch, so a description that fails to parse counts too.
    ++builds;
    return adoptDescription(mDescription);
  }
  // Takes effect at the next build(); the string has no lock, so change it only while no build can
  // run.
  void setDescription(std::string description) { mDescription = std::move(description); }

  // Runs on the control thread inside innerLoop; set before start.
  std::function<void()> onInnerLoop;

  std::atomic<int> builds{0};
  std::atomic<int> threadEntries{0};
  std::atomic<int> innerLoops{0};
  std::atomic<int> stopWithinCalls{0};
  std::atomic<int> restartWithinCalls{0};

  bool stopWithinThread() override {
    ++stopWithinCalls;
    return cPipeline::stopWithinThread();
  }
  bool restartWithinThread() override {
    ++restartWithinCalls;
    return cPipeline::restartWithinThread();
  }

  using cPipeline::adoptDescription;
  using cPipeline::adoptElement;
  using cPipeline::endControlLoop;
  using cPipeline::handle_gst_pipeline_message;

  GstElement* element() const { return mPipeline.load(); }
  int terminationStatus() const { return static_cast<int>(mTerminationStatus.load()); }
  int playingFlag() const { return mPlaying.load(); }
  int terminatedFlag() const { return mTerminated.load(); }
  void setActiveFlag(bool active) { mActive.store(active); }
  void setStatus(int32_t status) { mPipelineStatus.store(status); }
  void setMustRestartFlag(bool value) { mMustRestart.store(value); }

 protected:
  void controlPipelineThread() override {
    ++threadEntries;
    cPipeline::controlPipelineThread();
  }
  bool innerLoop() override {
    ++innerLoops;
    if (onInnerLoop) onInnerLoop();
    return cPipeline::innerLoop();
  }

 private:
  std::string mDescription;
};

}  // namespace qarn::oru::testsupport
