// A card on the host simulator's objects: the host's unknown (whose factory makes the
// top-of-frame parameters), its error log, a notification sink and a frame pool fed
// through the device control's wrappers. Every test ends with the host objects' verdicts.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "CGenericVideoBuffer.h"
#include "CVelmoraTransmitterPlugin.h"
#include "SimErrLog.h"
#include "SimFramePool.h"
#include "SimHost.h"
#include "SimNotification.h"
#include "TestErrLog.h"
#include "parser/PortPreference.h"
#include "oru/os/Clock.h"
#include "WaitFor.h"

namespace cardtest {

using namespace std::chrono_literals;
using orutest::waitFor;

// HOME with the control service's preference folder, in a temp folder of the test.
class ScopedHome {
 public:
  ScopedHome() {
    const char* old = std::getenv("HOME");
    m_old = old ? old : "";
    char pattern[] = "/tmp/card_home_XXXXXX";
    m_dir = mkdtemp(pattern);
    std::filesystem::create_directories(m_dir + "/Library/Application Support/" + kOruPreferenceFolder);
    setenv("HOME", m_dir.c_str(), 1);
  }
  ~ScopedHome() {
    setenv("HOME", m_old.c_str(), 1);
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }
  const std::string& path() const { return m_dir; }

 private:
  std::string m_old;
  std::string m_dir;
};

// What the device control does with one host frame: a wrapper attached to it, queued,
// the caller's references dropped. Answers the card's answer.
inline bool QueueFrame(CVelmoraTransmitterPlugin& card, hostsim::SimFramePool& pool) {
  hostsim::SimVideoBuffer* buffer = pool.acquire();
  if (!buffer) return false;
  auto* wrapper = new CGenericVideoBuffer;
  wrapper->Attach(buffer);
  buffer->Release();
  const bool queued = card.QueueBufferForVideoPlayback(wrapper);
  wrapper->Release();
  return queued;
}

class CardTest : public ::testing::Test {
 protected:
  void TearDown() override {
    card.reset();
    clock.reset();
    sink.reset();
    host.reset();
    ReleaseErrorHelper();
    hostLog.reset();
    if (pool) {
      EXPECT_TRUE(pool->violations().empty()) << pool->describeViolations();
      EXPECT_EQ(pool->inFlight(), 0);
      pool.reset();
    }
    EXPECT_EQ(hostsim::liveObjects(), 0);
  }

  void MakeCard() {
    hostLog = new hostsim::SimErrLog;
    InitializeErrorHelper(hostLog.get());
    host = new hostsim::SimHost;
    sink = new hostsim::SimNotification;
    card = std::make_unique<CVelmoraTransmitterPlugin>(log, host.get());
  }
  void MakePool(int count, uint32_t w, uint32_t h, hostsim::SimFramePool::Options options = {}) {
    pool = std::make_unique<hostsim::SimFramePool>(count, w, h, options);
  }

  std::unique_ptr<oru::os::ScopedManualClock> clock;  // installed before the card
  TestErrLog log;
  ACFPtr<hostsim::SimErrLog> hostLog;
  ACFPtr<hostsim::SimHost> host;
  ACFPtr<hostsim::SimNotification> sink;
  std::unique_ptr<hostsim::SimFramePool> pool;
  std::unique_ptr<CVelmoraTransmitterPlugin> card;
};

}  // namespace cardtest
