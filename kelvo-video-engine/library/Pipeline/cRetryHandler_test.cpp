/*
 * Runs the three retry policies against a TestPipeline that counts restarts and stops. The first
 * test makes two calls per policy on an unbuilt pipeline and compares results and counts with a
 * table. The other two build a fakesrc to fakesink pipeline, check that a restart makes it active
 * and clears the must-restart flag, and stop it before they end.
 */
#include <gtest/gtest.h>

#include <memory>

#include "cRetryHandlerAlways.h"
#include "cRetryHandlerNever.h"
#include "cRetryHandlerOnce.h"
#include "testsupport/TestPipeline.h"

using namespace qarn::oru;
using qarn::oru::testsupport::TestPipeline;

namespace {
struct RetryRow {
  const char* name;
  std::shared_ptr<cRetryHandler> handler;
  bool first, second;
  int restarts, stops;  // counted over the two calls (a restart stops once itself)
};
}  // namespace

TEST(RetryHandlers, TwoCallsEach) {
  // Stops come to 2 in each row by different routes: "never" stops twice, "always" restarts twice
  // with one stop inside each restart, and "once" has one stop inside its restart and one from the
  // second call.
  RetryRow rows[] = {
      {"never", std::make_shared<cRetryHandlerNever>(), false, false, 0, 2},
      {"always", std::make_shared<cRetryHandlerAlways>(), true, true, 2, 2},
      {"once", std::make_shared<cRetryHandlerOnce>(), true, false, 1, 2},
  };
  for (auto& row : rows) {
    // An unbuilt pipeline: restarting cannot reach PLAYING, which Always ignores.
    TestPipeline pipeline;
    EXPECT_EQ(row.handler->retry(&pipeline), row.first) << row.name;
    EXPECT_EQ(row.handler->retry(&pipeline), row.second) << row.name;
    EXPECT_EQ(pipeline.restartWithinCalls.load(), row.restarts) << row.name;
    EXPECT_EQ(pipeline.stopWithinCalls.load(), row.stops) << row.name;
    EXPECT_FALSE(pipeline.isActive()) << row.name;
  }
}

TEST(RetryHandlers, OnceRestartsARealPipelineAndANewObjectRestartsAgain) {
  TestPipeline pipeline("fakesrc ! fakesink");
  ASSERT_TRUE(pipeline.build());
  // Starts from inactive, so the active state seen after the retry must come from the restart.
  pipeline.setActiveFlag(false);
  auto once = std::make_shared<cRetryHandlerOnce>();
  EXPECT_TRUE(once->retry(&pipeline));
  EXPECT_TRUE(pipeline.isActive());
  EXPECT_FALSE(once->retry(&pipeline));
  EXPECT_FALSE(pipeline.isActive());
  EXPECT_FALSE(once->retry(&pipeline));
  EXPECT_EQ(pipeline.restartWithinCalls.load(), 1);

  // The used-up restart belongs to the handler object, not to the pipeline, so a new handler
  // restarts the same pipeline again.
  auto another = std::make_shared<cRetryHandlerOnce>();
  EXPECT_TRUE(another->retry(&pipeline));
  EXPECT_TRUE(pipeline.isActive());
  EXPECT_EQ(pipeline.restartWithinCalls.load(), 2);
  pipeline.stopWithinThread();
}

TEST(RetryHandlers, RestartClearsMustRestart) {
  TestPipeline pipeline("fakesrc ! fakesink");
  ASSERT_TRUE(pipeline.build());
  pipeline.setMustRestartFlag(true);
  ASSERT_TRUE(pipeline.mustRestart());
  cRetryHandlerAlways always;
  EXPECT_TRUE(always.retry(&pipeline));
  EXPECT_FALSE(pipeline.mustRestart());
  EXPECT_TRUE(pipeline.isActive());
  GstState state = GST_STATE_VOID_PENDING;
  // GStreamer may finish a state change asynchronously, so this waits up to two seconds before the
  // state is compared.
  gst_element_get_state(pipeline.element(), &state, nullptr, 2 * GST_SECOND);
  EXPECT_EQ(state, GST_STATE_PLAYING);
  pipeline.stopWithinThread();
}
