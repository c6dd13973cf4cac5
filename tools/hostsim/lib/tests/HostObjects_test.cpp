// The host objects whose records later tests take their verdicts from, driven through the
// interfaces the plug-in calls.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "CardAudioRelay.h"
#include "ServicePipeReader.h"
#include "SimAudioCallbacks.h"
#include "SimErrLog.h"
#include "SimFramePool.h"
#include "SimHost.h"
#include "SimNotification.h"
#include "SimNotifyParams.h"
#include "SimString.h"
#include "SimVideoFormat.h"
#include "ThreadState.h"
#include "WaitFor.h"
#include "oru/os/Clock.h"

namespace {

using namespace hostsim;

// What the plug-in does with a host frame: take it, read it, hand it back, release it.
void takeAndHandBack(HWSDK::IVideo_Buffer* b) {
  // This reference is separate from the one acquire() gave the caller, and the Release at the end
  // gives back just this one. The caller must still release its own before the buffer is free
  // again.
  b->AddRef();
  b->SetState(2, 0, 0);
  void* data = nullptr;
  EXPECT_EQ(b->GetDataPtr(&data), ACF_OK);
  EXPECT_NE(data, nullptr);
  // The completion goes in before the hand-back. The misuse table below shows another value, 7,
  // being recorded as a violation once state 3 follows.
  b->SetCompletionStatus(100);
  b->SetState(3, 0, 0);
  b->Release();
}

TEST(hostsim_lib_FramePool, CleanTripsLeaveNoViolationAndReuseBuffers) {
  // Two buffers serve five trips, so the loop passes only if released buffers go back into
  // circulation.
  SimFramePool pool(2, 1920, 1080);
  for (int trip = 0; trip < 5; ++trip) {
    SimVideoBuffer* b = pool.acquire();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(pool.inFlight(), 1);
    EXPECT_EQ(b->GetByteLength(), v210ByteLength(1920, 1080));
    // The same length worked by hand, as a check on the helper: v210 packs 48 pixels into 128
    // bytes, so 1920 pixels take 40 groups, 5120 bytes a row and 5,529,600 bytes in all.
    EXPECT_EQ(b->GetByteLength(), 40u * 128 * 1080);
    EXPECT_EQ(b->GetPixelFormat(), 2);
    takeAndHandBack(b);
    // State 3 ends the flight although a reference is still out. The free count follows references
    // instead, so the two figures change at different moments.
    EXPECT_EQ(pool.inFlight(), 0);
    EXPECT_EQ(pool.freeCount(), 1);  // the host still holds its reference
    b->Release();                    // the host drops it
    EXPECT_EQ(pool.freeCount(), 2);
  }
  // These totals count trips, not buffers: five each from a pool of two.
  EXPECT_EQ(pool.acquired(), 5u);
  EXPECT_EQ(pool.returned(), 5u);
  EXPECT_TRUE(pool.violations().empty()) << pool.describeViolations();
}

// A buffer reused for a long run keeps only its latest states: the record stays the same
// size however many trips the buffer makes.
TEST(hostsim_lib_FramePool, ABufferKeepsItsLatestStatesOnly) {
  // With a single buffer, all the trips land in the same record. A 48 by 2 picture is one v210
  // group per row, 256 bytes, which keeps the hundred trips cheap.
  SimFramePool pool(1, 48, 2);
  const int trips = 100;
  for (int trip = 0; trip < trips; ++trip) {
    SimVideoBuffer* b = pool.acquire();
    ASSERT_NE(b, nullptr) << trip;
    // The trip number travels as value1, so the record can be matched to the trips that wrote it.
    b->SetState(2, trip, 0);
    b->SetCompletionStatus(100);
    b->SetState(3, trip, 0);
    b->Release();
  }
  // Acquiring must neither clear the record nor add to it, because the states read below are those
  // of the trips already finished.
  SimVideoBuffer* b = pool.acquire();
  ASSERT_NE(b, nullptr);
  const auto states = b->states();
  ASSERT_EQ(states.size(), SimVideoBuffer::kStatesKept);
  for (size_t i = 0; i < states.size(); ++i) {  // the last trips, in order, take then hand back
    EXPECT_EQ(states[i].state, i % 2 == 0 ? 2 : 3) << i;
    // A trip leaves two states, so the record spans kStatesKept / 2 trips and ends with trip 99.
    // If kStatesKept were 8, entries 0 and 1 would carry 96, and entries 6 and 7 would carry 99.
    EXPECT_EQ(states[i].value1, trips - static_cast<int>(SimVideoBuffer::kStatesKept / 2) + static_cast<int>(i / 2))
        << i;
  }
  b->Release();
  EXPECT_TRUE(pool.violations().empty()) << pool.describeViolations();
}

TEST(hostsim_lib_FramePool, RecordsEveryViolationWithoutStopping) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas in the table capture nothing; they
    // reach the buffer through the interface alone, as the plug-in does.
    void (*misuse)(HWSDK::IVideo_Buffer*);
    SimFramePool::ViolationKind kind;
    int32_t value;
  };
  const Case cases[] = {
      {"handed back twice",
       [](HWSDK::IVideo_Buffer* b) {
         b->SetState(2, 0, 0);
         b->SetCompletionStatus(100);
         b->SetState(3, 0, 0);
         // The first hand-back is correct. This repeat is the single fault, and it must not push
         // the in-flight count below zero.
         b->SetState(3, 0, 0);
       },
       SimFramePool::ViolationKind::kHandedBackTwice, 0},
      {"data asked after hand-back",
       [](HWSDK::IVideo_Buffer* b) {
         b->SetState(2, 0, 0);
         b->SetCompletionStatus(100);
         b->SetState(3, 0, 0);
         void* data = nullptr;
         // The answer is ignored here, since this case is about the request itself being put on
         // record.
         b->GetDataPtr(&data);
       },
       SimFramePool::ViolationKind::kDataAfterHandBack, 0},
      {"handed back without take",
       [](HWSDK::IVideo_Buffer* b) {
         // The completion is a valid 100, so the missing state 2 is the one thing wrong and a
         // second kind of violation would fail the case.
         b->SetCompletionStatus(100);
         b->SetState(3, 0, 0);
       },
       SimFramePool::ViolationKind::kHandedBackWithoutTake, 0},
      {"completion other than 100",
       [](HWSDK::IVideo_Buffer* b) {
         b->SetState(2, 0, 0);
         // The wrong value itself ends up in the violation, which is why this row expects 7 where
         // the others expect 0.
         b->SetCompletionStatus(7);
         b->SetState(3, 0, 0);
       },
       SimFramePool::ViolationKind::kBadCompletion, 7},
  };
  for (const Case& c : cases) {
    // A fresh pool for each row keeps one row's violations out of the next, and its single buffer
    // has index 0.
    SimFramePool pool(1, 720, 486);
    SimVideoBuffer* b = pool.acquire();
    ASSERT_NE(b, nullptr);
    c.misuse(b);
    b->Release();
    const auto v = pool.violations();
    // Exactly one entry is required: a misuse must be noticed, yet must not set off follow-on
    // violations at the hand-back or the release. The assertion also guards the v[0] reads below.
    ASSERT_EQ(v.size(), 1u) << c.what << ": " << pool.describeViolations();
    EXPECT_EQ(v[0].kind, c.kind) << c.what;
    EXPECT_EQ(v[0].buffer, 0) << c.what;
    EXPECT_EQ(v[0].value, c.value) << c.what;
    // A faulty hand-back still ends the flight, so a misused frame does not stay counted as
    // outstanding.
    EXPECT_EQ(pool.inFlight(), 0) << c.what;
  }
}

TEST(hostsim_lib_FramePool, InFlightCountsBuffersNotYetHandedBack) {
  SimFramePool pool(3, 1280, 720);
  SimVideoBuffer* a = pool.acquire();
  SimVideoBuffer* b = pool.acquire();
  SimVideoBuffer* c = pool.acquire();
  ASSERT_TRUE(a && b && c);
  // An exhausted pool answers null at once; it neither waits nor grows.
  EXPECT_EQ(pool.acquire(), nullptr);  // all out
  EXPECT_EQ(pool.inFlight(), 3);
  EXPECT_NE(a->frameNo(), b->frameNo());
  takeAndHandBack(b);
  EXPECT_EQ(pool.inFlight(), 2);
  // After this release b is the one free buffer, which makes the result of the next acquire
  // predictable.
  b->Release();
  // The size changes while a and c are still out, so resizing has to work with frames in flight.
  pool.resize(1920, 1080);
  SimVideoBuffer* again = pool.acquire();
  ASSERT_EQ(again, b);  // the freed buffer comes back, at the new size
  EXPECT_EQ(again->GetWidth(), 1920u);
  EXPECT_EQ(again->GetHeight(), 1080u);
  EXPECT_EQ(again->GetByteLength(), v210ByteLength(1920, 1080));
  EXPECT_EQ(pool.inFlight(), 3);
  for (SimVideoBuffer* x : {a, c, again}) {
    takeAndHandBack(x);
    x->Release();
  }
  EXPECT_EQ(pool.inFlight(), 0);
  EXPECT_TRUE(pool.violations().empty()) << pool.describeViolations();
  // The read comes after the buffer's last release and relies on the pool keeping released buffers
  // alive. This buffer made two trips, one before and one after the resize, hence at least four
  // states.
  const auto states = again->states();
  ASSERT_GE(states.size(), 4u);
  EXPECT_EQ(states[0].state, 2);
  EXPECT_EQ(states[1].state, 3);
}

TEST(hostsim_lib_FramePool, OptionsRefuseDataAndPoisonTheHandedBackPicture) {
  SimFramePoolOptions options;
  options.refuseData = true;
  SimFramePool pool(1, 48, 3, options);
  SimVideoBuffer* b = pool.acquire();
  // The pointer starts as a non-null dummy, so finding null afterwards proves that the refusal
  // wrote to it.
  void* data = reinterpret_cast<void*>(1);
  EXPECT_NE(b->GetDataPtr(&data), 0);
  EXPECT_EQ(data, nullptr);
  options.refuseData = false;
  options.poisonOnReturn = true;
  // The new options must reach a buffer that was acquired before they were set.
  pool.setOptions(options);
  b->SetState(2, 0, 0);
  b->SetCompletionStatus(100);
  b->SetState(3, 0, 0);
  // The bytes are read through data() because GetDataPtr after a hand-back would count as a
  // violation. Every byte of the picture must hold the poison value, row padding included.
  for (uint32_t i = 0; i < b->GetByteLength(); ++i) ASSERT_EQ(b->data()[i], 0xEE) << i;
  b->Release();
}

// Decodes pixel x of a v210 row.
uint32_t lumaAt(const uint8_t* row, uint32_t x) {
  // Six pixels share 16 bytes. Pixel 1919 lies in group 319, at byte 5104 of the row, and is the
  // last of its six.
  const uint8_t* group = row + (x / 6) * 16;
  uint32_t w[4];
  // Each word is put together from its bytes in little-endian order, whatever the machine's own
  // order. The top byte is widened to unsigned first, so that shifting it by 24 cannot run into a
  // sign bit.
  for (int k = 0; k < 4; ++k)
    w[k] = group[k * 4] | group[k * 4 + 1] << 8 | group[k * 4 + 2] << 16 | static_cast<uint32_t>(group[k * 4 + 3]) << 24;
  // A word holds three 10-bit samples, with luma and chroma alternating across the group. Luma
  // therefore sits in the middle of words 0 and 2, and at both ends of words 1 and 3.
  const uint32_t y[6] = {(w[0] >> 10) & 0x3FF, w[1] & 0x3FF, (w[1] >> 20) & 0x3FF,
                         (w[2] >> 10) & 0x3FF, w[3] & 0x3FF, (w[3] >> 20) & 0x3FF};
  return y[x % 6];
}

TEST(hostsim_lib_FramePool, TestPictureShowsBarsAndAGreyThatStepsEveryTwentyFiveFrames) {
  // Rows are padded up to whole groups of 48 pixels: (1920 + 47) / 48 gives 40, so a row is 5120
  // bytes.
  const uint32_t w = 1920, h = 1080, stride = ((w + 47) / 48) * 128;
  std::vector<uint8_t> picture(v210ByteLength(w, h));
  // Frames 24 and 25 stand on either side of the first step, and 100 is where the cycle begins
  // again.
  for (uint64_t frame : {0u, 24u, 25u, 50u, 75u, 100u}) {
    fillTestPicture(picture.data(), w, h, frame);
    EXPECT_EQ(lumaAt(picture.data(), 0), 721u);                 // white bar
    EXPECT_EQ(lumaAt(picture.data(), w - 1), 64u);              // black bar
    const uint8_t* bottom = picture.data() + static_cast<size_t>(h - 1) * stride;
    EXPECT_EQ(lumaAt(bottom, 0), testPictureGrey(frame));
    // Column 961 is the second pixel of its group, so this reads a different word from column 0 as
    // well as another part of the row.
    EXPECT_EQ(lumaAt(bottom, w / 2 + 1), testPictureGrey(frame));
  }
  // The grey is 64 plus 200 for each 25 frames, over a cycle of 100: frame 99 is in the fourth
  // step, 64 + 3 * 200 = 664, and frame 100 is back at 64.
  EXPECT_EQ(testPictureGrey(0), 64u);
  EXPECT_EQ(testPictureGrey(25), 264u);
  EXPECT_EQ(testPictureGrey(99), 664u);
  EXPECT_EQ(testPictureGrey(100), 64u);
}

TEST(hostsim_lib_Notification, WaitTofWakesOnArrivalAndTimesOutOtherwise) {
  ACFPtr<SimNotification> sink(new SimNotification);
  ACFPtr<SimNotifyParams> params(new SimNotifyParams);
  params->SetParams(123, 0, 1, 1);

  auto t0 = std::chrono::steady_clock::now();
  // The first argument is a number of tops of frame to get past: with one arrived, 0 succeeds and
  // 1 times out, as the calls below show. The second is the timeout in milliseconds.
  EXPECT_FALSE(sink->WaitTof(0, 30));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(29));

  // The top of frame arrives once this thread is seen blocked inside WaitTof.
  const pid_t waiterId = orutest::currentThreadId();
  std::atomic<bool> waiting{false};
  std::atomic<bool> sawBlocked{false};
  std::thread tof([&] {
    // The flag keeps a block that happens before the wait, such as during thread creation, from
    // being mistaken for it. If the block is never seen, the notification still goes out after
    // five seconds and sawBlocked stays false.
    sawBlocked = orutest::waitFor([&] { return waiting && orutest::threadIsBlocked(waiterId); },
                                  std::chrono::seconds(5));
    sink->Notify(HWSDK::kNotify_TopOfFrame, 0, static_cast<HWSDK::INotifyParams_TOFCallback*>(params.get()));
  });
  t0 = std::chrono::steady_clock::now();
  waiting = true;
  EXPECT_TRUE(sink->WaitTof(0, 5000));
  // The bound is well under the 5000 ms timeout, so the wait must have ended because of the
  // arrival.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2000));
  tof.join();
  EXPECT_TRUE(sawBlocked.load());
  EXPECT_FALSE(sink->WaitTof(1, 10));

  // Codes other than top of frame go to a separate list in order of arrival, and null parameters
  // are accepted.
  sink->Notify(HWSDK::kNotify_PlaybackInitialized, 0, nullptr);
  sink->Notify(HWSDK::kNotify_PlaybackReady, 0, nullptr);
  sink->Notify(HWSDK::kNotify_AudioClockChanged, 3, nullptr);
  const auto tops = sink->tops();
  ASSERT_EQ(tops.size(), 1u);
  EXPECT_TRUE(tops[0].hasParams);
  EXPECT_EQ(tops[0].ticks, 123u);
  EXPECT_EQ(tops[0].count, 0u);
  EXPECT_EQ(tops[0].flag1, 1u);
  EXPECT_EQ(tops[0].flag2, 1);
  const auto others = sink->others();
  ASSERT_EQ(others.size(), 3u);
  EXPECT_EQ(others[0].code, 0x3001u);
  EXPECT_EQ(others[1].code, 0x3004u);
  EXPECT_EQ(others[2].code, 0x4000u);
  EXPECT_EQ(others[2].value, 3);
  EXPECT_EQ(sink->count(0x3000), 1u);
  EXPECT_EQ(params->refCount(), 1u);  // the sink kept no reference

  // A cleared record keeps the counts and the latest top of frame.
  sink->clearRecords();
  EXPECT_TRUE(sink->tops().empty());
  EXPECT_TRUE(sink->others().empty());
  ASSERT_TRUE(sink->lastTop().has_value());
  EXPECT_EQ(sink->lastTop()->ticks, 123u);
  EXPECT_EQ(sink->count(0x3000), 1u);
  // The wait goes by the running count, not by the stored records, so clearing them does not make
  // an earlier arrival look new or lost.
  EXPECT_TRUE(sink->WaitTof(0, 10));
}

TEST(hostsim_lib_Notification, InjectedDelayMovesTheManualClock) {
  oru::os::ScopedManualClock clock(1'000'000'000ull);
  ACFPtr<SimNotification> sink(new SimNotification);
  // Arrivals are numbered from 1 here, so the delay of 40 ms falls on the second one.
  sink->delayAt(2, 40'000'000);
  std::atomic<int> hookCalls{0};
  sink->setHook([&](uint32_t code) { hookCalls += code == 0x3000; });
  for (int i = 0; i < 3; ++i) sink->Notify(0x3000, 0, nullptr);
  const auto tops = sink->tops();
  ASSERT_EQ(tops.size(), 3u);
  // The delay moves the clock before the arrival is stamped: the second reads 1.00 s + 0.04 s.
  // Nothing moves the clock after that, so the third has the same time.
  EXPECT_EQ(tops[0].arrivalNs, 1'000'000'000ull);
  EXPECT_EQ(tops[1].arrivalNs, 1'040'000'000ull);  // delayed once, at the second
  EXPECT_EQ(tops[2].arrivalNs, 1'040'000'000ull);
  EXPECT_FALSE(tops[0].hasParams);
  EXPECT_EQ(hookCalls.load(), 3);
}

TEST(hostsim_lib_AudioCallbacks, DeliversChunksOfCountingSamples) {
  ACFPtr<SimAudioCallbacks> audio(new SimAudioCallbacks(SimAudioCallbacks::Content::kCounter, 2, 1024));
  // Samples are interleaved, two ints to a frame. The -1 fill shows later which frames were left
  // untouched.
  std::vector<int> block(3000 * 2, -1);
  int count = 3000;
  int rec = 0;
  EXPECT_EQ(audio->MoveSamples(block.data(), 3000, &count, nullptr, 0, &rec), 0);
  EXPECT_EQ(count, 1024);
  EXPECT_EQ(rec, 0);
  count = 3000 - 1024;
  // The second call writes where the first stopped, and the counter must carry on from frame 1024
  // instead of starting over.
  EXPECT_EQ(audio->MoveSamples(block.data() + 1024 * 2, 3000 - 1024, &count, nullptr, 0, &rec), 0);
  EXPECT_EQ(count, 1024);
  for (int f = 0; f < 2048; ++f) {
    ASSERT_EQ(block[f * 2], SimAudioCallbacks::counterValue(f, 0)) << f;
    ASSERT_EQ(block[f * 2 + 1], SimAudioCallbacks::counterValue(f, 1)) << f;
  }
  EXPECT_EQ(block[2048 * 2], -1);  // nothing past what was reported
  EXPECT_EQ(audio->samplesDelivered(), 2048u);

  // Calls are numbered from 1 and two have been made, so the very next one fails. The one after it
  // succeeds again, and the failed call still counts towards the four checked below.
  audio->failOn(SimAudioCallbacks::Op::kMoveSamples, 3, -5);
  EXPECT_EQ(audio->MoveSamples(block.data(), 10, &count, nullptr, 0, &rec), -5);
  audio->overReport(4);
  count = 10;
  EXPECT_EQ(audio->MoveSamples(block.data(), 10, &count, nullptr, 0, &rec), 0);
  // The reported count is the 10 asked for plus the 4 extra.
  EXPECT_EQ(count, 14);
  int meters[8] = {};
  EXPECT_EQ(audio->Meters(block.data(), 10, 2, meters), 0);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(meters[i], i + 1);
  EXPECT_EQ(audio->FirstCallback(), 0);
  EXPECT_EQ(audio->ProcessInPlace(block.data(), block.data(), 20), 0);
  EXPECT_EQ(audio->calls(SimAudioCallbacks::Op::kMoveSamples), 4u);
  EXPECT_EQ(audio->calls(SimAudioCallbacks::Op::kFirstCallback), 1u);
  EXPECT_EQ(audio->calls(SimAudioCallbacks::Op::kProcessInPlace), 1u);
  EXPECT_EQ(audio->calls(SimAudioCallbacks::Op::kMeters), 1u);
}

// The card's pull of one block (3840 samples at 25 fps) through the relay: filled chunk by
// chunk, in order, never past the block, and a host failure answered as it came.
TEST(hostsim_lib_CardAudioRelay, FillsTheCardsBlockFromTheHostsChunks) {
  ACFPtr<SimAudioCallbacks> audio(new SimAudioCallbacks(SimAudioCallbacks::Content::kCounter, 2, 1024));
  CardAudioRelay relay(*audio);
  // The block has 160 frames more than the pull asks for, so a write past the end lands on the -1
  // fill and is seen.
  std::vector<int> block(4000 * 2, -1);
  // The card knows the relay only as a function and a context pointer, so the call is made in that
  // form.
  EXPECT_EQ(CardAudioRelay::function()(relay.context(), block.data(), 3840, nullptr, 0, 0), 0);
  EXPECT_EQ(audio->calls(SimAudioCallbacks::Op::kMoveSamples), 4u);  // 1024 x 3 + 768
  for (int f = 0; f < 3840; ++f) {
    ASSERT_EQ(block[f * 2], SimAudioCallbacks::counterValue(f, 0)) << f;
    ASSERT_EQ(block[f * 2 + 1], SimAudioCallbacks::counterValue(f, 1)) << f;
  }
  EXPECT_EQ(block[3840 * 2], -1);
  EXPECT_EQ(relay.pulls(), 1u);
  EXPECT_EQ(relay.samplesRequested(), 3840u);
  EXPECT_EQ(audio->samplesDelivered(), 3840u);

  // A host claiming more than it was asked for moves the relay no further than the block.
  audio->overReport(5000);
  EXPECT_EQ(CardAudioRelay::Pull(relay.context(), block.data(), 100, nullptr, 0, 0), 0);
  // The host claims 5100 samples for a request of 100. The relay must treat the block as full
  // after this one call.
  EXPECT_EQ(audio->calls(SimAudioCallbacks::Op::kMoveSamples), 5u);
  // The host's counter runs on across pulls: 3840 samples went before, so frame 99 of this block
  // holds number 3939.
  EXPECT_EQ(block[99 * 2], SimAudioCallbacks::counterValue(3840 + 99, 0));
  EXPECT_EQ(block[100 * 2], SimAudioCallbacks::counterValue(100, 0)) << "the rest stays as it was";
  audio->overReport(0);

  // Five MoveSamples calls have been made so far, four in the first pull and one in the second, so
  // the sixth is the first call of the next pull.
  audio->failOn(SimAudioCallbacks::Op::kMoveSamples, 6, -7);
  EXPECT_EQ(CardAudioRelay::Pull(relay.context(), block.data(), 3840, nullptr, 0, 0), -7);
  EXPECT_EQ(CardAudioRelay::Pull(nullptr, block.data(), 3840, nullptr, 0, 0), -1);
  // The failed pull is counted, but the one with a null context is not, as it has no relay to
  // count it.
  EXPECT_EQ(relay.pulls(), 3u);
}

TEST(hostsim_lib_ErrLog, RecordsEveryKindOfEntry) {
  ACFPtr<SimErrLog> log(new SimErrLog);
  int sample = 4;
  log->Log("text\n");
  log->LogError(ACF_E_FAIL, "/work/src/HWSDK_Generic_DeviceControl.cpp", 77, "Error Code: result");
  log->FatalAssertion(ACF_E_UNEXPECTED, "file", 9, "IsValidStreamType(in_eStream)");
  log->TakeSample(&sample, "sample", 12);
  log->StartInterval(&sample, "interval");
  log->StopInterval(&sample);
  const auto e = log->entries();
  ASSERT_EQ(e.size(), 6u);
  const SimErrLog::Kind kinds[] = {SimErrLog::Kind::kText,   SimErrLog::Kind::kError,         SimErrLog::Kind::kAssertion,
                                   SimErrLog::Kind::kSample, SimErrLog::Kind::kIntervalStart, SimErrLog::Kind::kIntervalStop};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(e[i].kind, kinds[i]) << i;
  EXPECT_EQ(e[1].line, 77);
  // A trailing part of the path is enough to match, so the check does not depend on where the
  // source tree lies. Code, file and text must all agree: the next two lines each change one of
  // them and find nothing.
  EXPECT_TRUE(log->has(ACF_E_FAIL, "src/HWSDK_Generic_DeviceControl.cpp", "Error Code: result"));
  EXPECT_FALSE(log->has(ACF_E_FAIL, "src/HWSDK_Generic.cpp", "Error Code: result"));
  EXPECT_FALSE(log->has(ACF_E_UNEXPECTED, "src/HWSDK_Generic_DeviceControl.cpp", "Error Code: result"));
  EXPECT_EQ(log->count("text\n"), 1u);
  log->clear();
  EXPECT_TRUE(log->entries().empty());
}

TEST(hostsim_lib_LiveCounters, CountEveryHostObjectUntilItsLastRelease) {
  // Counts are compared with this starting figure, so objects that were alive before the test do
  // not disturb it.
  const int before = liveObjects();
  {
    std::vector<ACFPtr<IACFUnknown>> held;
    ACFPtr<SimHost> host(new SimHost);
    const uint64_t calls = host->factory().calls().size();
    // The two arrays are parallel: entry i of the second is the interface asked of component i.
    const _acfUID kinds[] = {ACFCompID_ACFString, ACFCompID_HWSDKVideoFormat, ACFCompID_NotifyParams_TOFCallback,
                             ACFCompID_PluginDefinition, ACFCompID_ComponentDefinition, ACFCompID_HwInstanceContainer};
    const _acfUID iids[] = {IID_IACFString, IID_IVideo_BasicFormat, IID_INotifyParams_TOFCallback,
                            IID_IACFPluginDefinition, IID_IACFComponentDefinition, IID_IHw_InstanceEnumeration};
    ACFPtr<IACFComponentFactory> factory;
    ASSERT_EQ(host->QueryInterface(IID_IACFComponentFactory, factory.outVoid()), ACF_OK);
    // 97 is 16 * 6 + 1, so the first kind is made 17 times and the others 16.
    for (int i = 0; i < 97; ++i) {
      ACFPtr<IACFUnknown> object;
      ASSERT_EQ(factory->CreateInstance(kinds[i % 6], nullptr, iids[i % 6], object.outVoid()), ACF_OK);
      held.push_back(object);
    }
    EXPECT_EQ(host->factory().calls().size(), calls + 97);
    EXPECT_EQ(SimString::live(), 17);
    EXPECT_EQ(SimVideoFormat::live(), 16);
    EXPECT_EQ(liveObjects(), before + 100);  // with the host, its factory and manager
    // Host objects are not framework objects of the plug-in's: a hundred of them leave
    // the plug-in free to unload.
    EXPECT_EQ(CACFUnknown::GetActiveObjectCount(), 0);
    held.clear();
    EXPECT_EQ(SimString::live(), 0);
    EXPECT_EQ(SimPluginDefinition::live(), 1);  // the last of each kept by the factory
    // The factory still holds references of its own at this point; they have to be dropped before
    // the definitions and containers can reach zero.
    host->releaseAll();
    EXPECT_EQ(SimPluginDefinition::live(), 0);
    EXPECT_EQ(SimInstanceContainer::live(), 0);
  }
  // The count is taken outside the block, once the host and the factory pointer have gone out of
  // scope too.
  EXPECT_EQ(liveObjects(), before);
}

// Lines written into the pipe in pieces are read whole; a clear forgets the complete lines
// and keeps the one still being written.
TEST(hostsim_lib_ServicePipeReader, ReadsWholeLinesAndAClearKeepsTheUnfinishedOne) {
  ServicePipeReader reader;
  ASSERT_FALSE(reader.path().empty());
  // A non-blocking open of a pipe for writing fails when nobody has it open for reading, so
  // success also shows that the reader is already listening.
  const int fd = open(reader.path().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  auto write = [fd](const std::string& text) {
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  };
  write("START\nST");
  ASSERT_TRUE(reader.waitForLines(1, std::chrono::seconds(5)));
  EXPECT_EQ(reader.lines(), std::vector<std::string>{"START"});
  reader.clearLines();
  EXPECT_TRUE(reader.lines().empty());
  // This completes the "ST" written before the clear. Had the clear dropped that piece, the line
  // would read "OP".
  write("OP\n");
  ASSERT_TRUE(reader.waitForLines(1, std::chrono::seconds(5)));
  EXPECT_EQ(reader.lines(), std::vector<std::string>{"STOP"});
  close(fd);
}

TEST(hostsim_lib_Host, AnswersItsServicesAndTheirFailures) {
  {
    ACFPtr<SimHost> host(new SimHost);
    ACFPtr<IACFSingletonManager> manager;
    ASSERT_EQ(host->QueryInterface(IID_IACFSingletonManager, manager.outVoid()), ACF_OK);
    ACFPtr<SimString> object(new SimString);
    const _acfUID comp = ACFCompID_ACFString, clsid = ACFCompID_HWSDKVideoFormat;
    EXPECT_EQ(manager->RegisterSingleton(comp, clsid, static_cast<IACFString*>(object.get())), ACF_OK);
    // One reference is the test's and the other the manager's; releaseAll below gives the second
    // back.
    EXPECT_EQ(object->refCount(), 2u);
    EXPECT_TRUE(host->singletons().Lookup(comp, clsid));
    // The order of the pair matters: the same two ids swapped are a different key.
    EXPECT_FALSE(host->singletons().Lookup(clsid, comp));
    host->refuse(ACFCompID_ACFString, ACF_E_OUTOFMEMORY);
    ACFPtr<IACFComponentFactory> factory;
    ASSERT_EQ(host->QueryInterface(IID_IACFComponentFactory, factory.outVoid()), ACF_OK);
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateInstance(ACFCompID_ACFString, nullptr, IID_IACFString, &out), ACF_E_OUTOFMEMORY);
    EXPECT_EQ(out, nullptr);
    // The refusal is tied to one component. This one can be created but does not offer the string
    // interface, so the failure is a different code.
    EXPECT_EQ(factory->CreateInstance(ACFCompID_HWSDKVideoFormat, nullptr, IID_IACFString, &out), ACF_E_NOINTERFACE);
    // Failed creations are recorded as well, so both calls above count.
    EXPECT_EQ(host->factory().calls().size(), 2u);
    host->factory().clearCalls();  // the record goes, the refusal stays
    EXPECT_TRUE(host->factory().calls().empty());
    EXPECT_EQ(factory->CreateInstance(ACFCompID_ACFString, nullptr, IID_IACFString, &out), ACF_E_OUTOFMEMORY);
    EXPECT_EQ(host->factory().calls().size(), 1u);
    host->releaseAll();
    EXPECT_EQ(object->refCount(), 1u);
  }
  SimHost::Options bare;
  bare.singletonManager = false;
  bare.componentFactory = false;
  ACFPtr<SimHost> host(new SimHost(bare));
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(host->QueryInterface(IID_IACFSingletonManager, &out), ACF_E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(host->QueryInterface(IID_IACFComponentFactory, &out), ACF_E_NOINTERFACE);
  // The base interface is answered even with both services switched off. It comes with a
  // reference, which the next line must release or the host would outlive the test.
  EXPECT_EQ(host->QueryInterface(IID_IACFUnknown, &out), ACF_OK);
  static_cast<IACFUnknown*>(out)->Release();
}

}  // namespace

namespace {

TEST(hostsim_lib_InstanceContainer, AddsSelectsByNameAndAnswersWithoutSelection) {
  using namespace hostsim;
  ACFPtr<SimInstanceContainer> c(new SimInstanceContainer);
  HWcommon::IHw_Instance* selected = reinterpret_cast<HWcommon::IHw_Instance*>(1);
  EXPECT_FALSE(c->IsHwInstanceSelected());
  EXPECT_EQ(c->GetSelectedHwInstance(&selected), ACF_E_FAIL);
  EXPECT_EQ(selected, nullptr);

  EXPECT_EQ(c->AddHwInstance("VelmoraPlusFamily", "Velmora Plus", "DeduVU_qarn.acf", 0, ACFCompID_ACFString), ACF_OK);
  c->addInstance("OtherFamily", "Other", ACFCompID_ACFString);
  EXPECT_EQ(c->GetNumHwInstances(), 2u);
  EXPECT_EQ(c->SelectHwInstance("Other", 0), ACF_OK);
  ASSERT_EQ(c->GetSelectedHwInstance(&selected), ACF_OK);
  EXPECT_STREQ(selected->GetFamilyName(), "OtherFamily");
  selected->Release();
  // Index 0 is the instance added first, so the selection moves away from "Other".
  EXPECT_EQ(c->SelectHwInstance(nullptr, 0), ACF_OK);  // by index when no name is given
  ASSERT_EQ(c->GetSelectedHwInstance(&selected), ACF_OK);
  EXPECT_STREQ(selected->GetInstanceName(), "Velmora Plus");
  _acfUID comp{};
  EXPECT_EQ(selected->GetComponentID(&comp), ACF_OK);
  EXPECT_TRUE(comp == ACFCompID_ACFString);
  selected->Release();
  // A name that is not found is an error even though index 0 exists: the index does not stand in
  // for a wrong name.
  EXPECT_EQ(c->SelectHwInstance("Missing", 0), ACF_E_INVALIDARG);
  EXPECT_EQ(c->instance(0)->file(), "DeduVU_qarn.acf");

  c->failAddWith(ACF_E_FAIL);
  EXPECT_EQ(c->AddHwInstance("F", "N", "f", 0, ACFCompID_ACFString), ACF_E_FAIL);
  EXPECT_EQ(c->GetNumHwInstances(), 2u);
  // The count covers the successful and the failed AddHwInstance; addInstance goes past it.
  EXPECT_EQ(c->addCalls(), 2);

  void* out = nullptr;
  ASSERT_EQ(c->QueryInterface(IID_IHw_InstanceAddition, &out), ACF_OK);
  // The object has several interface bases at different addresses, and a void pointer carries no
  // type to adjust by. QueryInterface must return the address of the very base asked for, or calls
  // through it would use the wrong table.
  EXPECT_EQ(static_cast<HWcommon::IHw_InstanceAddition*>(out),
            static_cast<HWcommon::IHw_InstanceAddition*>(c.get()));  // the addition part, not the first base
  static_cast<HWcommon::IHw_InstanceAddition*>(out)->Release();
}

}  // namespace
