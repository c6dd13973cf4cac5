// What both card benchmarks share: a card on the host simulator's objects (the card tests'
// fixture) with the host queueing one frame per top of frame, the card's frame-clock thread
// found by its name, its page faults, and order statistics of the figures.
#pragma once

#include <dirent.h>
#include <sys/types.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CardFixture.h"

namespace cardbench {

using namespace std::chrono_literals;

// Nanoseconds of the given clock (CLOCK_MONOTONIC: the card's frame clock; per thread CPU).
inline uint64_t clockNs(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

inline int envInt(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::atoi(value) : fallback;
}

// The value below which the fraction q of the figures lie (nearest rank); 0 for none.
inline double quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const size_t rank = std::min(values.size() - 1, static_cast<size_t>(q * static_cast<double>(values.size())));
  return values[rank];
}

inline double maximum(const std::vector<double>& values) {
  return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

// The thread of this process whose name is name (the system keeps 15 characters); 0 when
// there is none.
inline pid_t threadNamed(const std::string& name) {
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return 0;
  pid_t found = 0;
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string text;
    std::getline(comm, text);
    if (text == name.substr(0, 15)) found = static_cast<pid_t>(std::atoi(entry->d_name));
  }
  closedir(tasks);
  return found;
}

// Minor page faults of thread tid so far.
inline uint64_t minorFaultsOf(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(in, line);
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  // Fields from the third on: state, ppid, pgrp, session, tty, tpgid, flags, minflt.
  for (int i = 3; i <= 10 && fields >> field; ++i) {
    if (i == 10) return std::stoull(field);
  }
  return 0;
}

// The card benchmarks' fixture: the card tests' stream fixture (HOME and the service pipe
// of its own) with the host thread queueing the next pool frame after every top of frame.
class CardBench : public cardtest::CardStreamTest {
 protected:
  static constexpr int kPoolFrames = 8;

  void TearDown() override {
    feeder.reset();
    cardtest::CardStreamTest::TearDown();
  }

  // A card in playback at format, host frames of width x height queued one per top of
  // frame, playback started.
  void StartPlayback(GenericVideoFormat format, uint32_t width, uint32_t height) {
    MakeCard();
    MakePool(kPoolFrames, width, height);
    ASSERT_EQ(card->SetNotificationCallback(sink.get()), 0);
    ASSERT_EQ(InitializeAt(format), 0);
    ASSERT_EQ(card->Start(0, false), 0);
    ASSERT_TRUE(cardtest::QueueFrame(*card, *pool));
    feeder = std::make_unique<cardtest::HostFeeder>(*card, *sink, *pool);
    ASSERT_TRUE(sink->WaitTof(0, 5000));
  }

  // Starts the host-playback stream (window 0) to url; the control operation's code.
  int StartHostStream(const std::string& url) {
    OruStreamInformationWithId info = Info(0, url, false, "bench");
    return card->StartStreamCB(info).code;
  }

  // Waits (real time) until n more tops of frame arrived.
  bool WaitTops(uint64_t n, std::chrono::milliseconds limit) {
    const uint64_t target = sink->tofCount() + n;
    return cardtest::waitFor([&] { return sink->tofCount() >= target; }, limit);
  }

  std::unique_ptr<cardtest::HostFeeder> feeder;
};

}  // namespace cardbench
