/*
 * Checks that the trace macros skip their text expression without a hook, and that captured lines
 * arrive in the right sink.
 */
#include "OruTrace.h"

#include <gtest/gtest.h>

#include <string>

#include "testsupport/SinkCapture.h"

using namespace qarn::oru;

namespace {
int gFormatted = 0;
// Counts its calls, which reveals whether a macro evaluated its argument.
std::string formatted(const char* text) {
  ++gFormatted;
  return text;
}
}  // namespace

TEST(EngineSinks, DisabledSkipsFormattingAndDropsLines) {
  ASSERT_FALSE(sinkEnabled());
  gFormatted = 0;
  ORU_TRACE(formatted("dropped trace"));
  ORU_DIAGNOSTIC(formatted("dropped diagnostic"));
  EXPECT_EQ(gFormatted, 0);

  testsupport::SinkCapture capture;
  EXPECT_TRUE(sinkEnabled());
  EXPECT_TRUE(capture.traces().empty());
  ORU_TRACE(formatted("a trace"));
  ORU_DIAGNOSTIC(formatted("a diagnostic"));
  writeTrace("direct");
  // Two macro calls were formatted; the direct write passes a plain literal.
  EXPECT_EQ(gFormatted, 2);
  EXPECT_EQ(capture.traces(), (std::vector<std::string>{"a trace", "direct"}));
  EXPECT_EQ(capture.diagnostics(), (std::vector<std::string>{"a diagnostic"}));
}

TEST(EngineSinks, RemovingTheHookDisablesAgain) {
  {
    testsupport::SinkCapture capture;
    ASSERT_TRUE(sinkEnabled());
  }
  // Leaving the block destroyed the capture, which must also remove its hook.
  EXPECT_FALSE(sinkEnabled());
  gFormatted = 0;
  ORU_TRACE(formatted("after"));
  EXPECT_EQ(gFormatted, 0);
}
