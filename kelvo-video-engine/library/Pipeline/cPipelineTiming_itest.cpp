// Timing of the control loop's once-a-second work. Run alone (RUN_SERIAL) and only in the
// plain build: sanitizers slow the loop down too much to time it.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "InstrumentedBuild.h"
#include "WaitFor.h"
#include "testsupport/TestPipeline.h"

using namespace std::chrono_literals;
using qarn::oru::testsupport::TestPipeline;
using orutest::waitFor;
using Clock = std::chrono::steady_clock;

namespace {

#define SKIP_UNDER_SANITIZERS() \
  if (orutest::kInstrumentedBuild) GTEST_SKIP() << "timing tests run in the plain build only"

TEST(PipelineTiming, OnceASecond) {
  SKIP_UNDER_SANITIZERS();
  TestPipeline pipeline("videotestsrc is-live=true ! fakesink");
  ASSERT_TRUE(pipeline.build());
  const auto started = Clock::now();
  ASSERT_TRUE(pipeline.start());
  std::this_thread::sleep_until(started + 3300ms);
  const int calls = pipeline.innerLoops.load();
  pipeline.stop();
  EXPECT_GE(calls, 2);
  EXPECT_LE(calls, 4);
}

TEST(PipelineTiming, LateLoopCatchesUp) {
  SKIP_UNDER_SANITIZERS();
  TestPipeline pipeline("videotestsrc is-live=true ! fakesink");
  std::mutex mutex;
  std::vector<Clock::time_point> calls;
  pipeline.onInnerLoop = [&] {
    bool first;
    {
      std::lock_guard<std::mutex> lock(mutex);
      calls.push_back(Clock::now());
      first = calls.size() == 1;
    }
    if (first) std::this_thread::sleep_for(2500ms);
  };
  ASSERT_TRUE(pipeline.build());
  ASSERT_TRUE(pipeline.start());
  ASSERT_TRUE(waitFor([&] { return pipeline.innerLoops.load() >= 4; }, 6000ms));
  pipeline.stop();
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_GE(calls.size(), 4u);
  const auto firstEnd = calls[0] + 2500ms;
  // The two ticks that fell due during the long call follow at once ...
  EXPECT_LT(calls[1] - firstEnd, 250ms);
  EXPECT_LT(calls[2] - calls[1], 250ms);
  // ... and the regular tick after them comes on the original schedule, 0.5 s later.
  EXPECT_GT(calls[3] - calls[2], 300ms);
  EXPECT_LT(calls[3] - calls[2], 800ms);
}

}  // namespace
