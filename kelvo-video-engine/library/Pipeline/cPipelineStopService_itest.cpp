// A pipeline stopped through the control service's stop route while its change to NULL is
// blocked: the route answers once the stop deadline has passed, and the server goes on
// answering.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "WaitFor.h"
#include "cPipeline.h"
#include "cPipelineReaper.h"
#include "support/Harness.h"
#include "testsupport/SinkCapture.h"
#include "testsupport/TestPipeline.h"
#include "testsupport/orutest_blocknull.h"

namespace {

using namespace std::chrono_literals;
using qarn::oru::cPipeline;
using qarn::oru::cPipelineReaper;
using qarn::oru::testsupport::SinkCapture;
using qarn::oru::testsupport::TestPipeline;
namespace http = orutest::http;

// The blocked stop is made from inside an HTTP callback, so the test covers the route's own
// answer, the state the pipeline reads afterwards and a second request made while the change to
// NULL still hangs.
TEST(PipelineStopService, AStopRouteBehindABlockedChangeToNullAnswersAndTheServerGoesOn) {
  ASSERT_TRUE(orutest_blocknull_register());
  // The deadline is a static setting shared by the process, so it is put back to 5000 ms on the
  // last line.
  cPipeline::setStopDeadline(1000ms);
  SinkCapture capture;
  TestPipeline pipeline("orutest-blocknull identity");
  ASSERT_TRUE(pipeline.build());
  ASSERT_TRUE(pipeline.start());
  ASSERT_TRUE(orutest::waitFor([&] { return pipeline.getPipelineStatus() == 1; }, 5s));

  std::atomic<int> stops{0};
  WebSrv server;
  // The callback returns its 200 only after stop() has returned, so the answer to the POST shows
  // that the stop was bounded.
  server.RegisterStopStreamsCB([&] {
    ++stops;
    pipeline.stop();
    return Error(200, "");
  });
  // Port 0 lets the system pick a free port. ListeningPort() gives the real one, hence the wait
  // for a non-zero value.
  ASSERT_EQ(server.Initialize("127.0.0.1", static_cast<unsigned short>(0)), 0);
  server.Start();
  ASSERT_TRUE(orutest::waitFor([&] { return server.ListeningPort() != 0; }, 5s));

  // Closed only once the pipeline runs, so it is the route's change to NULL that blocks.
  orutest_blocknull_close_gate();
  const orutest::HttpAnswer stop = orutest::HttpCall(server.ListeningPort(), http::verb::post, "/stop");
  ASSERT_TRUE(stop.ok) << stop.error;
  EXPECT_EQ(stop.response.result_int(), 200u);
  EXPECT_EQ(stops.load(), 1);
  EXPECT_TRUE(capture.hasTraceEndingWith("] Pipeline did not stop within 1000 ms; released in the background"));
  EXPECT_EQ(pipeline.getPipelineStatus(), 0);
  EXPECT_EQ(orutest_blocknull_blocked(), 1);  // still blocked while the server answers
  const orutest::HttpAnswer next = orutest::HttpCall(server.ListeningPort(), http::verb::get, "/apiVersion");
  ASSERT_TRUE(next.ok) << next.error;
  EXPECT_EQ(next.response.result_int(), 200u);

  // Lets the blocked change finish, and waits for the reaper so that no background work outlives
  // the test.
  orutest_blocknull_open_gate();
  EXPECT_TRUE(orutest::waitFor([] { return cPipelineReaper::pendingCount() == 0 && !cPipelineReaper::isRunning(); },
                               5s));
  server.Terminate();
  cPipeline::setStopDeadline(5000ms);
}

}  // namespace
