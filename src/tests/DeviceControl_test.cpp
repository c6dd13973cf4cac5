// The device control's creation, identity, answers, formats, video set-up and stream
// registrations, on a real card and the host simulator's objects.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <string>
#include <thread>
#include <atomic>

#include "DeviceFixture.h"
#include "SimFramePool.h"
#include "SimNotification.h"
#include "SimString.h"
#include "SimVideoFormat.h"
#include "WaitFor.h"

namespace devicetest {
namespace {

using namespace std::chrono_literals;
using orutest::waitFor;
namespace VF = HWSDK::Video_Format;

// Each row spoils one argument of an otherwise good call, so the answer can be traced to that
// argument. This runs without the device fixture, because no device may come into being.
TEST(DeviceCreation, RefusalsAreLoggedExceptForAMissingLog) {
  ScopedHome home;
  ACFPtr<hostsim::SimErrLog> log(new hostsim::SimErrLog);
  ASSERT_EQ(InitializeErrorHelper(log.get()), ACF_OK);
  ACFPtr<hostsim::SimHost> host(new hostsim::SimHost);
  auto instance = MakeInstance();
  auto other = MakeInstance("OtherFamily");
  HWSDK::IHw_Control* out = nullptr;
  struct Row {
    HWcommon::IHw_Instance* instance;
    HWSDK::IErrLog* log;
    IACFUnknown* host;
    HWSDK::IHw_Control** out;
    AcfResult expected;
    const char* logged;  // null: no entry
  } rows[] = {
      {instance.get(), nullptr, host.get(), &out, ACF_E_POINTER, nullptr},
      {instance.get(), log.get(), nullptr, &out, ACF_E_POINTER, "Error Code: ACF_E_POINTER"},
      {nullptr, log.get(), host.get(), &out, ACF_E_POINTER, "Error Code: ACF_E_POINTER"},
      {instance.get(), log.get(), host.get(), nullptr, ACF_E_POINTER, "Error Code: ACF_E_POINTER"},
      {other.get(), log.get(), host.get(), &out, ACF_E_INVALIDARG, "Error Code: ACF_E_INVALIDARG"},
  };
  for (const auto& row : rows) {
    log->clear();
    EXPECT_EQ(Generic_DeviceControl::AcquireDeviceControl(row.instance, row.log, row.host, row.out), row.expected);
    // This holds for the row with a null output too, since nothing may write to the variable there
    // either.
    EXPECT_EQ(out, nullptr);
    if (row.logged) {
      EXPECT_EQ(log->entries().size(), 1u);
      EXPECT_TRUE(log->has(row.expected, "src/HWSDK_Generic_DeviceControl", row.logged));
    } else {
      EXPECT_TRUE(log->entries().empty());
    }
  }
  // The error helper is released before the last reference to the log is dropped. If it still held
  // the log, the count of live objects below would not reach 0.
  instance.reset();
  other.reset();
  host.reset();
  ReleaseErrorHelper();
  log.reset();
  EXPECT_EQ(hostsim::liveObjects(), 0);
}

TEST_F(DeviceTest, CreationValuesAndParts) {
  EXPECT_EQ(device->GetWrapperCount(), 30u);
  const GenericFormat format = device->GetCurrentGenericFormat();
  EXPECT_EQ(format.videoFormat, kGenericVideoFormat_1080p30);
  EXPECT_EQ(format.frameBufferFormat, kGenericFrameBufferFormat_YCbCr8bits);
  // Creating the control already acquires the hardware once, which is the count that later
  // acquisitions add to.
  EXPECT_EQ(device->GetHardwareAcquired(), 1);
  EXPECT_EQ(device->GetAcquisitionCount(), 1);
  EXPECT_FALSE(device->IsVideoStarted());

  const _acfUID* parts[] = {&IID_IHw_Control, &IID_IACFUnknown, &IID_IVideo_Stream, &IID_IAudio_Stream,
                            &IID_IHw_Capabilities, &IID_IHw_Check, &IID_IHw_Sharing, &IID_ILTC_Input,
                            &IID_ILTC_Output};
  for (const _acfUID* iid : parts) {
    ACFPtr<IACFUnknown> part;
    ASSERT_EQ(control->QueryInterface(*iid, part.outVoid()), ACF_OK);
    ASSERT_TRUE(part);
  }
  // Asking for IACFUnknown must give the control's IHw_Control base, so that two references can be
  // compared for identity. The cast to that base comes before the one to void because the device's
  // bases lie at different addresses.
  ACFPtr<IACFUnknown> primary;
  ASSERT_EQ(control->QueryInterface(IID_IACFUnknown, primary.outVoid()), ACF_OK);
  EXPECT_EQ(static_cast<void*>(primary.get()), static_cast<void*>(static_cast<HWSDK::IHw_Control*>(device)));
  // The component factory is not a part of the device: the query hands out the host's own factory
  // object.
  ACFPtr<IACFUnknown> factory;
  ASSERT_EQ(control->QueryInterface(IID_IACFComponentFactory, factory.outVoid()), ACF_OK);
  EXPECT_EQ(static_cast<void*>(factory.get()),
            static_cast<void*>(static_cast<IACFComponentFactory*>(&host->factory())));
  // Starts as a non-null value so that the check below can tell that a failed query writes null.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(control->QueryInterface(IID_IPlugin_Setup, &none), ACF_E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(control->QueryInterface(IID_IHw_Control, nullptr), ACF_E_POINTER);

  ACFPtr<HWcommon::IHw_Instance> own;
  ASSERT_EQ(control->GetHwInstance(own.out()), ACF_OK);
  EXPECT_EQ(own.get(), instance.get());
  EXPECT_EQ(control->GetHwInstance(nullptr), ACF_E_POINTER);
  // The refused queries and the null output above are answered without a log entry.
  EXPECT_EQ(deviceErrors(), 0u);
}

TEST_F(DeviceTest, SmallAnswers) {
  unsigned int delay = 0;
  EXPECT_EQ(control->GetStartDelayInFrames(&delay), ACF_OK);
  EXPECT_EQ(delay, 12u);
  HWSDK::SystemStatus status{};
  EXPECT_EQ(device->SystemCheck(&status, nullptr), ACF_OK);
  EXPECT_EQ(status, 0x7FFFFFFF);
  EXPECT_EQ(device->SystemCheck(nullptr, nullptr), ACF_E_POINTER);
  ACFPtr<IACFString> name;
  ASSERT_EQ(control->LockedToName(name.out()), ACF_OK);
  EXPECT_EQ(static_cast<hostsim::SimString*>(name.get())->text(), "Generic Source");
  // A null name output is answered with ACF_E_INVALIDARG, where the other calls here answer
  // ACF_E_POINTER.
  EXPECT_EQ(control->LockedToName(nullptr), ACF_E_INVALIDARG);
  // Starts at a value other than done, so the first pass of the loop shows that the status is
  // written. Type 9 is answered like the others.
  HWSDK::ResetStatus reset = static_cast<HWSDK::ResetStatus>(7);
  for (int type : {1, 2, 3, 9}) {
    EXPECT_EQ(control->Reset(static_cast<HWSDK::ResetType>(type), &reset), ACF_OK);
    EXPECT_EQ(reset, HWSDK::kResetStatus_Done);
  }
  EXPECT_EQ(control->Reset(HWSDK::kResetType_Buffer, nullptr), ACF_E_POINTER);
  unsigned int count = 0;
  EXPECT_EQ(device->GetVideoUnderrunCount(&count), ACF_OK);
  EXPECT_EQ(device->GetVideoOverrunCount(&count), ACF_OK);
  EXPECT_EQ(deviceErrors(), 0u);

  // The logged ones.
  EXPECT_EQ(control->GetStartDelayInFrames(nullptr), ACF_E_POINTER);
  EXPECT_TRUE(logged(ACF_E_POINTER, "Error Code: ACF_E_POINTER"));
  HWSDK::IHw_VersionedResource* resource = nullptr;
  // The device has two resources, at index 0 and 1, so index 2 is the first beyond the end. It is
  // answered with ACF_FALSE, not an error code, but still logged.
  EXPECT_EQ(device->GetVersionedResourceByIndex(2, &resource), ACF_FALSE);
  EXPECT_TRUE(logged(ACF_FALSE, "Error Code: ACF_FALSE"));
  void* enumerator = nullptr;
  EXPECT_EQ(device->GetDeviceEnumerator(IID_IVideo_FormatEnumerator, &enumerator), ACF_E_OUTOFMEMORY);
  EXPECT_TRUE(logged(ACF_E_OUTOFMEMORY, "Error Code: ACF_E_OUTOFMEMORY"));
  HWSDK::AudioSampleRate rate{};
  EXPECT_EQ(device->GetCurrentOutputSampleRate(&rate), ACF_E_UNEXPECTED);
  EXPECT_TRUE(logged(ACF_E_UNEXPECTED, "Error Code: ACF_E_UNEXPECTED"));
  // One entry for each of the four refusals since the last count; the earlier null outputs added
  // none.
  EXPECT_EQ(deviceErrors(), 4u);
}

// The result and the written value are separate. In the rows answered with 0 the value is still
// set to 0 and not left at 42, so a caller can't read an unwritten output as a sign of a missing
// capability.
TEST_F(DeviceTest, CapabilitiesTable) {
  struct Row {
    int type;
    AcfResult answer;
    int value;
  };
  const Row booleans[] = {{0, 0, 0}, {1, 1, 0}, {2, 1, 1}, {3, 1, 0}, {4, 1, 0},  {5, 1, 0},
                          {6, 1, 0}, {7, 0, 0}, {8, 0, 0}, {9, 1, 1}, {10, 0, 0}, {11, 1, 1}, {12, 0, 0}};
  for (const auto& row : booleans) {
    int value = 42;
    EXPECT_EQ(device->DetermineCapabilities(static_cast<HWSDK::CapabilitiesBooleanType>(row.type), &value),
              row.answer)
        << row.type;
    EXPECT_EQ(value, row.value) << row.type;
  }
  const Row integers[] = {{0, 0, 0}, {1, 1, 8}, {2, 0, 0}};
  for (const auto& row : integers) {
    int value = 42;
    EXPECT_EQ(device->DetermineCapabilities(static_cast<HWSDK::CapabilitiesSInt32Type>(row.type), &value),
              row.answer);
    EXPECT_EQ(value, row.value) << row.type;
  }
  // The unsigned and string overloads answer ACF_OK but write nothing, so a caller must set the
  // variable beforehand. The string pointer is a marker that is compared and never followed.
  unsigned int unsignedValue = 42;
  EXPECT_EQ(device->DetermineCapabilities(static_cast<HWSDK::CapabilitiesUInt32Type>(1), &unsignedValue), ACF_OK);
  EXPECT_EQ(unsignedValue, 42u);
  IACFString* text = reinterpret_cast<IACFString*>(0x1);
  EXPECT_EQ(device->DetermineCapabilities(static_cast<HWSDK::CapabilitiesStringType>(1), &text), ACF_OK);
  EXPECT_EQ(text, reinterpret_cast<IACFString*>(0x1));
}

TEST(FirstPossibleTopOfFrame, HalfAFramePlusOneMillisecondDecides) {
  struct Row {
    unsigned long long count;
    double frameMs, estimateMs;
    unsigned long long first;
  } rows[] = {{100, 40.0, 30.0, 102}, {100, 40.0, 10.0, 103}, {100, 40.0, 21.0, 102},
              {100, 40.0, 20.9, 103}, {0, 16.7, 16.7, 2},     {7, 16.7, 5.0, 10}};
  for (const auto& row : rows) {
    EXPECT_EQ(Generic_DeviceControl::FirstPossibleTopOfFrame(row.count, row.frameMs, row.estimateMs), row.first)
        << row.estimateMs;
  }
}

class DeviceFormats : public DeviceTest {
 protected:
  GenericFormat current() { return device->GetCurrentGenericFormat(); }
  // Returns the video part as a counted reference to the device. A test that releases the control
  // to end the device must let go of this one as well.
  ACFPtr<HWSDK::IVideo_Stream> video() {
    ACFPtr<HWSDK::IVideo_Stream> part;
    EXPECT_EQ(control->QueryInterface(IID_IVideo_Stream, part.outVoid()), ACF_OK);
    return part;
  }
};

// Size and rate choose the video format and the pixel layout chooses the buffer format, each on
// its own. An unsupported layout keeps the video format and answers ACF_FALSE without logging; an
// unknown size keeps the buffer format but is an error and is logged.
TEST_F(DeviceFormats, OutputFormatsTable) {
  struct Row {
    int32_t width, height, rate, pixel, component;
    AcfResult answer;
    GenericVideoFormat video;
    GenericFrameBufferFormat buffer;
    bool logged;
  } rows[] = {
      {1280, 720, 25, VF::kPixelFormat_CbYCrY, VF::kComponent_V210, ACF_OK, kGenericVideoFormat_720p25,
       kGenericFrameBufferFormat_YCbCr10bits, false},
      {1280, 720, 25, VF::kPixelFormat_CbYCrY, VF::kComponent_8Bit, ACF_OK, kGenericVideoFormat_720p25,
       kGenericFrameBufferFormat_YCbCr8bits, false},
      {1280, 720, 25, VF::kPixelFormat_ARGB, VF::kComponent_8Bit, ACF_FALSE, kGenericVideoFormat_720p25,
       kGenericFrameBufferFormat_None, false},
      {1000, 700, 25, VF::kPixelFormat_CbYCrY, VF::kComponent_V210, ACF_E_UNEXPECTED, kGenericVideoFormat_Unknown,
       kGenericFrameBufferFormat_YCbCr10bits, true},
  };
  auto stream = video();
  for (const auto& row : rows) {
    hostLog->clear();
    auto format = hostsim::makeVideoFormat(row.width, row.height, VF::kFieldOrder_Progressive, row.rate, row.pixel,
                                           row.component);
    EXPECT_EQ(stream->SetOutputFormat(format.get()), row.answer) << row.width << " " << row.component;
    EXPECT_EQ(current().videoFormat, row.video);
    EXPECT_EQ(current().frameBufferFormat, row.buffer);
    EXPECT_EQ(deviceErrors(), row.logged ? 1u : 0u);
  }
  // Input and output share one current format, so this overwrites what the table left. Progressive
  // 1080 at 30 becomes the psf variant here, although the device itself starts out with 1080p30.
  auto input = hostsim::makeVideoFormat(1920, 1080, VF::kFieldOrder_Progressive, 30);
  EXPECT_EQ(stream->SetInputFormat(input.get()), ACF_OK);
  EXPECT_EQ(current().videoFormat, kGenericVideoFormat_1080psf30);
  EXPECT_EQ(current().frameBufferFormat, kGenericFrameBufferFormat_YCbCr10bits);
}

TEST_F(DeviceFormats, UnknownFormatPlaysAs525AndVideoSetUpIsSkippedWhenUnchanged) {
  auto stream = video();
  auto bad = hostsim::makeVideoFormat(1000, 700, VF::kFieldOrder_Progressive, 25);
  EXPECT_EQ(stream->SetOutputFormat(bad.get()), ACF_E_UNEXPECTED);
  // The unknown format was refused above but is still the current one. The set-up doesn't fail on
  // it: the card gets 525 lines at 59.94 with 8 bits instead.
  EXPECT_EQ(control->ConfigureStream(HWSDK::kStreamType_Video, HWSDK::kStreamMode_PlayStreaming), ACF_OK);
  GenericVideoFormat format{};
  GenericFrameBufferFormat buffer{};
  bool playback = false;
  card->GetCurrentFormat(&format, &buffer, &playback);
  EXPECT_EQ(format, kGenericVideoFormat_525x59_94);
  EXPECT_EQ(buffer, kGenericFrameBufferFormat_YCbCr8bits);
  EXPECT_TRUE(playback);
  EXPECT_EQ(card->GetCurrentMode(), kGenericMode_Playback);

  // Audio and mode 0 touch nothing.
  auto other = hostsim::makeVideoFormat(1280, 720, VF::kFieldOrder_Progressive, 25);
  // The new format is accepted by the device but doesn't reach the card yet. Only a video set-up
  // with a real mode passes it on, so the card still reports the 525 format after the two calls
  // that follow.
  EXPECT_EQ(stream->SetOutputFormat(other.get()), ACF_OK);
  EXPECT_EQ(control->ConfigureStream(HWSDK::kStreamType_Audio, HWSDK::kStreamMode_PlayStreaming), ACF_OK);
  EXPECT_EQ(control->ConfigureStream(HWSDK::kStreamType_Video, HWSDK::kStreamMode_None), ACF_OK);
  // Outputs the caller doesn't want may be null.
  card->GetCurrentFormat(&format, nullptr, nullptr);
  EXPECT_EQ(format, kGenericVideoFormat_525x59_94);
}

// A capture set-up the card refuses is logged (and answered 0); the playback set-up that
// follows with the same format sets the card up again, and frames flow.
TEST_F(DeviceFormats, RefusedCaptureSetUpThenPlaybackRunsAgain) {
  ACFPtr<hostsim::SimNotification> sink(new hostsim::SimNotification);
  ASSERT_EQ(control->SetNotificationCallback(sink.get()), ACF_OK);
  auto stream = video();
  auto format = hostsim::makeVideoFormat(1280, 720, VF::kFieldOrder_Progressive, 25);
  ASSERT_EQ(stream->SetOutputFormat(format.get()), ACF_OK);

  // The caller sees ACF_OK although the card refused, so the failure shows only in the log, with
  // the card's own code 1, and in the missing notification.
  EXPECT_EQ(control->ConfigureStream(HWSDK::kStreamType_Video, HWSDK::kStreamMode_Capture), ACF_OK);
  EXPECT_EQ(deviceErrors(), 1u);
  EXPECT_TRUE(logged(1, "Error Code: result"));
  // The card keeps the capture mode even though the set-up failed, so its mode alone doesn't tell
  // whether it is ready.
  EXPECT_EQ(card->GetCurrentMode(), kGenericMode_Capture);
  EXPECT_EQ(sink->count(HWSDK::kNotify_PlaybackInitialized), 0u);

  // The format hasn't changed since the refused attempt. Skipping the set-up on the format alone
  // would leave the card in capture mode.
  EXPECT_EQ(control->ConfigureStream(HWSDK::kStreamType_Video, HWSDK::kStreamMode_PlayStreaming), ACF_OK);
  EXPECT_EQ(card->GetCurrentMode(), kGenericMode_Playback);
  EXPECT_EQ(sink->count(HWSDK::kNotify_PlaybackInitialized), 1u);
  EXPECT_EQ(sink->count(HWSDK::kNotify_PlaybackReady), 1u);
  // Unchanged: no second set-up.
  EXPECT_EQ(control->ConfigureStream(HWSDK::kStreamType_Video, HWSDK::kStreamMode_PlayStreaming), ACF_OK);
  EXPECT_EQ(sink->count(HWSDK::kNotify_PlaybackInitialized), 1u);

  // These buffers have the full size of the configured format, since the frames are really played
  // here.
  hostsim::SimFramePool pool(8, 1280, 720);
  ASSERT_EQ(control->RegisterStreamForSyncStart(HWSDK::kStreamType_Video, HWSDK::kStreamMode_PlayStreaming),
            ACF_OK);
  unsigned long long start = 0;
  ASSERT_EQ(control->SyncStartRegisteredStreams(0, &start), ACF_OK);
  // Two top-of-frame notices show that the playback clock is running before the first frame is
  // sent.
  EXPECT_TRUE(waitFor([&] { return sink->tofCount() >= 2; }, 5000ms));
  for (int i = 0; i < 4; ++i) {
    hostsim::SimVideoBuffer* buffer = pool.acquire();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(stream->SendVideoToPlayback(buffer), ACF_OK);
    buffer->Release();
  }
  // The device is still alive and no reset was made, so buffers that come back here were handed
  // back by the running playback.
  EXPECT_TRUE(waitFor([&] { return pool.returned() == 4; }, 5000ms)) << pool.returned();
  EXPECT_EQ(control->RegisterStreamForStop(HWSDK::kStreamType_Video), ACF_OK);
  EXPECT_EQ(control->StopRegisteredStreams(), ACF_OK);
  EXPECT_TRUE(pool.violations().empty()) << pool.describeViolations();
  // The video part refers to the same device as the control, so it goes first; otherwise releasing
  // the control would not end the device.
  stream.reset();
  format.reset();
  control.reset();
  EXPECT_EQ(pool.inFlight(), 0);
}

TEST_F(DeviceTest, SyncStartAndStopFollowTheRegistrations) {
  ACFPtr<hostsim::SimNotification> sink(new hostsim::SimNotification);
  ASSERT_EQ(control->SetNotificationCallback(sink.get()), ACF_OK);
  auto format = hostsim::makeVideoFormat(1280, 720, VF::kFieldOrder_Progressive, 25);
  ASSERT_EQ(device->SetOutputFormat(format.get()), ACF_OK);
  ASSERT_EQ(control->ConfigureStream(HWSDK::kStreamType_Video, HWSDK::kStreamMode_PlayStreaming), ACF_OK);

  // Nothing registered: nothing starts, the start is written.
  unsigned long long start = 0;
  ASSERT_EQ(control->SyncStartRegisteredStreams(0, &start), ACF_OK);
  // Read after the start call, so it is at least the count the start was worked out from. The
  // start lies 2 or 3 frames past that count, which gives the two bounds below.
  const unsigned long long now = card->GetTopOfFrameCount();
  EXPECT_GE(start, 2u);
  EXPECT_LE(start, now + 3);
  EXPECT_FALSE(device->IsVideoStarted());
  EXPECT_EQ(control->SyncStartRegisteredStreams(0, nullptr), ACF_E_POINTER);

  // A later requested start is kept.
  ASSERT_EQ(control->RegisterStreamForSyncStart(HWSDK::kStreamType_Audio, HWSDK::kStreamMode_PlayStreaming), ACF_OK);
  ASSERT_EQ(control->RegisterStreamForSyncStart(HWSDK::kStreamType_Video, HWSDK::kStreamMode_PlayStreaming), ACF_OK);
  // The requested start lies far beyond the first possible one, so it comes back as it is. The
  // result is the later of the two.
  ASSERT_EQ(control->SyncStartRegisteredStreams(1000000, &start), ACF_OK);
  EXPECT_EQ(start, 1000000u);
  EXPECT_TRUE(device->IsVideoStarted());
  EXPECT_EQ(device->VideoStart(5), ACF_OK);  // already started: nothing more
  // A running stream can't be set up again. The refusal has its own code and leaves no log entry,
  // as the count at the end shows.
  EXPECT_EQ(control->ConfigureStream(HWSDK::kStreamType_Video, HWSDK::kStreamMode_PlayStreaming),
            ACF_E_VIDEO_RUNNING);

  // Stop: only what is registered; then both.
  ASSERT_EQ(control->RegisterStreamForStop(HWSDK::kStreamType_Audio), ACF_OK);
  ASSERT_EQ(control->StopRegisteredStreams(), ACF_OK);
  EXPECT_TRUE(device->IsVideoStarted());
  ASSERT_EQ(control->RegisterStreamForStop(HWSDK::kStreamType_Video), ACF_OK);
  ASSERT_EQ(control->StopRegisteredStreams(), ACF_OK);
  EXPECT_FALSE(device->IsVideoStarted());
  EXPECT_EQ(control->RegisterStreamForSyncStart(HWSDK::kStreamType_LTC, HWSDK::kStreamMode_PlayStreaming),
            ACF_E_INVALIDARG);
  EXPECT_EQ(control->RegisterStreamForStop(static_cast<HWSDK::StreamType>(-1)), ACF_E_INVALIDARG);
  EXPECT_EQ(deviceErrors(), 3u);  // the null out and the two refused registrations
}

// A card whose playback stop fails; it counts the audio starts and stops.
class FailingStopCard : public CVelmoraTransmitterPlugin {
 public:
  using CVelmoraTransmitterPlugin::CVelmoraTransmitterPlugin;
  // Fails without calling the base class, so the playback is not stopped by this call. The device
  // must cope with a card that refuses.
  long Stop() override { return 1; }
  // Counts the call and passes it on, so audio really runs and its state in the device stays true
  // to the card.
  long StartAudio(long long value) override {
    ++audioStarts;
    return CVelmoraTransmitterPlugin::StartAudio(value);
  }
  long StopAudio() override {
    ++audioStops;
    return CVelmoraTransmitterPlugin::StopAudio();
  }
  std::atomic<int> audioStarts{0};
  std::atomic<int> audioStops{0};
};

TEST(DeviceStop, AFailingVideoStopStillStopsAudioAndIsReturned) {
  // The maker is shared by the whole process and is used when a control is created. It must be in
  // place before AcquireDeviceControl, and it is taken out right after it so that later tests get
  // the usual card.
  Generic_DeviceControl::SetCardMakerForTests(
      [](HWcommon::ErrLog_unowned& log, IACFUnknown* host) -> CVelmoraTransmitterPlugin* {
        return new FailingStopCard(log, host);
      });
  ScopedHome home;
  ACFPtr<hostsim::SimErrLog> log(new hostsim::SimErrLog);
  ASSERT_EQ(InitializeErrorHelper(log.get()), ACF_OK);
  ACFPtr<hostsim::SimHost> host(new hostsim::SimHost);
  auto instance = MakeInstance();
  ACFPtr<HWSDK::IHw_Control> control;
  ASSERT_EQ(Generic_DeviceControl::AcquireDeviceControl(instance.get(), log.get(), host.get(), control.out()), ACF_OK);
  Generic_DeviceControl::SetCardMakerForTests(nullptr);
  auto* device = static_cast<Generic_DeviceControl*>(control.get());
  // The checked cast also proves that the control was built with the card from the maker; with
  // another card it would give null.
  auto* card = dynamic_cast<FailingStopCard*>(device->GetCard());
  ASSERT_NE(card, nullptr);
  auto format = hostsim::makeVideoFormat(1280, 720, VF::kFieldOrder_Progressive, 25);
  ASSERT_EQ(device->SetOutputFormat(format.get()), ACF_OK);
  ASSERT_EQ(control->ConfigureStream(HWSDK::kStreamType_Video, HWSDK::kStreamMode_PlayStreaming), ACF_OK);
  ASSERT_EQ(control->RegisterStreamForSyncStart(HWSDK::kStreamType_Audio, HWSDK::kStreamMode_PlayStreaming), ACF_OK);
  ASSERT_EQ(control->RegisterStreamForSyncStart(HWSDK::kStreamType_Video, HWSDK::kStreamMode_PlayStreaming), ACF_OK);
  unsigned long long start = 0;
  ASSERT_EQ(control->SyncStartRegisteredStreams(0, &start), ACF_OK);
  // Both streams are registered for one stop, so the failure of video and the stop of audio meet
  // in the same call.
  ASSERT_EQ(control->RegisterStreamForStop(HWSDK::kStreamType_Video), ACF_OK);
  ASSERT_EQ(control->RegisterStreamForStop(HWSDK::kStreamType_Audio), ACF_OK);
  log->clear();
  // The card's own result of 1 is turned into ACF_E_FAIL. The audio stop count below shows that
  // the call did not give up at that point.
  EXPECT_EQ(control->StopRegisteredStreams(), ACF_E_FAIL);
  EXPECT_TRUE(log->has(ACF_E_FAIL, "src/HWSDK_Generic_DeviceControl", "Error Code: ACF_E_FAIL"));
  EXPECT_TRUE(device->IsVideoStarted());  // video stays stopping
  EXPECT_EQ(card->audioStops.load(), 1);
  // Audio was set stopped: a new registration starts it again; video, still started, not.
  ASSERT_EQ(control->RegisterStreamForSyncStart(HWSDK::kStreamType_Audio, HWSDK::kStreamMode_PlayStreaming), ACF_OK);
  ASSERT_EQ(control->RegisterStreamForSyncStart(HWSDK::kStreamType_Video, HWSDK::kStreamMode_PlayStreaming), ACF_OK);
  log->clear();
  ASSERT_EQ(control->SyncStartRegisteredStreams(0, &start), ACF_OK);
  // One start came from the first sync start and one from this one. The empty log shows that
  // registering the still started video is no error; its start is simply passed over.
  EXPECT_EQ(card->audioStarts.load(), 2);
  EXPECT_TRUE(log->entries().empty());
  // Everything that refers to the host's objects goes before the count of live objects, and the
  // error helper before the log it uses.
  format.reset();
  control.reset();
  instance.reset();
  host.reset();
  ReleaseErrorHelper();
  log.reset();
  EXPECT_EQ(hostsim::liveObjects(), 0);
}

TEST_F(DeviceTest, EnumeratorsAndResources) {
  ACFPtr<HWSDK::IVideo_FormatEnumerator> formats;
  ASSERT_EQ(device->EnumVideoFormat(formats.out()), ACF_OK);
  unsigned int count = 0;
  ASSERT_EQ(formats->GetFormatCount(&count), ACF_OK);
  EXPECT_EQ(count, 56u);
  bool found720p25 = false;
  for (unsigned int i = 0; i < count; ++i) {
    ACFPtr<HWSDK::IVideo_BasicFormat> format;
    ASSERT_EQ(formats->NextFormat(format.out()), ACF_OK);
    if (format->GetWidth() == 1280 && format->GetWholeFrameRate() == 25) found720p25 = true;
  }
  EXPECT_TRUE(found720p25);
  ACFPtr<HWSDK::IVideo_BasicFormat> past;
  // Running past the last of the 56 formats is not reported, so a caller must stop by the count; a
  // loop that waits for an error would never end.
  ASSERT_EQ(formats->NextFormat(past.out()), ACF_OK);  // never an end: the default pair
  EXPECT_EQ(past->GetWidth(), 720);
  EXPECT_EQ(past->GetHeight(), 486);
  // A null output is accepted. The call after it gives a format 3840 wide and not the 720 wide
  // default again, so the enumerator doesn't stay at its end.
  ASSERT_EQ(formats->NextFormat(nullptr), ACF_OK);
  ACFPtr<HWSDK::IVideo_BasicFormat> first;
  ASSERT_EQ(formats->NextFormat(first.out()), ACF_OK);
  EXPECT_EQ(first->GetWidth(), 3840);
  void* none = nullptr;
  // Unlike the control, the enumerators and resources refuse even a query for IACFUnknown, so a
  // caller has to keep the typed pointer it was given.
  EXPECT_EQ(formats->QueryInterface(IID_IACFUnknown, &none), ACF_E_NOINTERFACE);

  ACFPtr<HWSDK::IAudio_SampleRateEnumerator> rates;
  ASSERT_EQ(device->EnumSampleRates(rates.out()), ACF_OK);
  ASSERT_EQ(rates->GetSampleRateCount(&count), ACF_OK);
  EXPECT_EQ(count, 1u);
  // The count says one rate, but the enumerator has no end here either: five calls give the same
  // value five times.
  for (int i = 0; i < 5; ++i) {
    HWSDK::AudioSampleRate rate{};
    ASSERT_EQ(rates->NextSampleRate(&rate), ACF_OK);
    EXPECT_EQ(rate, 18);
  }
  EXPECT_EQ(rates->QueryInterface(IID_IACFUnknown, &none), ACF_E_NOINTERFACE);

  ACFPtr<HWSDK::IHw_VersionedResourceEnumerator> resources;
  ASSERT_EQ(device->EnumVersionedResources(resources.out()), ACF_OK);
  ASSERT_EQ(resources->GetVersionedResourceCount(&count), ACF_OK);
  EXPECT_EQ(count, 2u);
  struct Expected {
    const char* name;
    HWSDK::VersionedResourceType type;
    const char* version;
  } expected[] = {{"Generic Driver", HWSDK::kVersionedResourceType_Driver, "1.2.1"},
                  {"Generic Firmware", HWSDK::kVersionedResourceType_Firmware, "7"}};
  for (const auto& row : expected) {
    ACFPtr<HWSDK::IHw_VersionedResource> resource;
    ASSERT_EQ(resources->NextVersionedResource(resource.out()), ACF_OK);
    ACFPtr<IACFString> name;
    ASSERT_EQ(resource->GetName(name.out()), ACF_OK);
    EXPECT_EQ(static_cast<hostsim::SimString*>(name.get())->text(), row.name);
    ACFPtr<IACFString> description;
    HWSDK::VersionedResourceType type{};
    ASSERT_EQ(resource->GetResourceDescription(description.out(), &type), ACF_OK);
    EXPECT_EQ(type, row.type);
    EXPECT_EQ(static_cast<hostsim::SimString*>(description.get())->text(), row.name);
    ACFPtr<IACFString> v1, v2;
    // A marker that is compared and never followed. The version goes into the first two strings,
    // while the third output must stay as the caller left it.
    IACFString* untouched = reinterpret_cast<IACFString*>(0x1);
    ASSERT_EQ(resource->GetVersionInfo(v1.out(), v2.out(), &untouched), ACF_OK);
    EXPECT_EQ(static_cast<hostsim::SimString*>(v1.get())->text(), row.version);
    EXPECT_EQ(static_cast<hostsim::SimString*>(v2.get())->text(), row.version);
    EXPECT_EQ(static_cast<hostsim::SimString*>(v1.get())->lastMode(), 1);
    EXPECT_EQ(untouched, reinterpret_cast<IACFString*>(0x1));
    HWSDK::VersionedResourceStatus status{};
    // Starts as the same marker, but here the call does write: the status has no text, and the
    // output becomes null.
    IACFString* text = reinterpret_cast<IACFString*>(0x1);
    ASSERT_EQ(resource->GetStatus(&status, &text), ACF_OK);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(resource->QueryInterface(IID_IACFUnknown, &none), ACF_E_NOINTERFACE);
  }
  hostLog->clear();
  HWSDK::IHw_VersionedResource* third = nullptr;
  // This enumerator does have an end. The third call answers ACF_FALSE with a null output and logs
  // it, so a loop that runs until the refusal leaves an entry.
  EXPECT_EQ(resources->NextVersionedResource(&third), ACF_FALSE);
  EXPECT_EQ(third, nullptr);
  EXPECT_TRUE(logged(ACF_FALSE, "Error Code: ACF_FALSE"));
  EXPECT_EQ(resources->QueryInterface(IID_IACFUnknown, &none), ACF_E_NOINTERFACE);
}

// The acquisition count is a running total and not a balance: it goes from 1 to 2, is not lowered
// by the release, and reaches 3 with the next acquisition. A single release frees the hardware
// although it had been acquired twice.
TEST_F(DeviceTest, HardwareSharing) {
  EXPECT_EQ(device->CanHardwareBeShared(), 1);
  EXPECT_EQ(device->AcquireHardware(), ACF_OK);
  EXPECT_EQ(device->GetAcquisitionCount(), 2);
  EXPECT_EQ(device->ReleaseHardware(), ACF_OK);
  EXPECT_EQ(device->GetHardwareAcquired(), 0);
  EXPECT_EQ(hostLog->count("Simulating Hardware RELEASE\n"), 1u);
  EXPECT_EQ(device->AcquireHardware(), ACF_OK);
  EXPECT_EQ(device->GetHardwareAcquired(), 1);
  EXPECT_EQ(device->GetAcquisitionCount(), 3);
}

// A file that doesn't exist reads as an empty string, so the same comparison works before the
// companion has written anything.
std::string ReadAll(const std::string& path) {
  std::ifstream file(path);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST_F(DeviceTest, ControlPanelOpensTheCompanionOnlyForSixtyFour) {
  const std::string record = home.path() + "/companion.log";
  // The companion that is started inherits this variable and writes its arguments to that file,
  // which lies in the test's own home directory.
  setenv("ORU_SIM_FAKE_COMPANION_LOG", record.c_str(), 1);
  setenv("ORU_SIM_COMPANION_OPEN", (std::string(HOSTSIM_FAKE_COMPANION) + " open velmora-plus.app").c_str(), 1);
  // The second argument decides: with 0 the call succeeds but starts nothing, and only 64 opens
  // the companion.
  EXPECT_EQ(control->OpenYourControlPanel(0, 0), ACF_OK);
  EXPECT_EQ(ReadAll(record), "");
  EXPECT_EQ(control->OpenYourControlPanel(0, 64), ACF_OK);
  // Waited for: the line is there at once.
  EXPECT_EQ(ReadAll(record), std::string(HOSTSIM_FAKE_COMPANION) + "\topen\tvelmora-plus.app\n");
  // Without the open command the call still answers ACF_OK. The record keeps its single line,
  // which shows that the fake companion was not started a second time.
  unsetenv("ORU_SIM_COMPANION_OPEN");
  EXPECT_EQ(control->OpenYourControlPanel(0, 64), ACF_OK);
  EXPECT_EQ(ReadAll(record), std::string(HOSTSIM_FAKE_COMPANION) + "\topen\tvelmora-plus.app\n");
  unsetenv("ORU_SIM_FAKE_COMPANION_LOG");
}

}  // namespace
}  // namespace devicetest
