// The domain reduction builds its expressions once, on first use: the first call pays
// for the compilation, later calls only lower-case, match and split.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "cOruUrlParser.h"

using qarn::oru::utils::cOruUrlParser;
using Clock = std::chrono::steady_clock;

TEST(UrlDomainBench, FirstAndLaterCalls) {
  bool isIp = false;
  const auto start = Clock::now();
  const std::string first = cOruUrlParser::GetDomain("news.example.co.uk", isIp);
  const auto firstDone = Clock::now();
  constexpr int kCalls = 20000;
  const char* hosts[] = {"news.example.co.uk", "10.0.0.1", "2001:db8::1", "media.example.museum"};
  size_t total = 0;
  for (int i = 0; i < kCalls; ++i) total += cOruUrlParser::GetDomain(hosts[i % 4], isIp).size();
  const auto laterDone = Clock::now();
  const double firstUs = std::chrono::duration<double, std::micro>(firstDone - start).count();
  const double laterUs = std::chrono::duration<double, std::micro>(laterDone - firstDone).count() / kCalls;
  std::printf("GetDomain first call: %.1f us; later calls: %.2f us each (%d calls)\n", firstUs, laterUs, kCalls);
  EXPECT_EQ(first, "example.co.uk");
  EXPECT_GT(total, 0u);
}
