// A card on the host simulator's objects: the host's unknown (whose factory makes the
// top-of-frame parameters), its error log, a notification sink and a frame pool fed
// through the device control's wrappers. Every test ends with the host objects' verdicts.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CGenericVideoBuffer.h"
#include "CVelmoraTransmitterPlugin.h"
#include "CardAudioRelay.h"
#include "ScopedHome.h"
#include "ServicePipeReader.h"
#include "SimAudioCallbacks.h"
#include "SimErrLog.h"
#include "SimFramePool.h"
#include "SimHost.h"
#include "SimNotification.h"
#include "WaitFor.h"
#include "cPipelineOru.h"
#include "cStreamingPipelineOru.h"
#include "hostsdk/testing/TestErrLog.h"
#include "oru/os/Clock.h"

namespace cardtest {

using namespace std::chrono_literals;
using orutest::ScopedHome;
using orutest::waitFor;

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
    relay.reset();
    callbacks.reset();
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
  // The host's audio callbacks behind the device control's relay, handed to the card
  // (which outlives neither).
  void InstallHostAudio(hostsim::SimAudioCallbacks::Content content = hostsim::SimAudioCallbacks::Content::kCounter) {
    callbacks = new hostsim::SimAudioCallbacks(content);
    relay = std::make_unique<hostsim::CardAudioRelay>(*callbacks);
    card->InitializeAudio(kGenericAudioRate_48kHz, 2);
    card->SetAudioCallback(relay->function(), relay->context());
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
  ACFPtr<hostsim::SimAudioCallbacks> callbacks;
  std::unique_ptr<hostsim::CardAudioRelay> relay;
  std::unique_ptr<CVelmoraTransmitterPlugin> card;
};


// The host queueing one frame per top of frame, as playback does.
class HostFeeder {
 public:
  HostFeeder(CVelmoraTransmitterPlugin& card, hostsim::SimNotification& sink, hostsim::SimFramePool& pool)
      : m_thread([this, &card, &sink, &pool] {
          uint64_t seen = sink.tofCount();
          while (!m_stop.load()) {
            if (!sink.WaitTof(seen, 50)) continue;
            seen = sink.tofCount();
            if (QueueFrame(card, pool)) m_queued.fetch_add(1);
          }
        }) {}
  ~HostFeeder() { stop(); }
  void stop() {
    m_stop.store(true);
    if (m_thread.joinable()) m_thread.join();
  }
  int queued() const { return m_queued.load(); }

 private:
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_queued{0};
  std::thread m_thread;
};

// Counts the buffers leaving an app source: number, last size and presentation time.
class AppSrcProbe {
 public:
  explicit AppSrcProbe(GstElement* appsrc) {
    if (!appsrc) return;
    m_pad = gst_element_get_static_pad(appsrc, "src");
    m_id = gst_pad_add_probe(m_pad, GST_PAD_PROBE_TYPE_BUFFER, &AppSrcProbe::OnBuffer, this, nullptr);
  }
  ~AppSrcProbe() {
    if (!m_pad) return;
    gst_pad_remove_probe(m_pad, m_id);
    gst_object_unref(m_pad);
  }
  AppSrcProbe(const AppSrcProbe&) = delete;
  AppSrcProbe& operator=(const AppSrcProbe&) = delete;
  int buffers() const { return m_buffers.load(); }
  gsize lastSize() const { return m_lastSize.load(); }
  GstClockTime lastPts() const { return m_lastPts.load(); }
  GstClockTime maxPts() const { return m_maxPts.load(); }

 private:
  static GstPadProbeReturn OnBuffer(GstPad*, GstPadProbeInfo* info, gpointer self) {
    auto* probe = static_cast<AppSrcProbe*>(self);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    probe->m_lastSize.store(gst_buffer_get_size(buffer));
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    probe->m_lastPts.store(pts);
    if (GST_CLOCK_TIME_IS_VALID(pts) && pts > probe->m_maxPts.load()) probe->m_maxPts.store(pts);
    probe->m_buffers.fetch_add(1);
    return GST_PAD_PROBE_OK;
  }
  GstPad* m_pad = nullptr;
  gulong m_id = 0;
  std::atomic<int> m_buffers{0};
  std::atomic<gsize> m_lastSize{0};
  std::atomic<GstClockTime> m_lastPts{0};
  std::atomic<GstClockTime> m_maxPts{0};
};

// A card with a pipe reader at ORU_SIM_SERVICE_PIPE and HOME in a temp folder.
class CardStreamTest : public CardTest {
 protected:
  void SetUp() override {
    ASSERT_FALSE(reader.path().empty());
    setenv("ORU_SIM_SERVICE_PIPE", reader.path().c_str(), 1);
  }
  void TearDown() override {
    CardTest::TearDown();
    unsetenv("ORU_SIM_SERVICE_PIPE");
  }
  static OruStreamInformationWithId Info(int64_t windowId, const std::string& url, bool audio = false,
                                         const std::string& room = "room") {
    OruStreamInformationWithId info;
    info.windowId = windowId;
    info.url = url;
    info.audioEnabled = audio;
    info.roomId = room;
    return info;
  }
  int InitializeAt(GenericVideoFormat format) {
    return card->Initialize(kGenericMode_Playback, format, kGenericFrameBufferFormat_YCbCr10bits, true);
  }
  std::vector<std::string> Lines() const { return reader.lines(); }

  ScopedHome home;
  hostsim::ServicePipeReader reader;
};

}  // namespace cardtest
