// The device control's frame wrappers, audio operations and relay, and the error-log
// adapter, on a real card and the host simulator's objects.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "DeviceFixture.h"
#include "SimAudioCallbacks.h"
#include "SimFramePool.h"
#include "SimNotification.h"
#include "SimVideoFormat.h"
#include "WaitFor.h"

namespace devicetest {
namespace {

using namespace std::chrono_literals;
using hostsim::SimAudioCallbacks;
using orutest::waitFor;
namespace VF = HWSDK::Video_Format;

// Without playback nothing is handed back: the pool grows by one per frame beyond 30 and
// refuses the 121st frame, whose buffer is never taken.
TEST_F(DeviceTest, PoolGrowsToItsLimitThenRefuses) {
  // The pool holds 121 buffers, one more than the device's limit of 120 wrappers. No sent buffer
  // returns while nothing plays, so a smaller pool would run dry before the refused frame could be
  // tried.
  hostsim::SimFramePool pool(121, 64, 4);
  std::vector<hostsim::SimVideoBuffer*> sent;
  for (int i = 0; i < 120; ++i) {
    hostsim::SimVideoBuffer* buffer = pool.acquire();
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(device->SendVideoToPlayback(buffer), ACF_OK) << i;
    buffer->Release();
    // The device starts with 30 wrappers, which the frames 0 to 29 use up. Frame 30 is the 31st
    // and the first that needs a new one, so the count must read 31 here.
    if (i == 30) {
      EXPECT_EQ(device->GetWrapperCount(), 31u);
    }
  }
  EXPECT_EQ(device->GetWrapperCount(), 120u);
  EXPECT_EQ(deviceErrors(), 0u);
  hostsim::SimVideoBuffer* refused = pool.acquire();
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(device->SendVideoToPlayback(refused), ACF_E_OUTOFMEMORY);
  // One refusal leaves two entries with the same code but different texts, so both are looked for.
  EXPECT_TRUE(logged(ACF_E_OUTOFMEMORY, "Error Code: ACF_E_OUTOFMEMORY"));
  EXPECT_TRUE(logged(ACF_E_OUTOFMEMORY, "Error Code: l_acfErr"));
  EXPECT_TRUE(refused->states().empty());
  EXPECT_EQ(device->GetWrapperCount(), 120u);
  // This drops only the test's reference. It does not count as a return to the pool, which is why
  // the refused buffer still shows as in flight after the reset below.
  refused->Release();

  // A buffer reset hands everything back; the next frame reuses a wrapper.
  HWSDK::ResetStatus status{};
  ASSERT_EQ(control->Reset(HWSDK::kResetType_Buffer, &status), ACF_OK);
  EXPECT_EQ(pool.inFlight(), 1);  // the refused buffer: never taken, still the host's
  hostsim::SimVideoBuffer* again = pool.acquire();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(device->SendVideoToPlayback(again), ACF_OK);
  again->Release();
  // A reset frees wrappers but does not shrink the pool: the count stays at 120, and the new frame
  // fits in without growth.
  EXPECT_EQ(device->GetWrapperCount(), 120u);

  EXPECT_EQ(device->SendVideoToPlayback(nullptr), ACF_E_UNEXPECTED);
  control.reset();  // hands the queued frame back
  EXPECT_EQ(pool.inFlight(), 1);
  EXPECT_TRUE(pool.violations().empty()) << pool.describeViolations();
  // In numbers: 120 accepted frames, the refused one and the one after the reset make 122
  // acquired. All but the refused one came back, so 121 were returned.
  EXPECT_EQ(pool.acquired(), pool.returned() + 1);
}

// A buffer sent to capture is answered with an error, yet it stays in flight and occupies a
// wrapper until the control goes. A caller can't take the error to mean that the buffer is free
// again.
TEST_F(DeviceTest, CaptureBuffersAreRefusedAndKeptUntilTheEnd) {
  hostsim::SimFramePool pool(2, 64, 4);
  hostsim::SimVideoBuffer* buffer = pool.acquire();
  EXPECT_EQ(device->SendVideoToCapture(buffer), ACF_E_UNEXPECTED);
  EXPECT_TRUE(logged(ACF_E_UNEXPECTED, "Error Code: ACF_E_UNEXPECTED"));
  buffer->Release();
  EXPECT_EQ(pool.inFlight(), 1);
  // The kept wrapper is never taken again.
  hostsim::SimVideoBuffer* next = pool.acquire();
  EXPECT_EQ(device->SendVideoToPlayback(next), ACF_OK);
  next->Release();
  // One of the 30 wrappers is held by the capture buffer and the playback frame takes another, so
  // there is no need to grow.
  EXPECT_EQ(device->GetWrapperCount(), 30u);
  control.reset();
  EXPECT_EQ(pool.inFlight(), 0);
  EXPECT_TRUE(pool.violations().empty()) << pool.describeViolations();
}

// Two host threads feed a running playback at 59.94 fps together: every buffer taken comes
// back once, a refused one is never taken, and the pool stays within its limit.
TEST_F(DeviceTest, TwoHostThreadsFeedingPlayback) {
  ACFPtr<hostsim::SimNotification> sink(new hostsim::SimNotification);
  ASSERT_EQ(control->SetNotificationCallback(sink.get()), ACF_OK);
  auto format = hostsim::makeVideoFormat(1280, 720, VF::kFieldOrder_Progressive, 59);
  // The order of these calls matters. ConfigureStream sets the card up from the output format held
  // at that moment, and SyncStartRegisteredStreams starts just the streams that were registered
  // before it.
  ASSERT_EQ(device->SetOutputFormat(format.get()), ACF_OK);
  ASSERT_EQ(control->ConfigureStream(HWSDK::kStreamType_Video, HWSDK::kStreamMode_PlayStreaming), ACF_OK);
  ASSERT_EQ(control->RegisterStreamForSyncStart(HWSDK::kStreamType_Video, HWSDK::kStreamMode_PlayStreaming), ACF_OK);
  unsigned long long start = 0;
  ASSERT_EQ(control->SyncStartRegisteredStreams(0, &start), ACF_OK);

  // The threads send 300 frames through 200 buffers, so the test can finish only if playback hands
  // buffers back. The pool is also larger than the wrapper limit, which leaves room for the device
  // to refuse frames.
  hostsim::SimFramePool pool(200, 64, 4);
  constexpr int kFramesPerThread = 150;
  std::atomic<int> refused{0};
  auto feed = [&] {
    for (int i = 0; i < kFramesPerThread; ++i) {
      hostsim::SimVideoBuffer* buffer = nullptr;
      while (!(buffer = pool.acquire())) std::this_thread::sleep_for(1ms);
      // A refusal is counted and not treated as a failure, because whether the wrapper limit is
      // reached depends on timing. The counter is atomic since both threads add to it.
      if (device->SendVideoToPlayback(buffer) != ACF_OK) refused.fetch_add(1);
      buffer->Release();
      // A frame at 59.94 fps lasts about 16683 microseconds. Each thread waits two frame times, so
      // the two together deliver about one frame per frame time, and 150 frames a thread take
      // about 5 seconds.
      std::this_thread::sleep_for(std::chrono::microseconds(2 * 16683));
    }
  };
  std::thread first(feed);
  std::thread second(feed);
  // Both feeders must have ended before the stream is stopped and the control released, since they
  // call the device until their last frame.
  first.join();
  second.join();
  EXPECT_LE(device->GetWrapperCount(), Generic_DeviceControl::kMaxWrappers);
  ASSERT_EQ(control->RegisterStreamForStop(HWSDK::kStreamType_Video), ACF_OK);
  ASSERT_EQ(control->StopRegisteredStreams(), ACF_OK);
  control.reset();
  EXPECT_EQ(pool.acquired(), static_cast<uint64_t>(2 * kFramesPerThread));
  // The counts are compared after the control is gone, because frames still queued at the stop
  // come back only by then. Every acquired buffer is then either returned or one of the refused:
  // with 2 refused, 298 returned and 2 in flight.
  EXPECT_EQ(pool.returned() + static_cast<uint64_t>(refused.load()), pool.acquired());
  EXPECT_EQ(pool.inFlight(), refused.load());
  EXPECT_TRUE(pool.violations().empty()) << pool.describeViolations();
}

// Adds the control's audio part and the simulated host callbacks to the device fixture. The
// callbacks stay null until a test calls Install, and nothing is pumped until it also calls
// StartPlayRecCallbacks.
class DeviceAudio : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ASSERT_EQ(control->QueryInterface(IID_IAudio_Stream, audio.outVoid()), ACF_OK);
  }
  // Undoes SetUp in reverse: the audio part and the callbacks are let go before the base fixture
  // takes the device down.
  void TearDown() override {
    audio.reset();
    callbacks.reset();
    DeviceTest::TearDown();
  }
  // The fixture keeps its own reference to the callbacks, so a test can read their call counts and
  // inject failures while the device uses them. They serve two channels and at most 1024 samples a
  // move.
  void Install(SimAudioCallbacks::Content content = SimAudioCallbacks::Content::kCounter) {
    callbacks = new SimAudioCallbacks(content, 2, 1024);
    ASSERT_EQ(audio->InitializeCallbacks(callbacks.get()), ACF_OK);
  }
  // Calls the static callback as the audio thread would, with the device as its context and no
  // recording side. The count is in samples per channel, so the play buffer needs twice as many
  // ints.
  int Relay(int* play, int count, int clockChanges = 0) {
    return Generic_DeviceControl::AudioPlayRecCallback(device, play, count, nullptr, 0, clockChanges);
  }

  ACFPtr<HWSDK::IAudio_Stream> audio;
  ACFPtr<SimAudioCallbacks> callbacks;
};

TEST_F(DeviceAudio, PlainAnswers) {
  int present = 0;
  unsigned int channels = 0;
  double rate = 0;
  EXPECT_EQ(audio->GetInputSignalPresence(0, &present), ACF_OK);
  EXPECT_EQ(present, 1);
  EXPECT_EQ(audio->GetCurrentNumInputChannels(&channels), ACF_OK);
  EXPECT_EQ(channels, 2u);
  EXPECT_EQ(audio->GetMeasuredInputSampleRate(&rate), ACF_OK);
  EXPECT_EQ(rate, 48000.0);
  // Cleared so that the 2 left by the input query can't pass for an answer of the output query.
  channels = 0;
  EXPECT_EQ(audio->GetCurrentNumOutputChannels(&channels), ACF_OK);
  EXPECT_EQ(channels, 2u);
  // A null output is accepted here, while the sample rate query at the end of this test answers
  // ACF_E_POINTER for one and logs it.
  EXPECT_EQ(audio->GetCurrentNumOutputChannels(nullptr), ACF_OK);
  EXPECT_EQ(device->GetMaxAudioChannels(), 2u);
  int v[5] = {9, 9, 9, 9, 9};
  float f = 0;
  EXPECT_EQ(audio->GetPassthroughCapabilities(&v[0], &v[1], &v[2], &v[3], &v[4], &f), ACF_OK);
  EXPECT_EQ(std::vector<int>(v, v + 5), (std::vector<int>{1, 0, 0, 0, 0}));
  EXPECT_EQ(f, 1.0f);
  EXPECT_EQ(audio->SetPassthroughLatency(3, 4), ACF_OK);
  EXPECT_EQ(audio->SetSampleRate(static_cast<HWSDK::AudioSampleRate>(3)), ACF_OK);
  _acfBool mute = 0;
  EXPECT_EQ(audio->SetMasterMute(1), ACF_E_MUTE_UNSUPPORTED);
  EXPECT_EQ(audio->GetMasterMute(&mute), ACF_E_MUTE_UNSUPPORTED);
  EXPECT_EQ(audio->SetOutputMute(0, 1), ACF_E_MUTE_UNSUPPORTED);
  EXPECT_EQ(audio->GetOutputMute(0, &mute), ACF_E_MUTE_UNSUPPORTED);
  // The counters start at 5 so that one the device leaves unwritten would show up in the sum
  // below.
  int c1 = 5, c3 = 5, clock = 5;
  long long c2 = 5, c4 = 5, position = -1;
  EXPECT_EQ(audio->GetEventCounters(&c1, &c2, &c3, &c4, &clock), ACF_OK);
  EXPECT_EQ(c1 + c2 + c3 + c4 + clock, 0);
  EXPECT_EQ(audio->GetPosition(&position), ACF_OK);
  EXPECT_GE(position, 0);
  EXPECT_EQ(audio->GetCurrentOutputSampleRate(nullptr), ACF_E_POINTER);
  EXPECT_TRUE(logged(ACF_E_POINTER, "Error Code: ACF_E_POINTER"));
}

// The rows cover both limits and the steps between them. A play length of 1000 is raised to 4096
// and 20000 is cut to 16384; 5000 goes up to 5120, which is 5 times 1024, and 6144, 6 times 1024,
// stays. A record length of 0 stays 0, while 512 becomes 1024.
TEST_F(DeviceAudio, BufferLengthsTable) {
  struct Row {
    int play, record;
    int playOut, recordOut;
  } rows[] = {{1000, 0, 4096, 0}, {5000, 0, 5120, 0}, {20000, 512, 16384, 1024}, {6144, 0, 6144, 0}};
  for (const auto& row : rows) {
    int playOut = -1, playChannels = -1, recordOut = -1, recordChannels = -1;
    // Zero channels are requested for both directions, and the device still answers 2 for each.
    EXPECT_EQ(audio->ConfigureAudioPlayRecordBuffers(row.play, &playOut, 0, &playChannels, row.record, &recordOut, 0,
                                                     &recordChannels, 48000.0, 40000),
              ACF_OK);
    EXPECT_EQ(playOut, row.playOut) << row.play;
    EXPECT_EQ(recordOut, row.recordOut) << row.record;
    EXPECT_EQ(playChannels, 2);
    EXPECT_EQ(recordChannels, 2);
  }
}

// The relay moves the host's samples in its chunks, contiguous, with the one first call,
// then meters and processes the block.
TEST_F(DeviceAudio, RelayMovesTheHostsSamples) {
  Install();
  ASSERT_EQ(audio->StartPlayRecCallbacks(), ACF_OK);
  EXPECT_EQ(hostLog->count("VelmoraPlugin - StartPlayRecCallbacks"), 1u);
  std::vector<int> block(3840 * 2, -1);
  ASSERT_EQ(Relay(block.data(), 3840), ACF_OK);
  // Comparing each sample with the running counter also covers the seams between moves, at frames
  // 1024, 2048 and 3072, where a wrong pointer step would leave a gap or an overlap.
  for (int frame = 0; frame < 3840; ++frame) {
    for (int channel = 0; channel < 2; ++channel) {
      ASSERT_EQ(block[frame * 2 + channel], SimAudioCallbacks::counterValue(frame, channel)) << frame;
    }
  }
  EXPECT_EQ(callbacks->calls(SimAudioCallbacks::Op::kFirstCallback), 1u);
  // 3840 samples are moved as three blocks of 1024 and a last one of 768.
  EXPECT_EQ(callbacks->calls(SimAudioCallbacks::Op::kMoveSamples), 4u);  // 1024 a move
  EXPECT_EQ(callbacks->calls(SimAudioCallbacks::Op::kMeters), 1u);
  EXPECT_EQ(callbacks->calls(SimAudioCallbacks::Op::kProcessInPlace), 1u);
  ASSERT_EQ(Relay(block.data(), 3840), ACF_OK);
  // The second relay goes on at frame 3840, so the host's stream continues across relays and the
  // first-call notice isn't repeated.
  EXPECT_EQ(block[0], SimAudioCallbacks::counterValue(3840, 0));
  EXPECT_EQ(callbacks->calls(SimAudioCallbacks::Op::kFirstCallback), 1u);

  // No samples, or the pump off: still metered and processed, nothing moved.
  const uint64_t moves = callbacks->calls(SimAudioCallbacks::Op::kMoveSamples);
  ASSERT_EQ(Relay(block.data(), 0), ACF_OK);
  ASSERT_EQ(audio->StopPlayRecCallbacks(), ACF_OK);
  ASSERT_EQ(Relay(block.data(), 3840), ACF_OK);
  EXPECT_EQ(callbacks->calls(SimAudioCallbacks::Op::kMoveSamples), moves);
  // Four relays have run by now, two with samples, one empty and one with the pump off, and each
  // metered and processed once.
  EXPECT_EQ(callbacks->calls(SimAudioCallbacks::Op::kMeters), 4u);
  EXPECT_EQ(callbacks->calls(SimAudioCallbacks::Op::kProcessInPlace), 4u);
  int in[8], out[8];
  ASSERT_EQ(audio->GetMeterValues(in, out), ACF_OK);
  // Stopping a stopped pump is accepted. The relay made after the first stop still metered, so it
  // is after this second stop that the values are expected to be zero.
  ASSERT_EQ(audio->StopPlayRecCallbacks(), ACF_OK);
  ASSERT_EQ(audio->GetMeterValues(in, out), ACF_OK);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(in[i] + out[i], 0);
  EXPECT_EQ(deviceErrors(), 0u);
}

TEST_F(DeviceAudio, RelayNotifiesClockChangesFirstAndReportsHostFailures) {
  // No sink yet: the clock change cannot be told; the answer says so and nothing escapes.
  Install();
  std::vector<int> block(1024 * 2);
  EXPECT_EQ(Relay(block.data(), 1024, 3), ACF_E_POINTER);

  ACFPtr<hostsim::SimNotification> sink(new hostsim::SimNotification);
  ASSERT_EQ(control->SetNotificationCallback(sink.get()), ACF_OK);
  ASSERT_EQ(audio->StartPlayRecCallbacks(), ACF_OK);
  // The hook runs inside the relay. The failed relay above moved nothing, so a move count of 0 at
  // this point shows that the host hears of the clock change before its samples are asked for.
  sink->setHook([&](uint32_t code) {
    if (code == HWSDK::kNotify_AudioClockChanged) {
      EXPECT_EQ(callbacks->calls(SimAudioCallbacks::Op::kMoveSamples), 0u);
    }
  });
  EXPECT_EQ(Relay(block.data(), 1024, 3), ACF_OK);
  ASSERT_EQ(sink->others().size(), 1u);
  EXPECT_EQ(sink->others()[0].code, HWSDK::kNotify_AudioClockChanged);
  EXPECT_EQ(sink->others()[0].value, 3);
  sink->setHook(nullptr);

  hostLog->clear();
  // A relay of 1024 samples makes a single move and the successful relay above made the first, so
  // the second move falls in the next relay. The host's own code must come back unchanged and be
  // logged.
  callbacks->failOn(SimAudioCallbacks::Op::kMoveSamples, 2, -7);
  EXPECT_EQ(Relay(block.data(), 1024), -7);
  EXPECT_TRUE(logged(-7, "Error Code: err"));
  callbacks->failOn(SimAudioCallbacks::Op::kMeters, 2, -9);
  EXPECT_EQ(Relay(block.data(), 1024), -9);
  EXPECT_TRUE(logged(-9, "Error Code: err"));
  ASSERT_EQ(audio->StopPlayRecCallbacks(), ACF_OK);
}

// A host that reports more samples than were left moves the pointer only to the end.
TEST_F(DeviceAudio, OverReportedCountsStayWithinTheBuffer) {
  Install();
  ASSERT_EQ(audio->StartPlayRecCallbacks(), ACF_OK);
  // The host claims 4000 samples for a move where 1024 were left. Taken at its word, the relay
  // would step past the end of the block; instead it must finish after that one move.
  callbacks->overReport(4000);
  constexpr int kGuard = 0x5A5A5A5A;
  // The relay is given the first 2048 ints, 1024 samples for two channels. The 64 behind them hold
  // the guard value and must keep it.
  std::vector<int> block(1024 * 2 + 64, kGuard);
  ASSERT_EQ(Relay(block.data(), 1024), ACF_OK);
  EXPECT_EQ(callbacks->calls(SimAudioCallbacks::Op::kMoveSamples), 1u);
  for (size_t i = 1024 * 2; i < block.size(); ++i) ASSERT_EQ(block[i], kGuard) << i;
  ASSERT_EQ(audio->StopPlayRecCallbacks(), ACF_OK);
}

// Gains are accepted on the diagonal only, as 0 or 1; a fraction, a crossed channel or NaN is
// refused. The rows share one device and run in order, so a refused row shows the monitoring state
// left by the row before it.
TEST_F(DeviceAudio, MixerTable) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Row {
    std::vector<std::vector<float>> gains;
    AcfResult answer;
    bool monitoring;
  } rows[] = {
      {{{0.5f, 0, 0}, {0, 0, 0}, {0, 0, 0}}, ACF_E_INVALIDARG, false},
      {{{0, 1, 0}, {0, 0, 0}, {0, 0, 0}}, ACF_E_INVALIDARG, false},
      {{{nan, 0, 0}, {0, 0, 0}, {0, 0, 0}}, ACF_E_INVALIDARG, false},
      {{{0, 0, 0}, {0, 1, 0}, {0, 0, 0}}, ACF_OK, true},
      {{{0, 0, 0}, {0, 1, 0}, {0, 0, 0.5f}}, ACF_E_INVALIDARG, true},  // refused: nothing changes
      {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, ACF_OK, false},
      {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, ACF_OK, true},
  };
  for (const auto& row : rows) {
    std::vector<const float*> pointers;
    for (const auto& line : row.gains) pointers.push_back(line.data());
    EXPECT_EQ(audio->SetPassthroughMixerGains(pointers.data(), 3, 3), row.answer);
    EXPECT_EQ(device->IsInputMonitoring(), row.monitoring);
  }
  float gains[3][3];
  float* rowsOut[3] = {gains[0], gains[1], gains[2]};
  int untouched1 = 7, untouched2 = 7;
  long long latency = 9;
  ASSERT_EQ(audio->GetPassthroughMixer(rowsOut, 3, 3, &untouched1, &untouched2, &latency), ACF_OK);
  // The last row set three ones, but the third reads back as 0: just the first two channels are
  // reported as passed through.
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) EXPECT_EQ(gains[i][j], (i == j && i < 2) ? 1.0f : 0.0f) << i << j;
  }
  EXPECT_EQ(latency, 0);
  // Both started at 7, so a sum of 14 shows that these two outputs are not written, unlike the
  // latency.
  EXPECT_EQ(untouched1 + untouched2, 14);
  // A null matrix is accepted and switches monitoring off.
  EXPECT_EQ(audio->SetPassthroughMixerGains(nullptr, 3, 3), ACF_OK);
  EXPECT_FALSE(device->IsInputMonitoring());
}

TEST(GenericErrorLog, FormatsIntoTheHostLog) {
  ACFPtr<hostsim::SimErrLog> host(new hostsim::SimErrLog);
  {
    GenericErrorLog log(host.get());
    // The text is cut to 1022 characters before the line feed is added. Together with the
    // terminating zero that makes 1024 bytes.
    const std::string longText(2000, 'x');
    EXPECT_EQ(log.LogError(0x80000003u, "lock.cpp", 12, "%s", longText.c_str()), ACF_E_INVALIDARG);
    EXPECT_EQ(log.LogError(5, "timer.cpp", 3, "wait %d ms", 30), 5);
    // With a host log an assertion is answered with ACF_OK, not with its own code; without one, as
    // shown further down, the code comes back.
    EXPECT_EQ(log.FatalAssertionOccured(7, "event.cpp", 4, "set"), ACF_OK);
    EXPECT_EQ(log.GetErrorCount(), 0u);
    int sample = 0, interval = 0;
    EXPECT_EQ(log.TakeSample(&sample, "frames", 3), ACF_OK);
    EXPECT_EQ(log.StartInterval(&interval, "copy"), ACF_OK);
    EXPECT_EQ(log.StopInterval(&interval), ACF_OK);
    const auto entries = host->entries();
    // The six entries are two errors, one assertion, one sample and the start and stop of an
    // interval. The error count above stays 0 in spite of them.
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[0].text, std::string(1022, 'x') + "\n");
    EXPECT_EQ(entries[0].code, ACF_E_INVALIDARG);
    EXPECT_EQ(entries[0].file, "lock.cpp");
    EXPECT_EQ(entries[0].line, 12);
    EXPECT_EQ(entries[1].text, "wait 30 ms\n");
    EXPECT_EQ(entries[2].kind, hostsim::SimErrLog::Kind::kAssertion);
  }
  GenericErrorLog none(nullptr);
  EXPECT_EQ(none.LogError(5, "f", 1, "text"), 5);
  EXPECT_EQ(none.FatalAssertionOccured(6, "f", 1, "text"), 6);
  int sample = 0;
  // Without a host log the error calls just return their code, but TakeSample throws a plain int.
  // A handler for std::exception would not catch it.
  try {
    none.TakeSample(&sample, "frames", 1);
    ADD_FAILURE() << "no exception";
  } catch (int code) {
    EXPECT_EQ(code, ACF_E_POINTER);
  }
  host.reset();
  EXPECT_EQ(hostsim::liveObjects(), 0);
}

}  // namespace
}  // namespace devicetest
