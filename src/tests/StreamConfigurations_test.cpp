// The start and stop registrations of the stream types, as one table of steps.
#include <gtest/gtest.h>

#include <string>

#include "HWSDK_Generic_DeviceControl.h"
#include "SimErrLog.h"

namespace {

using HWSDK::StreamMode;
using HWSDK::StreamType;

class StreamTable : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(InitializeErrorHelper(log.get()), ACF_OK); }
  void TearDown() override { ReleaseErrorHelper(); }
  ACFPtr<hostsim::SimErrLog> log{new hostsim::SimErrLog};
};

enum class Op { kRegisterStart, kMarkStarting, kRegisterStop, kMarkStopped };

struct Step {
  Op op;
  int type;
  int mode;  // kRegisterStart only
  AcfResult expected;
  const char* logged;  // the error entry's text, or null for none
  // Video's and audio's entry afterwards: registered to start, stopped, registered to stop.
  bool videoStart, videoStopped, videoStop;
  bool audioStart, audioStopped, audioStop;
};

constexpr const char* kInvalid = "Error Code: ACF_E_INVALIDARG";
constexpr const char* kUnexpected = "Error Code: ACF_E_UNEXPECTED";

TEST_F(StreamTable, TransitionsAndRefusals) {
  const Step steps[] = {
      // Only video and audio, only the play modes: nothing changes otherwise.
      {Op::kRegisterStart, 2, 2, ACF_E_INVALIDARG, kInvalid, 0, 1, 0, 0, 1, 0},
      {Op::kRegisterStart, 3, 1, ACF_E_INVALIDARG, kInvalid, 0, 1, 0, 0, 1, 0},
      {Op::kRegisterStart, -1, 2, ACF_E_INVALIDARG, kInvalid, 0, 1, 0, 0, 1, 0},
      {Op::kRegisterStart, 0, 0, ACF_E_INVALIDARG, kInvalid, 0, 1, 0, 0, 1, 0},
      {Op::kRegisterStart, 0, 3, ACF_E_INVALIDARG, kInvalid, 0, 1, 0, 0, 1, 0},
      {Op::kRegisterStart, 1, 4, ACF_E_INVALIDARG, kInvalid, 0, 1, 0, 0, 1, 0},
      {Op::kRegisterStop, -1, 0, ACF_E_INVALIDARG, kInvalid, 0, 1, 0, 0, 1, 0},
      {Op::kRegisterStop, 2, 0, ACF_E_INVALIDARG, kInvalid, 0, 1, 0, 0, 1, 0},
      {Op::kMarkStarting, -1, 0, ACF_E_INVALIDARG, kInvalid, 0, 1, 0, 0, 1, 0},
      {Op::kMarkStopped, 3, 0, ACF_E_INVALIDARG, kInvalid, 0, 1, 0, 0, 1, 0},
      // Starting needs a registration.
      {Op::kMarkStarting, 0, 0, ACF_E_UNEXPECTED, kUnexpected, 0, 1, 0, 0, 1, 0},
      // idle -> registered -> started -> stopping -> idle, for video and audio.
      {Op::kRegisterStart, 1, 2, ACF_OK, nullptr, 0, 1, 0, 1, 1, 0},
      {Op::kRegisterStart, 0, 1, ACF_OK, nullptr, 1, 1, 0, 1, 1, 0},
      {Op::kRegisterStart, 0, 2, ACF_OK, nullptr, 1, 1, 0, 1, 1, 0},  // only the mode changes
      {Op::kMarkStarting, 1, 0, ACF_OK, nullptr, 1, 1, 0, 0, 0, 0},
      {Op::kMarkStarting, 0, 0, ACF_OK, nullptr, 0, 0, 0, 0, 0, 0},
      {Op::kMarkStarting, 0, 0, ACF_E_UNEXPECTED, kUnexpected, 0, 0, 0, 0, 0, 0},
      // A start registered while started stays pending.
      {Op::kRegisterStart, 0, 2, ACF_OK, nullptr, 1, 0, 0, 0, 0, 0},
      {Op::kRegisterStop, 0, 0, ACF_OK, nullptr, 1, 0, 1, 0, 0, 0},
      {Op::kMarkStopped, 0, 0, ACF_OK, nullptr, 1, 1, 0, 0, 0, 0},
      {Op::kRegisterStop, 1, 0, ACF_OK, nullptr, 1, 1, 0, 0, 0, 1},
      {Op::kMarkStopped, 1, 0, ACF_OK, nullptr, 1, 1, 0, 0, 1, 0},
      // A stop is accepted in every state, also for a stream that never started.
      {Op::kRegisterStop, 1, 0, ACF_OK, nullptr, 1, 1, 0, 0, 1, 1},
      {Op::kMarkStopped, 1, 0, ACF_OK, nullptr, 1, 1, 0, 0, 1, 0},
  };
  StreamConfigurations table;
  int index = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE("step " + std::to_string(index++));
    log->clear();
    const auto type = static_cast<StreamType>(step.type);
    AcfResult result = ACF_OK;
    switch (step.op) {
      case Op::kRegisterStart: result = table.RegisterToStart(type, static_cast<StreamMode>(step.mode)); break;
      case Op::kMarkStarting: result = table.MarkAsStarting(type); break;
      case Op::kRegisterStop: result = table.RegisterToStop(type); break;
      case Op::kMarkStopped: result = table.MarkAsStopped(type); break;
    }
    EXPECT_EQ(result, step.expected);
    if (step.logged) {
      ASSERT_EQ(log->entries().size(), 1u);
      EXPECT_TRUE(log->has(step.expected, "src/HWSDK_Generic_DeviceControl", step.logged));
    } else {
      EXPECT_TRUE(log->entries().empty());
    }
    EXPECT_EQ(table.IsRegisteredToStart(HWSDK::kStreamType_Video), step.videoStart);
    EXPECT_EQ(table.IsStopped(HWSDK::kStreamType_Video), step.videoStopped);
    EXPECT_EQ(table.IsRegisteredToStop(HWSDK::kStreamType_Video), step.videoStop);
    EXPECT_EQ(table.IsRegisteredToStart(HWSDK::kStreamType_Audio), step.audioStart);
    EXPECT_EQ(table.IsStopped(HWSDK::kStreamType_Audio), step.audioStopped);
    EXPECT_EQ(table.IsRegisteredToStop(HWSDK::kStreamType_Audio), step.audioStop);
  }
}

TEST_F(StreamTable, SingleFramePlayFollowsTheRegisteredMode) {
  StreamConfigurations table;
  EXPECT_FALSE(table.IsSingleFramePlayMode(HWSDK::kStreamType_Video));
  ASSERT_EQ(table.RegisterToStart(HWSDK::kStreamType_Video, HWSDK::kStreamMode_PlaySingleFrame), ACF_OK);
  EXPECT_TRUE(table.IsSingleFramePlayMode(HWSDK::kStreamType_Video));
  EXPECT_FALSE(table.IsSingleFramePlayMode(HWSDK::kStreamType_Audio));
  ASSERT_EQ(table.RegisterToStart(HWSDK::kStreamType_Video, HWSDK::kStreamMode_PlayStreaming), ACF_OK);
  EXPECT_FALSE(table.IsSingleFramePlayMode(HWSDK::kStreamType_Video));
}

TEST_F(StreamTable, ReadersStopTheProgramForAnInvalidType) {
  StreamConfigurations table;
  for (int type : {-1, 2, 3}) {
    EXPECT_DEATH(table.IsStopped(static_cast<StreamType>(type)), "IsValidStreamType\\(in_eStream\\)") << type;
  }
}

}  // namespace
