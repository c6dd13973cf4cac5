// Latency of the control server's GET "status" beside a bare Beast server answering the
// same body bytes, one request per connection, in the same run. Prints figures and the
// targets beside them; asserts only that every request was answered.
//   ORU_BENCH_REQUESTS (default 10000) sequential requests per server.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BareStatusServer.h"
#include "support/Harness.h"

namespace {

using Micros = std::chrono::duration<double, std::micro>;

int envInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

struct Samples {
  std::vector<double> micros;
  int failed = 0;
};

struct Figures {
  double p50 = 0, p99 = 0, max = 0;
  int failed = 0;
};

// `count` sequential GETs of `target`, a new connection each (the servers close after
// one answer). Failed requests are counted, not timed.
void measure(unsigned short port, const std::string& target, int count, Samples& out,
             std::string* firstBody = nullptr) {
  for (int i = 0; i < count; ++i) {
    const auto start = orutest::Clock::now();
    auto answer = orutest::HttpCall(port, orutest::http::verb::get, target);
    const auto elapsed = Micros(orutest::Clock::now() - start).count();
    if (!answer.ok || answer.response.result_int() != 200) {
      ++out.failed;
      continue;
    }
    if (firstBody && firstBody->empty()) *firstBody = answer.response.body();
    out.micros.push_back(elapsed);
  }
}

Figures figures(Samples s) {
  Figures f;
  f.failed = s.failed;
  if (s.micros.empty()) return f;
  std::sort(s.micros.begin(), s.micros.end());
  const auto at = [&](double q) {
    return s.micros[std::min(s.micros.size() - 1, static_cast<std::size_t>(q * s.micros.size()))];
  };
  f.p50 = at(0.50);
  f.p99 = at(0.99);
  f.max = s.micros.back();
  return f;
}

// Both servers in alternating rounds, so that the load of the machine weighs on both alike.
void compare(unsigned short control, unsigned short bare, const std::string& target, int requests, Samples& a,
             Samples& b) {
  const int rounds = 10;
  for (int r = 0; r < rounds; ++r) {
    const int n = requests / rounds + (r < requests % rounds ? 1 : 0);
    measure(control, target, n, a);
    measure(bare, target, n, b);
  }
}

void print(const char* what, const Figures& f) {
  std::printf("%-28s p50 %8.1f us  p99 %8.1f us  max %9.1f us  failed %d\n", what, f.p50, f.p99, f.max, f.failed);
}

// The control server with a status operation answering the idle host-playback record.
TEST(ControlLatency, StatusBesideBareServer) {
  const int requests = envInt("ORU_BENCH_REQUESTS", 10000);
  WebSrv server;
  server.RegisterStatusCB([](std::vector<OruStatus>& list) {
    if (list.empty()) {
      OruStatus idle;
      idle.roomId = "0";
      idle.outputBitrateKbps = 0;
      idle.status = "not-started";
      list.push_back(idle);
    }
    return Error();
  });
  ASSERT_EQ(server.Initialize("127.0.0.1", static_cast<unsigned short>(0)), 0);
  server.Start();
  ASSERT_TRUE(orutest::waitFor([&] { return server.ListeningPort() != 0; }, std::chrono::seconds(5)));

  std::string body;
  Samples warm;
  measure(server.ListeningPort(), "/status", 200, warm, &body);
  ASSERT_EQ(warm.failed, 0);
  ASSERT_FALSE(body.empty());
  orubench::BareStatusServer bare(body);
  std::string bareBody;
  measure(bare.port(), "/status", 200, warm, &bareBody);
  ASSERT_EQ(bareBody, body);

  Samples a, b;
  compare(server.ListeningPort(), bare.port(), "/status", requests, a, b);
  const Figures control = figures(std::move(a));
  const Figures floor = figures(std::move(b));
  server.Terminate();
  server.Join();

  std::printf("GET /status, %d sequential requests each, body %zu bytes\n", requests, body.size());
  print("control server", control);
  print("bare Beast server", floor);
  std::printf("p99 ratio control / bare: %.2f (target <= 1.3); control p99 target <= 1000 us\n",
              floor.p99 > 0 ? control.p99 / floor.p99 : 0.0);
  EXPECT_EQ(control.failed, 0);
  EXPECT_EQ(floor.failed, 0);
}

}  // namespace
