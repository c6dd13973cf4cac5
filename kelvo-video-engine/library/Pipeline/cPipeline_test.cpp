/*
 * Runs pipelines through build, start, stop, restart and destruction, and checks the status,
 * flags, traces and threads they leave behind. A test drives the pipeline from its own thread
 * while the control thread works beside it, so results that arrive asynchronously are polled with
 * waitFor instead of read once. Weak references tell when an element is finalised and on which
 * thread, which shows who held the last reference. Registered test elements fail or block on
 * demand. Their gates and the stop deadline are shared by the process, so the fixture for bounded
 * stops resets them after each test.
 */
#include "cPipeline.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/SinkCapture.h"
#include "testsupport/TestPipeline.h"
#include "WaitFor.h"
#include "testsupport/orutest_blocknull.h"
#include "testsupport/orutest_failsrc.h"
#include "cPipelineReaper.h"

using namespace qarn::oru;
using namespace std::chrono_literals;
using qarn::oru::testsupport::SinkCapture;
using qarn::oru::testsupport::TestPipeline;
using orutest::waitFor;

namespace {

constexpr const char kLive[] = "videotestsrc is-live=true ! fakesink";

// Set by a weak reference when its object is finalised.
struct WeakWatch {
  std::atomic<bool> fired{false};
  std::thread::id thread;
  // A weak reference does not keep the element alive. It stores the raw address of this object, so
  // the watch must stay in place until the element has been finalised.
  void watch(GstElement* element) { g_object_weak_ref(G_OBJECT(element), &WeakWatch::notify, this); }
  static void notify(gpointer data, GObject*) {
    auto* self = static_cast<WeakWatch*>(data);
    // The id is a plain field, so it is written before the atomic flag: a reader that has seen
    // fired as true also sees the id.
    self->thread = std::this_thread::get_id();
    self->fired.store(true);
  }
};

GstState currentState(GstElement* element) {
  GstState state = GST_STATE_VOID_PENDING;
  // Waits up to two seconds for a change that is still under way. The result code is ignored, so
  // after a timeout the answer is the state reached so far.
  gst_element_get_state(element, &state, nullptr, 2 * GST_SECOND);
  return state;
}

// Prints the pointer with %p to match the address in brackets at the head of a pipeline's trace
// line.
std::string addressOf(const void* object) {
  char text[64];
  std::snprintf(text, sizeof text, "%p", object);
  return text;
}

// False means the loop was still running after five seconds. The end of the loop says nothing
// about the element, which may still be in PLAYING, as after an end of stream.
bool loopEnds(TestPipeline& pipeline) {
  return waitFor([&] { return !pipeline.isControlLoopRunning(); }, 5000ms);
}

// Threads of this process, as the kernel lists them.
int threadCount() {
  int count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    // The directory has one entry per thread id besides "." and "..", which are skipped. If it
    // cannot be opened the count stays 0.
    while (dirent* entry = readdir(tasks))
      if (entry->d_name[0] != '.') ++count;
    closedir(tasks);
  }
  return count;
}

class PipelineTest : public ::testing::Test {
 protected:
  // The descriptions name these elements, so they must be registered before a pipeline is built.
  // BoundedStop inherits this function and is a suite of its own, so in a full run both
  // registrations are made twice in one process and must succeed again.
  static void SetUpTestSuite() {
    ASSERT_TRUE(orutest_failsrc_register());
    ASSERT_TRUE(orutest_blocknull_register());
  }
};

// A pipeline whose change to NULL blocks while the gate is closed; the gate is opened and
// the deadline restored on every way out of a test.
constexpr const char kBlockingNull[] = "orutest-blocknull identity";

class BoundedStop : public PipelineTest {
 protected:
  // Runs after the test body's locals are destroyed. The gates are opened first, because a change
  // that is still blocked would keep the reaper busy for the whole wait. Waiting for the reaper
  // keeps its thread and its pending count out of the next test's figures.
  void TearDown() override {
    orutest_blocknull_open_gate();
    orutest_blockstart_open_gate();
    cPipeline::setStopDeadline(5000ms);
    waitFor([] { return cPipelineReaper::pendingCount() == 0 && !cPipelineReaper::isRunning(); }, 10s);
  }
  // One start and stop in time first, so that the threads the runtimes start once
  // (GStreamer's, a sanitizer's) are there already; answers the process's thread count.
  static int threadsAfterAWarmUp(TestPipeline& pipeline) {
    // EXPECT is used because an ASSERT can only return from a void function. The pipeline is left
    // stopped, with its element kept, so the count is taken without a control thread.
    EXPECT_TRUE(pipeline.start());
    EXPECT_TRUE(waitFor([&] { return pipeline.getPipelineStatus() == 1; }, 5s));
    EXPECT_TRUE(pipeline.stop());
    return threadCount();
  }
  // No change handed to the reaper is left, its thread has ended, and the process has
  // `threads` threads again.
  static bool nothingLeft(int threads) {
    // Polled, because the reaper ends its thread some time after the block lifts. The thread count
    // is compared for equality with the figure taken after the warm-up.
    return waitFor(
        [&] {
          return cPipelineReaper::pendingCount() == 0 && !cPipelineReaper::isRunning() && threadCount() == threads;
        },
        5s);
  }
};

// Follows one element through a stop that times out: stop() returns, the reaper holds the element,
// the gate opens, the element is finalised, and the next start has to build another.
TEST_F(BoundedStop, AStopThatDoesNotReachNullInTimeReturnsAndTheElementGoesOnceTheBlockLifts) {
  SinkCapture capture;
  TestPipeline pipeline(kBlockingNull);
  ASSERT_TRUE(pipeline.build());
  const int threads = threadsAfterAWarmUp(pipeline);
  ASSERT_TRUE(pipeline.start());
  ASSERT_TRUE(waitFor([&] { return pipeline.getPipelineStatus() == 1; }, 5s));
  WeakWatch watch;
  watch.watch(pipeline.element());

  // Closed after the pipeline is running, so that the warm-up's stop went through and only the
  // next change to NULL blocks.
  orutest_blocknull_close_gate();
  const auto t0 = std::chrono::steady_clock::now();
  // stop() answers true even when the deadline passes; the timeout shows in the trace and in the
  // missing element.
  EXPECT_TRUE(pipeline.stop());
  const auto took = std::chrono::steady_clock::now() - t0;
  // The lower bound shows that the stop used its whole deadline, here 5000 ms. The upper one
  // leaves ten seconds for a slow machine.
  EXPECT_GE(took, 5000ms);
  EXPECT_LT(took, 5000ms + 10s);
  EXPECT_TRUE(capture.hasTraceEndingWith("] Pipeline did not stop within 5000 ms; released in the background"));
  EXPECT_EQ(pipeline.getPipelineStatus(), 0);
  EXPECT_EQ(pipeline.element(), nullptr);
  EXPECT_FALSE(pipeline.isControlLoopRunning());
  // The change is still blocked, with the reaper waiting for it.
  EXPECT_EQ(orutest_blocknull_blocked(), 1);
  EXPECT_EQ(cPipelineReaper::pendingCount(), 1);
  EXPECT_TRUE(cPipelineReaper::isRunning());
  EXPECT_FALSE(watch.fired.load());

  orutest_blocknull_open_gate();
  EXPECT_TRUE(waitFor([&] { return watch.fired.load(); }, 5s));
  EXPECT_TRUE(nothingLeft(threads));

  // A later start builds a new element, which stops in time.
  ASSERT_TRUE(pipeline.start());
  // The first build came from the test and the second from start(), which found no element because
  // the earlier one had gone to the reaper.
  EXPECT_EQ(pipeline.builds.load(), 2);
  ASSERT_NE(pipeline.element(), nullptr);
  EXPECT_TRUE(waitFor([&] { return pipeline.getPipelineStatus() == 1; }, 5s));
  EXPECT_TRUE(pipeline.stop());
  EXPECT_NE(pipeline.element(), nullptr);  // in NULL, kept for the next start
  EXPECT_TRUE(nothingLeft(threads));
}

TEST_F(BoundedStop, AStopInTimeLeavesNoThreadAndKeepsTheElement) {
  TestPipeline pipeline(kBlockingNull);
  ASSERT_TRUE(pipeline.build());
  const int threads = threadsAfterAWarmUp(pipeline);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // Taken before the start and compared after the stop: a stop in time must keep the same
    // element in NULL instead of handing it over.
    GstElement* element = pipeline.element();
    ASSERT_TRUE(pipeline.start());
    ASSERT_TRUE(waitFor([&] { return pipeline.getPipelineStatus() == 1; }, 5s));
    EXPECT_TRUE(pipeline.stop());
    EXPECT_EQ(pipeline.element(), element);
    EXPECT_EQ(currentState(element), GST_STATE_NULL);
    EXPECT_TRUE(nothingLeft(threads));
  }
  // The warm-up and the three rounds make four starts, all on the one element built at the top.
  EXPECT_EQ(pipeline.builds.load(), 1);
}

// Here the stop is called from innerLoop, on the control thread itself, and must keep to the same
// deadline instead of blocking the loop for good.
TEST_F(BoundedStop, AChangeToNullOnTheControlThreadIsBoundedByTheSetting) {
  SinkCapture capture;
  cPipeline::setStopDeadline(300ms);
  TestPipeline pipeline(kBlockingNull);
  ASSERT_TRUE(pipeline.build());
  WeakWatch watch;
  watch.watch(pipeline.element());
  std::atomic<bool> stopped{false};
  // The first tick stops the pipeline from the control thread, as a retry policy does.
  pipeline.onInnerLoop = [&] {
    // The exchange lets only the first call through, so a further tick would not stop the pipeline
    // again.
    if (!stopped.exchange(true)) pipeline.stopWithinThread();
  };
  // The gate holds back only the change to NULL, so it can be closed before the start without
  // keeping the pipeline from running.
  orutest_blocknull_close_gate();
  ASSERT_TRUE(pipeline.start());
  ASSERT_TRUE(loopEnds(pipeline));
  EXPECT_TRUE(capture.hasTraceEndingWith("] Pipeline did not stop within 300 ms; released in the background"));
  EXPECT_EQ(pipeline.element(), nullptr);
  EXPECT_FALSE(pipeline.isActive());
  // With the element already given away there is nothing to stop: the call still answers true and
  // only leaves a trace.
  EXPECT_TRUE(pipeline.stop());
  EXPECT_TRUE(capture.hasTraceEndingWith("] No available pipeline to stop"));
  EXPECT_FALSE(watch.fired.load());  // the reaper still holds it
  orutest_blocknull_open_gate();
  EXPECT_TRUE(waitFor([&] { return watch.fired.load(); }, 5s));
  EXPECT_TRUE(waitFor([] { return cPipelineReaper::pendingCount() == 0 && !cPipelineReaper::isRunning(); }, 5s));
  // Replaced while no control thread is running, so the callback is not changed under a tick.
  pipeline.onInnerLoop = nullptr;
  ASSERT_TRUE(pipeline.start());
  EXPECT_EQ(pipeline.builds.load(), 2);
  EXPECT_TRUE(waitFor([&] { return pipeline.getPipelineStatus() == 1; }, 5s));
  EXPECT_TRUE(pipeline.stop());
}

// A child element whose start blocks (as a sink connecting to a peer that never answers)
// holds the control thread inside its change to PLAYING: a stop, or the destruction, still
// returns once the change to NULL has had its deadline, and the blocked changes finish in the
// background once the block lifts.
TEST_F(BoundedStop, AStopWhileTheChangeToPlayingBlocksReturns) {
  cPipeline::setStopDeadline(500ms);
  // The same block is met once by stop() and once by the destructor. The pipeline is held by a
  // unique_ptr so that the second round can destroy it in mid-test.
  for (const bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destroyed" : "stopped");
    SinkCapture capture;
    auto pipeline = std::make_unique<TestPipeline>("orutest-blockstart identity");
    ASSERT_TRUE(pipeline->build());
    WeakWatch watch;
    watch.watch(pipeline->element());
    orutest_blockstart_close_gate();
    // Should the stop wait for the change to PLAYING, the gate opens after a while, and the
    // test fails on the time taken instead of hanging.
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
      if (!waitFor([&] { return done.load(); }, 20s)) orutest_blockstart_open_gate();
    });
    // start() returns although the change to PLAYING blocks, because that change is made on the
    // control thread. The wait below makes sure the thread is really inside it before the stop is
    // timed.
    ASSERT_TRUE(pipeline->start());
    ASSERT_TRUE(waitFor([] { return orutest_blockstart_blocked() == 1; }, 5s));
    const auto t0 = std::chrono::steady_clock::now();
    if (destroy) {
      pipeline.reset();
    } else {
      EXPECT_TRUE(pipeline->stop());
    }
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(took, 500ms + 10s);
    EXPECT_EQ(orutest_blockstart_blocked(), 1);  // returned while the start is still blocked
    // Set before the join, otherwise the watchdog would poll until its 20 seconds were over and
    // then open the gate.
    done = true;
    watchdog.join();
    EXPECT_TRUE(capture.hasTraceEndingWith("] Pipeline did not stop within 500 ms; released in the background"));
    // Two changes are given up, the one to NULL and the earlier one to PLAYING, and each leaves
    // its own trace.
    EXPECT_TRUE(capture.hasTraceEndingWith(
        "] Pipeline did not start within 500 ms of the stop; released in the background"));
    // This count is static, so it can be checked in the round where the pipeline no longer exists.
    EXPECT_EQ(cPipeline::liveControlLoopCount(), 0);
    if (pipeline) {
      EXPECT_FALSE(pipeline->isControlLoopRunning());
      EXPECT_EQ(pipeline->element(), nullptr);
      EXPECT_EQ(pipeline->getPipelineStatus(), 0);
    }
    EXPECT_FALSE(watch.fired.load());  // the reaper still holds it
    orutest_blockstart_open_gate();
    // In the destroyed round the element outlives its pipeline until here. The watch is local to
    // the round, so it has to fire before the round ends.
    EXPECT_TRUE(waitFor([&] { return watch.fired.load(); }, 5s));
    EXPECT_TRUE(waitFor([] { return cPipelineReaper::pendingCount() == 0 && !cPipelineReaper::isRunning(); }, 5s));
    if (pipeline) {
      // The next start builds a new element, which runs and stops in time.
      ASSERT_TRUE(pipeline->start());
      EXPECT_EQ(pipeline->builds.load(), 2);
      EXPECT_TRUE(waitFor([&] { return pipeline->getPipelineStatus() == 1; }, 5s));
      EXPECT_TRUE(pipeline->stop());
      EXPECT_NE(pipeline->element(), nullptr);
    }
  }
}

// One start failure: the text the source reports, the termination status expected for it, and the
// complete standard output.
struct StartFailureRow {
  const char* errorText;
  int termination;
  const char* stdoutText;
};

TEST_F(PipelineTest, StartFailureTable) {
  // The error text decides the termination status: the two messages about screen capture give 201,
  // while "other" gives 1. The output is compared as a whole, so a print too many or too few fails
  // the row.
  const StartFailureRow rows[] = {
      {"Invalid screen capture device index", 201, "An error occurred!An error occurred!"},
      {"Failed to prepare capture object with given configuration, monitor-index: 2", 201,
       "An error occurred!An error occurred!"},
      {"other", 1, "An error occurred!An error occurred!"},
      {"", 1, "An error occurred!"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.errorText);
    {
      TestPipeline pipeline(std::string("orutest-failsrc error-text=\"") + row.errorText + "\" ! fakesink");
      ASSERT_TRUE(pipeline.build());
      testing::internal::CaptureStdout();
      pipeline.start();
      const bool ended = loopEnds(pipeline);
      // The capture is closed before the assertion on the loop, so a row that times out does not
      // leave standard output redirected.
      const std::string out = testing::internal::GetCapturedStdout();
      ASSERT_TRUE(ended);
      EXPECT_EQ(out, row.stdoutText);
      EXPECT_EQ(pipeline.getPipelineStatus(), 2);
      EXPECT_EQ(pipeline.getPipelineStatusString(), "Error");
      EXPECT_EQ(pipeline.terminationStatus(), row.termination);
      EXPECT_FALSE(pipeline.isActive());
      EXPECT_EQ(pipeline.element(), nullptr);
      // With no name set and no element to take one from, the name reads "null". For the same
      // reason the trace expected below carries only the address and no second bracket with a
      // name.
      EXPECT_EQ(pipeline.getPipelineName(), "null");

      SinkCapture capture;
      EXPECT_TRUE(pipeline.stop());
      const auto traces = capture.traces();
      EXPECT_NE(std::find(traces.begin(), traces.end(),
                          "[" + addressOf(&pipeline) + "] No available pipeline to stop"),
                traces.end());
    }
    EXPECT_EQ(cPipeline::liveControlLoopCount(), 0);
  }
}

// After an error element() reads null, yet the object lives on until stop() is called. The last
// reference is then dropped on the caller's thread and not on the control thread, which the
// recorded thread id proves.
TEST_F(PipelineTest, FailedElementIsReleasedByTheOwnerOnly) {
  TestPipeline pipeline("orutest-failsrc error-text=\"boom\" ! fakesink");
  ASSERT_TRUE(pipeline.build());
  WeakWatch watch;
  watch.watch(pipeline.element());
  testing::internal::CaptureStdout();
  pipeline.start();
  ASSERT_TRUE(loopEnds(pipeline));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(pipeline.getPipelineStatus(), 2);
  EXPECT_FALSE(pipeline.isActive());
  EXPECT_FALSE(watch.fired.load());  // the control thread gave the element up, not away
  EXPECT_TRUE(pipeline.stop());
  EXPECT_TRUE(watch.fired.load());
  EXPECT_EQ(watch.thread, std::this_thread::get_id());
}

TEST_F(PipelineTest, NeverBuilt) {
  SinkCapture capture;
  TestPipeline pipeline;
  // True only means that the control thread was started. The missing element is found on that
  // thread, which writes the trace and ends.
  EXPECT_TRUE(pipeline.start());
  ASSERT_TRUE(loopEnds(pipeline));
  // Without an element the loop ends but the active flag stays set, so isActive() alone does not
  // tell that a pipeline is running.
  EXPECT_TRUE(pipeline.isActive());
  EXPECT_EQ(pipeline.getPipelineStatus(), 0);
  EXPECT_TRUE(capture.hasTraceEndingWith("] GStreamer Pipeline is not build"));
  const auto traces = capture.traces();
  EXPECT_NE(std::find(traces.begin(), traces.end(),
                      "[" + addressOf(&pipeline) + "] GStreamer Pipeline is not build"),
            traces.end());
  // Started again: the finished thread is joined and a new one runs; no abort.
  EXPECT_TRUE(pipeline.start());
  ASSERT_TRUE(loopEnds(pipeline));
  EXPECT_EQ(pipeline.threadEntries.load(), 2);
  EXPECT_TRUE(pipeline.stop());
  EXPECT_TRUE(capture.hasTraceEndingWith("] No available pipeline to stop"));
}

TEST_F(PipelineTest, RunningPausedPlayingStoppedAndStartedAgain) {
  SinkCapture capture;
  TestPipeline pipeline(kLive);
  ASSERT_TRUE(pipeline.build());
  ASSERT_TRUE(pipeline.start());
  ASSERT_TRUE(waitFor([&] { return pipeline.getPipelineStatus() == 1; }, 2000ms));
  EXPECT_EQ(pipeline.getPipelineStatusString(), "Running");
  EXPECT_EQ(pipeline.playingFlag(), 1);

  // Changes the element directly, past the pipeline's own methods. The status has to follow from
  // the messages on the bus, hence the polling. A pause gives status 0 but leaves the pipeline
  // active.
  gst_element_set_state(pipeline.element(), GST_STATE_PAUSED);
  EXPECT_TRUE(waitFor([&] { return pipeline.getPipelineStatus() == 0; }, 2000ms));
  EXPECT_EQ(pipeline.getPipelineStatusString(), "Not started");
  EXPECT_TRUE(pipeline.isActive());
  gst_element_set_state(pipeline.element(), GST_STATE_PLAYING);
  EXPECT_TRUE(waitFor([&] { return pipeline.getPipelineStatus() == 1; }, 2000ms));

  GstElement* element = pipeline.element();
  EXPECT_TRUE(pipeline.stop());
  EXPECT_EQ(pipeline.getPipelineStatus(), 0);
  EXPECT_EQ(pipeline.playingFlag(), 0);
  EXPECT_FALSE(pipeline.isActive());
  EXPECT_FALSE(pipeline.isControlLoopRunning());
  EXPECT_EQ(pipeline.element(), element);
  EXPECT_EQ(currentState(element), GST_STATE_NULL);

  ASSERT_TRUE(pipeline.start());
  EXPECT_TRUE(waitFor([&] { return pipeline.getPipelineStatus() == 1; }, 2000ms));
  EXPECT_TRUE(pipeline.stop());
  // One entry for each of the two starts: a control thread is not reused after a stop.
  EXPECT_EQ(pipeline.threadEntries.load(), 2);

  // Once a name is known, a line starts with the address and the name, for example
  // "[address][pipeline0] Pipeline loop ended". The lines are compared whole, so the prefix is
  // checked too.
  const std::string prefix = "[" + addressOf(&pipeline) + "][" + pipeline.getPipelineName() + "] ";
  for (const char* text : {"Pipeline thread started", "Wait pipeline thread to stop", "Pipeline thread stopped",
                           "Pipeline state changed from NULL to READY",
                           "Pipeline state changed from PAUSED to PLAYING", "Pipeline loop ended"}) {
    const auto traces = capture.traces();
    EXPECT_NE(std::find(traces.begin(), traces.end(), prefix + text), traces.end()) << text;
  }
}

// Five buffers and then the end of the stream: the loop ends and the active flag falls, but the
// status stays 1 and the element stays in PLAYING. It is stop() that takes it to NULL, so it is
// still needed after a stream has ended.
TEST_F(PipelineTest, EndOfStreamEndsTheLoopAndKeepsTheStatus) {
  TestPipeline pipeline("videotestsrc num-buffers=5 ! fakesink");
  ASSERT_TRUE(pipeline.build());
  ASSERT_TRUE(pipeline.start());
  ASSERT_TRUE(loopEnds(pipeline));
  EXPECT_EQ(pipeline.getPipelineStatus(), 1);
  EXPECT_FALSE(pipeline.isActive());
  EXPECT_EQ(currentState(pipeline.element()), GST_STATE_PLAYING);
  EXPECT_TRUE(pipeline.stop());
  EXPECT_EQ(currentState(pipeline.element()), GST_STATE_NULL);
}

TEST_F(PipelineTest, OneControlThreadPerPipeline) {
  TestPipeline pipeline(kLive);
  ASSERT_TRUE(pipeline.build());
  EXPECT_TRUE(pipeline.start());
  EXPECT_TRUE(pipeline.start());
  ASSERT_TRUE(waitFor([&] { return pipeline.getPipelineStatus() == 1; }, 2000ms));
  EXPECT_TRUE(pipeline.start());
  // The three calls to start() all answered true, but the second and third found a control thread
  // running and added none.
  EXPECT_EQ(pipeline.threadEntries.load(), 1);
  EXPECT_EQ(cPipeline::liveControlLoopCount(), 1);
  EXPECT_TRUE(pipeline.stop());
  EXPECT_TRUE(pipeline.start());
  // The counter may rise only after start() has returned, so it is awaited before the stop.
  EXPECT_TRUE(waitFor([&] { return pipeline.threadEntries.load() == 2; }, 2000ms));
  EXPECT_TRUE(pipeline.stop());
  EXPECT_EQ(pipeline.threadEntries.load(), 2);
  EXPECT_EQ(cPipeline::liveControlLoopCount(), 0);
}

// One bus message and the state expected after handling it. A status of 1 can mean "left alone",
// because the test sets the status to 1 before each message.
struct HandlerRow {
  const char* name;
  std::function<GstMessage*(GstElement* pipeline, GstElement* child)> make;
  bool active;
  int status, playing, terminated;
  const char* trace;  // the end of the trace line written, or null
};

TEST_F(PipelineTest, MessageHandlerTable) {
  auto stateChange = [](GstState from, GstState to) {
    // Returns a factory and not a message, because the message needs the pipeline as its source
    // and each row builds a new one.
    return [from, to](GstElement* pipeline, GstElement*) {
      return gst_message_new_state_changed(GST_OBJECT(pipeline), from, to, GST_STATE_VOID_PENDING);
    };
  };
  auto progress = [](GstProgressType type) {
    return [type](GstElement* pipeline, GstElement*) {
      return gst_message_new_progress(GST_OBJECT(pipeline), type, "code-1", "some text");
    };
  };
  // Each row starts active with status 1. PLAYING to PAUSED brings the status to 0 and stays
  // active, while PAUSED to READY also clears the active flag and sets the terminated one.
  const HandlerRow rows[] = {
      {"eos", [](GstElement* p, GstElement*) { return gst_message_new_eos(GST_OBJECT(p)); }, false, 1, 0, 0,
       "End-Of-Stream reached"},
      {"error",
       [](GstElement*, GstElement* child) {
         GError* error = g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_FAILED, "went wrong");
         GstMessage* m = gst_message_new_error(GST_OBJECT(child), error, "the details");
         // The message holds its own copy of the error, so this one is freed here.
         g_error_free(error);
         return m;
       },
       false, 2, 0, 0, "Debugging information: the details"},
      {"NULL->READY", stateChange(GST_STATE_NULL, GST_STATE_READY), true, 0, 0, 0,
       "Pipeline state changed from NULL to READY"},
      {"PAUSED->PLAYING", stateChange(GST_STATE_PAUSED, GST_STATE_PLAYING), true, 1, 1, 0,
       "Pipeline state changed from PAUSED to PLAYING"},
      {"PLAYING->PAUSED", stateChange(GST_STATE_PLAYING, GST_STATE_PAUSED), true, 0, 0, 0, nullptr},
      {"PAUSED->READY", stateChange(GST_STATE_PAUSED, GST_STATE_READY), false, 0, 0, 1, "Pipeline terminated"},
      {"READY->NULL", stateChange(GST_STATE_READY, GST_STATE_NULL), true, 0, 0, 0, nullptr},
      {"child PLAYING->PAUSED",
       [](GstElement*, GstElement* child) {
         // The same change as in the row "PLAYING->PAUSED", but sent by a child. Only the
         // pipeline's own state changes count, so the status stays 1 and no trace is written.
         return gst_message_new_state_changed(GST_OBJECT(child), GST_STATE_PLAYING, GST_STATE_PAUSED,
                                              GST_STATE_VOID_PENDING);
       },
       true, 1, 0, 0, nullptr},
      {"progress start", progress(GST_PROGRESS_TYPE_START), true, 1, 0, 0,
       "Progress: type [start], code [code-1], text [some text]"},
      {"progress continue", progress(GST_PROGRESS_TYPE_CONTINUE), true, 1, 0, 0, "Progress: type [continue]"},
      {"progress complete", progress(GST_PROGRESS_TYPE_COMPLETE), true, 1, 0, 0, "Progress: type [complete]"},
      {"progress canceled", progress(GST_PROGRESS_TYPE_CANCELED), true, 1, 0, 0, "Progress: type [canceled]"},
      {"progress error", progress(GST_PROGRESS_TYPE_ERROR), true, 1, 0, 0, "Progress: type [error]"},
      {"warning",
       [](GstElement* p, GstElement*) {
         // A warning has no handling of its own: it is traced as unexpected and changes neither
         // the status nor the flags.
         GError* error = g_error_new_literal(GST_CORE_ERROR, GST_CORE_ERROR_FAILED, "careful");
         GstMessage* m = gst_message_new_warning(GST_OBJECT(p), error, nullptr);
         g_error_free(error);
         return m;
       },
       true, 1, 0, 0, "Unexpected message received from the GStreamer pipeline bus"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TestPipeline pipeline("fakesrc name=source ! fakesink");
    ASSERT_TRUE(pipeline.build());
    pipeline.setActiveFlag(true);
    pipeline.setStatus(1);
    // The lookup returns a new reference, which is given back after the message has been handled.
    GstElement* child = gst_bin_get_by_name(GST_BIN(pipeline.element()), "source");
    ASSERT_NE(child, nullptr);
    GstMessage* message = row.make(pipeline.element(), child);
    // The handler releases the reference it is given. The new message has one, this makes two, and
    // one must be left after the call. The extra one also keeps the message valid for that check.
    gst_message_ref(message);
    // Created after the build, so the check for no trace at all sees only what the handler writes.
    SinkCapture capture;
    pipeline.handle_gst_pipeline_message(message);
    EXPECT_EQ(GST_MINI_OBJECT_REFCOUNT_VALUE(message), 1);
    gst_message_unref(message);
    gst_object_unref(child);
    EXPECT_EQ(pipeline.isActive(), row.active);
    EXPECT_EQ(pipeline.getPipelineStatus(), row.status);
    EXPECT_EQ(pipeline.playingFlag(), row.playing);
    EXPECT_EQ(pipeline.terminatedFlag(), row.terminated);
    if (row.trace != nullptr) {
      EXPECT_TRUE(capture.hasTraceContaining(row.trace)) << row.trace;
    }
    if (std::string(row.name) == "child PLAYING->PAUSED") {
      EXPECT_TRUE(capture.traces().empty());
    }
  }
}

TEST_F(PipelineTest, ErrorTraceNamesTheElement) {
  TestPipeline pipeline("fakesrc name=source ! fakesink");
  ASSERT_TRUE(pipeline.build());
  GstElement* child = gst_bin_get_by_name(GST_BIN(pipeline.element()), "source");
  GError* error = g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_FAILED, "went wrong");
  SinkCapture capture;
  // No extra reference is taken here, as the handler uses up the message. The missing debug text
  // must read "none".
  pipeline.handle_gst_pipeline_message(gst_message_new_error(GST_OBJECT(child), error, nullptr));
  g_error_free(error);
  gst_object_unref(child);
  EXPECT_TRUE(capture.hasTraceContaining("] Fatal error received from element source: went wrong"));
  EXPECT_TRUE(capture.hasTraceEndingWith("] Debugging information: none"));
}

TEST_F(PipelineTest, NameTable) {
  {
    TestPipeline named(kLive);
    // A name set by hand before the build wins over the element's own name.
    named.setPipelineName("preview-7");
    EXPECT_EQ(named.getPipelineName(), "preview-7");
    ASSERT_TRUE(named.build());
    EXPECT_EQ(named.getPipelineName(), "preview-7");
  }
  {
    TestPipeline pipeline("fakesrc ! fakesink");
    EXPECT_EQ(pipeline.getPipelineName(), "null");
    ASSERT_TRUE(pipeline.build());
    // Returns a copy that the caller must free.
    gchar* own = gst_object_get_name(GST_OBJECT(pipeline.element()));
    const std::string first = own;
    g_free(own);
    EXPECT_EQ(pipeline.getPipelineName(), first);
    // rfind with position 0 tests for a prefix: GStreamer numbers its default names, as in
    // pipeline0, so only the start is fixed. A rebuilt element gets another number, while the
    // pipeline keeps the first name.
    EXPECT_EQ(first.rfind("pipeline", 0), 0u) << first;
    // Rebuilt: the first name is kept.
    ASSERT_TRUE(pipeline.build());
    gchar* second = gst_object_get_name(GST_OBJECT(pipeline.element()));
    EXPECT_NE(std::string(second), first);
    g_free(second);
    EXPECT_EQ(pipeline.getPipelineName(), first);
  }
}

TEST_F(PipelineTest, StatusStrings) {
  TestPipeline pipeline;
  // 3 and -1 lie on either side of the known range 0 to 2, and both must give the fallback text.
  const std::pair<int, const char*> rows[] = {{0, "Not started"}, {1, "Running"}, {2, "Error"}, {3, "Unknown"},
                                              {-1, "Unknown"}};
  for (const auto& [status, text] : rows) {
    pipeline.setStatus(status);
    EXPECT_EQ(pipeline.getPipelineStatusString(), text);
  }
}

// A derived pipeline whose innerLoop uses its own member.
class MemberPipeline : public cPipeline {
 public:
  MemberPipeline() = default;
  // The loop must end here and not in the base destructor. By then mSamples would be destroyed and
  // a call to innerLoop would no longer reach this class, while the control thread could still be
  // in it.
  ~MemberPipeline() override { endControlLoop(); }
  bool build() override { return adoptDescription(kLive); }
  std::atomic<int> ticks{0};

 protected:
  bool innerLoop() override {
    mSamples.push_back(std::string(64, 'x'));
    ++ticks;
    return true;
  }

 private:
  std::vector<std::string> mSamples;
};

TEST_F(PipelineTest, DestroyedWhileRunningWithoutStop) {
  auto pipeline = std::make_unique<MemberPipeline>();
  ASSERT_TRUE(pipeline->build());
  ASSERT_TRUE(pipeline->start());
  // At least one tick has run, so the destruction meets a loop that is really using the derived
  // member.
  ASSERT_TRUE(waitFor([&] { return pipeline->ticks.load() >= 1; }, 3000ms));
  pipeline.reset();
  EXPECT_EQ(cPipeline::liveControlLoopCount(), 0);
}

TEST_F(PipelineTest, ExceptionInTheControlThread) {
  SinkCapture capture;
  TestPipeline pipeline(kLive);
  pipeline.onInnerLoop = [] { throw std::runtime_error("metrics broke"); };
  ASSERT_TRUE(pipeline.build());
  ASSERT_TRUE(pipeline.start());
  ASSERT_TRUE(waitFor([&] { return pipeline.innerLoops.load() >= 1; }, 3000ms));
  ASSERT_TRUE(loopEnds(pipeline));
  // An exception thrown by innerLoop is caught on the control thread and becomes the error status,
  // instead of ending the process.
  EXPECT_EQ(pipeline.getPipelineStatus(), 2);
  EXPECT_FALSE(pipeline.isActive());
  EXPECT_TRUE(capture.hasTraceEndingWith("] Exception in control thread: metrics broke"));
  EXPECT_TRUE(pipeline.stop());
  // stop() does not turn an error back into "Not started". The element was kept this time, unlike
  // after an error on the bus, so it can still be taken to NULL.
  EXPECT_EQ(pipeline.getPipelineStatus(), 2);
  EXPECT_EQ(currentState(pipeline.element()), GST_STATE_NULL);
}

TEST_F(PipelineTest, StopAfterRunningAlwaysReadsNotStarted) {
  TestPipeline pipeline(kLive);
  ASSERT_TRUE(pipeline.build());
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(pipeline.start());
    ASSERT_TRUE(waitFor([&] { return pipeline.getPipelineStatus() == 1; }, 2000ms)) << "cycle " << i;
    ASSERT_TRUE(pipeline.stop());
    // Read straight after stop() without polling: a state message that is handled late must not
    // bring the status back to 1.
    ASSERT_EQ(pipeline.getPipelineStatus(), 0) << "cycle " << i;
    ASSERT_EQ(pipeline.getPipelineStatusString(), "Not started");
  }
}

TEST_F(PipelineTest, StopRightAfterStartLeavesTheElementInNull) {
  TestPipeline pipeline(kLive);
  ASSERT_TRUE(pipeline.build());
  for (int i = 0; i < 200; ++i) {
    // Nothing is awaited between the two calls, so the stop can fall before, during or after the
    // change to PLAYING. The 200 cycles give these orders a chance to occur.
    pipeline.start();
    pipeline.stop();
    GstState state = GST_STATE_VOID_PENDING;
    GstState pending = GST_STATE_VOID_PENDING;
    // A timeout of 0 reads the state without waiting, so the element must already be in NULL when
    // stop() returns.
    gst_element_get_state(pipeline.element(), &state, &pending, 0);
    ASSERT_EQ(state, GST_STATE_NULL) << "cycle " << i;
    ASSERT_EQ(pipeline.getPipelineStatus(), 0) << "cycle " << i;
    ASSERT_FALSE(pipeline.isControlLoopRunning());
  }
  EXPECT_EQ(cPipeline::liveControlLoopCount(), 0);
}

TEST_F(PipelineTest, ChurnOnThreadsLeavesNothingBehind) {
  constexpr int kThreads = 4;
  constexpr int kCycles = 50;
  // One slot per cycle, 4 * 50 = 200 in all. Thread 2 in cycle 3 uses slot 2 * 50 + 3 = 103, so no
  // two threads share a slot and no lock is needed.
  std::vector<std::unique_ptr<WeakWatch>> watches(kThreads * kCycles);
  for (auto& watch : watches) watch = std::make_unique<WeakWatch>();
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int c = 0; c < kCycles; ++c) {
        auto pipeline = std::make_unique<TestPipeline>(kLive);
        if (!pipeline->build()) {
          ++failures;
          continue;
        }
        watches[t * kCycles + c]->watch(pipeline->element());
        pipeline->start();
        // Even cycles wait 0 to 6 ms, for example 3 ms in cycle 10, and odd ones stop at once,
        // which spreads the stops over the start-up.
        if (c % 2 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(c % 7));
        pipeline->stop();
        pipeline.reset();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(cPipeline::liveControlLoopCount(), 0);
  // A streaming thread of GStreamer may drop the last reference just after the join.
  auto alive = [&] {
    int count = 0;
    for (auto& watch : watches) count += watch->fired.load() ? 0 : 1;
    return count;
  };
  // The result is not used, because the check below reports how many elements are left.
  waitFor([&] { return alive() == 0; }, 3000ms);
  EXPECT_EQ(alive(), 0);
}

TEST_F(PipelineTest, UnparsableDescription) {
  SinkCapture capture;
  // A syntax error leaves no element at all, and stop() must still answer true, also when it is
  // called twice.
  TestPipeline pipeline("videotestsrc ! ! ! fakesink (");
  EXPECT_FALSE(pipeline.build());
  EXPECT_EQ(pipeline.terminationStatus(), 2);
  EXPECT_EQ(pipeline.element(), nullptr);
  EXPECT_TRUE(capture.hasTraceContaining("] Error during the pipeline description parsing:"));
  EXPECT_TRUE(capture.hasTraceContaining("syntax error"));
  EXPECT_TRUE(pipeline.stop());
  EXPECT_TRUE(pipeline.stop());
}

TEST_F(PipelineTest, RecoverableParseErrorAdoptsThePartialPipeline) {
  TestPipeline pipeline("fakesrc ! fakesink");
  ASSERT_TRUE(pipeline.build());
  WeakWatch old;
  old.watch(pipeline.element());
  SinkCapture capture;
  pipeline.setDescription("videotestsrc ! fakesink nosuch=1");
  // The parser reports the unknown property but still returns a pipeline. build() answers false
  // and sets termination status 2, yet the new element is adopted and the old one is released
  // before the call returns.
  EXPECT_FALSE(pipeline.build());
  EXPECT_TRUE(old.fired.load());
  EXPECT_NE(pipeline.element(), nullptr);
  EXPECT_EQ(pipeline.terminationStatus(), 2);
  EXPECT_TRUE(capture.hasTraceContaining("nosuch"));
}

TEST_F(PipelineTest, StopAndDestroyAreHarmlessWhenNothingRuns) {
  {
    TestPipeline never;
    EXPECT_TRUE(never.stop());
  }
  {
    TestPipeline builtOnly("fakesrc ! fakesink");
    ASSERT_TRUE(builtOnly.build());
    EXPECT_TRUE(builtOnly.stop());
    EXPECT_TRUE(builtOnly.stop());
  }
  {
    TestPipeline stopped(kLive);
    ASSERT_TRUE(stopped.build());
    ASSERT_TRUE(stopped.start());
    EXPECT_TRUE(stopped.stop());
    EXPECT_TRUE(stopped.stop());
    // Ending the loop again after stop() has joined the thread must do nothing.
    stopped.endControlLoop();
  }
  EXPECT_EQ(cPipeline::liveControlLoopCount(), 0);
}

TEST_F(PipelineTest, RestartBuildsAndStartsAgain) {
  TestPipeline pipeline(kLive);
  ASSERT_TRUE(pipeline.build());
  ASSERT_TRUE(pipeline.start());
  ASSERT_TRUE(waitFor([&] { return pipeline.getPipelineStatus() == 1; }, 2000ms));
  GstElement* first = pipeline.element();
  WeakWatch watch;
  watch.watch(first);
  EXPECT_TRUE(pipeline.restart());
  // Checked without waiting: the old element is gone by the time restart() returns. The weak
  // reference is the proof, since a new element may be given the same address as the freed one.
  EXPECT_TRUE(watch.fired.load());
  EXPECT_NE(pipeline.element(), nullptr);
  EXPECT_TRUE(waitFor([&] { return pipeline.getPipelineStatus() == 1; }, 2000ms));
  EXPECT_TRUE(pipeline.stop());
}

}  // namespace
