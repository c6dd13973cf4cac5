// A device control on the host simulator's objects, made as the main component makes it,
// in a HOME of its own. Every test ends with the host objects' verdicts.
#pragma once

#include <gtest/gtest.h>
#include <string>

#include "CVelmoraTransmitterPlugin.h"
#include "HWSDK_Generic_DeviceControl.h"
#include "HWSDK_Generic_UIDs.h"
#include "SimErrLog.h"
#include "SimHost.h"
#include "SimHwInstance.h"
#include "ScopedHome.h"

namespace devicetest {

using orutest::ScopedHome;

inline ACFPtr<hostsim::SimHwInstance> MakeInstance(const char* family = "VelmoraPlusFamily",
                                                   const char* name = "Velmora Plus") {
  return ACFPtr<hostsim::SimHwInstance>(
      new hostsim::SimHwInstance(family, name, "DeduVU_qarn.acf", 0, ACFCompID_HWSDK_Generic_Component));
}

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(InitializeErrorHelper(hostLog.get()), ACF_OK);
    ASSERT_EQ(Generic_DeviceControl::AcquireDeviceControl(instance.get(), hostLog.get(), host.get(), control.out()),
              ACF_OK);
    device = static_cast<Generic_DeviceControl*>(control.get());
    card = device->GetCard();
    ASSERT_NE(card, nullptr);
    hostLog->clear();
  }
  void TearDown() override {
    device = nullptr;
    card = nullptr;
    control.reset();
    instance.reset();
    host->releaseAll();
    host.reset();
    ReleaseErrorHelper();
    hostLog.reset();
    EXPECT_EQ(hostsim::liveObjects(), 0);
  }

  // Error entries written by the device control.
  size_t deviceErrors() const {
    size_t count = 0;
    for (const auto& entry : hostLog->entries()) {
      if (entry.kind == hostsim::SimErrLog::Kind::kError && entry.file == "src/HWSDK_Generic_DeviceControl") ++count;
    }
    return count;
  }
  bool logged(AcfResult code, const std::string& text) const {
    return hostLog->has(code, "src/HWSDK_Generic_DeviceControl", text);
  }

  ScopedHome home;
  ACFPtr<hostsim::SimErrLog> hostLog{new hostsim::SimErrLog};
  ACFPtr<hostsim::SimHost> host{new hostsim::SimHost};
  ACFPtr<hostsim::SimHwInstance> instance = MakeInstance();
  ACFPtr<HWSDK::IHw_Control> control;
  Generic_DeviceControl* device = nullptr;
  CVelmoraTransmitterPlugin* card = nullptr;
};

}  // namespace devicetest
