// Runs in a process of its own so that the calls below are the domain reduction's
// very first use: its expressions are built while eight threads race for them.
#include "cOruUrlParser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using qarn::oru::utils::cOruUrlParser;

TEST(UrlDomainFirstUse, ConcurrentFirstCallsAgree) {
  struct Row {
    const char* host;
    const char* domain;
    bool isIp;
  };
  const Row rows[] = {{"news.example.co.uk", "example.co.uk", false},
                      {"10.0.0.1", "IP Address", true},
                      {"2001:db8::1", "IP Address", true},
                      {"Media.Example.COM", "example.com", false}};
  constexpr int kThreads = 8;
  constexpr int kCalls = 1000;
  std::atomic<int> ready{0};
  std::atomic<int> mismatches{0};
  std::atomic<int> calls{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) {
      }
      for (int i = 0; i < kCalls; ++i) {
        const Row& row = rows[(t + i) % 4];
        bool isIp = !row.isIp;
        if (cOruUrlParser::GetDomain(row.host, isIp) != row.domain || isIp != row.isIp) {
          mismatches.fetch_add(1);
        }
        calls.fetch_add(1);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(calls.load(), kThreads * kCalls);
  EXPECT_EQ(mismatches.load(), 0);
}
