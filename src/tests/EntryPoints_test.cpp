// The module's six entry points and the main component, driven as the host drives them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "DeviceFixture.h"
#include "HWSDK_Generic.h"
#include "SimInstanceContainer.h"
#include "SimSingletonManager.h"
#include "hostsdk/ACF.h"

namespace devicetest {
namespace {

using namespace std::chrono_literals;

class EntryPoints : public ::testing::Test {
 protected:
  void TearDown() override {
    host.reset();
    ReleaseErrorHelper();
    log.reset();
    EXPECT_EQ(CACFUnknown::GetActiveObjectCount(), 0);
    EXPECT_EQ(hostsim::liveObjects(), 0);
  }
  ScopedHome home;
  ACFPtr<hostsim::SimErrLog> log{new hostsim::SimErrLog};
  ACFPtr<hostsim::SimHost> host{new hostsim::SimHost};
};

TEST_F(EntryPoints, NullAndInvalidArgumentsCreateNothing) {
  ASSERT_EQ(InitializeErrorHelper(log.get()), ACF_OK);
  IACFPluginDefinition* plugin = nullptr;
  IACFComponentDefinition* component = nullptr;
  void* factory = nullptr;
  EXPECT_EQ(ACFRegisterPlugin(nullptr, &plugin), ACF_E_POINTER);
  EXPECT_EQ(ACFRegisterPlugin(host.get(), nullptr), ACF_E_POINTER);
  EXPECT_EQ(ACFRegisterComponent(nullptr, 0, &component), ACF_E_POINTER);
  EXPECT_EQ(ACFRegisterComponent(host.get(), 0, nullptr), ACF_E_POINTER);
  EXPECT_EQ(ACFRegisterComponent(host.get(), 1, &component), ACF_E_INVALIDARG);
  EXPECT_EQ(ACFRegisterComponent(host.get(), -1, &component), ACF_E_INVALIDARG);
  EXPECT_EQ(ACFGetClassFactory(host.get(), IID_IACFUnknown, IID_IACFClassFactory, &factory),
            static_cast<AcfResult>(0x80040111u));
  EXPECT_EQ(ACFGetClassFactory(nullptr, IID_IACFUnknown, IID_IACFClassFactory, &factory), ACF_E_INVALIDARG);
  EXPECT_EQ(ACFGetClassFactory(host.get(), IID_IACFUnknown, IID_IACFClassFactory, nullptr), ACF_E_INVALIDARG);
  EXPECT_EQ(ACFCanUnloadNow(nullptr), ACF_E_POINTER);
  EXPECT_EQ(ACFStartup(nullptr), ACF_E_INVALIDARG);
  EXPECT_EQ(plugin, nullptr);
  EXPECT_EQ(component, nullptr);
  EXPECT_EQ(factory, nullptr);
  EXPECT_TRUE(host->factory().calls().empty());
  EXPECT_EQ(host->singletons().size(), 0u);
  EXPECT_TRUE(log->entries().empty());
}

TEST_F(EntryPoints, RegistrationRecordsTheValues) {
  ACFPtr<IACFPluginDefinition> plugin;
  ASSERT_EQ(ACFRegisterPlugin(host.get(), plugin.out()), ACF_OK);
  const auto definition = host->factory().lastPluginDefinition();
  ASSERT_TRUE(definition);
  EXPECT_EQ(static_cast<void*>(plugin.get()), static_cast<void*>(static_cast<IACFPluginDefinition*>(definition.get())));
  const auto inits = definition->inits();
  ASSERT_EQ(inits.size(), 1u);
  EXPECT_EQ(inits[0].product, MID_ORUProduct);
  EXPECT_EQ(inits[0].major, 2u);
  EXPECT_EQ(inits[0].minor, 0u);
  EXPECT_EQ(inits[0].name, L"Velmora Plus plugin");
  EXPECT_EQ(inits[0].vendor, ACFVendorID_ORU);
  EXPECT_EQ(inits[0].vendorName, L"Qarn");
  EXPECT_EQ(inits[0].value1, 1u);
  EXPECT_EQ(inits[0].value2, 1u);
  const auto attributes = definition->attributes();
  ASSERT_EQ(attributes.size(), 1u);
  EXPECT_EQ(attributes[0].attribute, ACFATTR_Definition_Description);
  EXPECT_EQ(attributes[0].type, ACFTypeID_UnicodeString);
  EXPECT_EQ(attributes[0].text, L"Transmitter plugin to stream video to a Velmora room");
  EXPECT_EQ(attributes[0].size, -1);

  ACFPtr<IACFComponentDefinition> component;
  ASSERT_EQ(ACFRegisterComponent(host.get(), 0, component.out()), ACF_OK);
  const auto componentInits = host->factory().lastComponentDefinition()->inits();
  ASSERT_EQ(componentInits.size(), 1u);
  EXPECT_EQ(componentInits[0].compId, ACFCompID_HWSDK_Generic_Component);
  EXPECT_EQ(componentInits[0].compType, ACFCompType_HWSDKPluginSetup);
  EXPECT_EQ(componentInits[0].major, 2u);
  EXPECT_EQ(componentInits[0].minor, 0u);
  EXPECT_EQ(componentInits[0].clsid, CLSID_HWSDK_Generic_MainComponent);
  EXPECT_EQ(componentInits[0].text, L"SimpleSingletonWithoutFactory");

  // A refusing factory ends the step with its code.
  host->refuse(ACFCompID_PluginDefinition, ACF_E_OUTOFMEMORY);
  IACFPluginDefinition* refused = nullptr;
  EXPECT_EQ(ACFRegisterPlugin(host.get(), &refused), ACF_E_OUTOFMEMORY);
  EXPECT_EQ(refused, nullptr);
  plugin.reset();
  component.reset();
  host->releaseAll();
}

TEST_F(EntryPoints, StartupRegistersTheSingletonAndUnloadWaitsForIt) {
  ASSERT_EQ(ACFStartup(host.get()), ACF_OK);
  EXPECT_EQ(host->singletons().size(), 1u);
  EXPECT_EQ(CACFUnknown::GetActiveObjectCount(), 1);
  EXPECT_EQ(ACFCanUnloadNow(host.get()), ACF_E_FAIL);
  ACFPtr<IACFUnknown> unknown = host->singletons().Lookup(ACFCompID_HWSDK_Generic_Component,
                                                           CLSID_HWSDK_Generic_MainComponent);
  ASSERT_TRUE(unknown);
  ACFPtr<IACFSingleton> singleton;
  ASSERT_EQ(unknown->QueryInterface(IID_IACFSingleton, singleton.outVoid()), ACF_OK);
  EXPECT_EQ(singleton->GetStatus(), 0u);
  EXPECT_EQ(singleton->Init(), ACF_OK);
  EXPECT_EQ(singleton->GetStatus(), 2u);
  EXPECT_EQ(singleton->Term(), ACF_OK);
  EXPECT_EQ(singleton->GetStatus(), 4u);
  void* none = nullptr;
  EXPECT_EQ(unknown->QueryInterface(IID_IHw_Control, &none), ACF_E_NOINTERFACE);
  singleton.reset();
  unknown.reset();
  host->releaseAll();
  EXPECT_EQ(ACFCanUnloadNow(host.get()), ACF_OK);
  EXPECT_EQ(ACFShutdown(), ACF_OK);
}

TEST_F(EntryPoints, StartupWithoutSingletonManagerMakesNothing) {
  ACFPtr<hostsim::SimHost> bare(new hostsim::SimHost(hostsim::SimHost::Options{false, true}));
  EXPECT_EQ(ACFStartup(bare.get()), ACF_OK);
  EXPECT_EQ(CACFUnknown::GetActiveObjectCount(), 0);
  EXPECT_TRUE(bare->factory().calls().empty());
}

// ACFShutdown asks the companion to quit with its exact arguments, through no shell, and
// leaves no child behind.
TEST_F(EntryPoints, ShutdownAsksTheCompanionToQuit) {
  const std::string record = home.path() + "/companion.log";
  setenv("ORU_SIM_FAKE_COMPANION_LOG", record.c_str(), 1);
  setenv("ORU_SIM_COMPANION_QUIT", (std::string(HOSTSIM_FAKE_COMPANION) + " quit 'velmora-plus' $HOME;x").c_str(),
         1);
  ASSERT_EQ(InitializeErrorHelper(log.get()), ACF_OK);
  EXPECT_EQ(ACFShutdown(), ACF_OK);
  EXPECT_EQ(Plugin_Log("after"), HWSDK_E_NO_ERROR_LOG);  // the error log was released
  const std::string expected = std::string(HOSTSIM_FAKE_COMPANION) + "\tquit\t'velmora-plus'\t$HOME;x\n";
  std::string recorded;
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (recorded != expected && std::chrono::steady_clock::now() < end) {
    std::ifstream file(record);
    recorded.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(recorded, expected);
  EXPECT_TRUE(log->entries().empty());
  unsetenv("ORU_SIM_COMPANION_QUIT");
  unsetenv("ORU_SIM_FAKE_COMPANION_LOG");
}

// The main component as the host drives it.
class MainComponent : public EntryPoints {
 protected:
  void SetUp() override {
    ASSERT_EQ(ACFStartup(host.get()), ACF_OK);
    ACFPtr<IACFUnknown> unknown =
        host->singletons().Lookup(ACFCompID_HWSDK_Generic_Component, CLSID_HWSDK_Generic_MainComponent);
    ASSERT_TRUE(unknown);
    ASSERT_EQ(unknown->QueryInterface(IID_IPlugin_Setup, setup.outVoid()), ACF_OK);
    ASSERT_EQ(unknown->QueryInterface(IID_IHw_InstanceEnumeration, instances.outVoid()), ACF_OK);
  }
  void TearDown() override {
    setup.reset();
    instances.reset();
    host->releaseAll();
    EntryPoints::TearDown();
  }
  size_t logged(AcfResult code, const std::string& text) const {
    size_t count = 0;
    for (const auto& entry : log->entries()) {
      if (entry.code == code && entry.file == "src/HWSDK_Generic" && entry.text == text) ++count;
    }
    return count;
  }
  ACFPtr<HWSDK::IPlugin_Setup> setup;
  ACFPtr<HWcommon::IHw_InstanceEnumeration> instances;
};

TEST_F(MainComponent, BeforeConstructNothingIsThere) {
  EXPECT_EQ(instances->GetNumHwInstances(), 0u);
  EXPECT_FALSE(instances->IsHwInstanceSelected());
  HWcommon::IHw_Instance* selected = nullptr;
  EXPECT_EQ(instances->GetSelectedHwInstance(&selected), ACF_E_POINTER);
  EXPECT_EQ(instances->SelectHwInstance("Velmora Plus", 0), ACF_E_POINTER);
  EXPECT_EQ(setup->Construct(nullptr), ACF_E_POINTER);
  EXPECT_TRUE(log->entries().empty());
}

TEST_F(MainComponent, ConstructAnnouncesOneInstanceOnce) {
  ASSERT_EQ(setup->Construct(log.get()), ACF_OK);
  auto first = host->factory().lastInstanceContainer();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->addCalls(), 1);
  ASSERT_EQ(instances->GetNumHwInstances(), 1u);
  const auto added = first->instance(0);
  EXPECT_EQ(added->family(), "VelmoraPlusFamily");
  EXPECT_EQ(added->name(), "Velmora Plus");
  EXPECT_EQ(added->file(), "DeduVU_qarn.acf");
  EXPECT_EQ(added->value(), 0);
  EXPECT_EQ(added->compId(), ACFCompID_HWSDK_Generic_Component);
  // A second Construct makes a new container and adds nothing to it.
  ASSERT_EQ(setup->Construct(log.get()), ACF_OK);
  auto second = host->factory().lastInstanceContainer();
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(second->addCalls(), 0);
  EXPECT_EQ(instances->GetNumHwInstances(), 0u);
  EXPECT_TRUE(log->entries().empty());
}

TEST_F(MainComponent, ConstructFailuresAreLogged) {
  host->refuse(ACFCompID_HwInstanceContainer, ACF_E_OUTOFMEMORY);
  EXPECT_EQ(setup->Construct(log.get()), ACF_E_OUTOFMEMORY);
  EXPECT_EQ(logged(ACF_E_OUTOFMEMORY, "Error Code: result"), 1u);
  host->factory().clearRefusals();
  log->clear();
  ASSERT_EQ(setup->Construct(log.get()), ACF_OK);
}

TEST_F(MainComponent, HwControlNeedsASelectedMatchingInstance) {
  ASSERT_EQ(setup->Construct(log.get()), ACF_OK);
  HWSDK::IHw_Control* none = nullptr;
  EXPECT_EQ(setup->GetHwControl(&none), ACF_E_POINTER);
  EXPECT_EQ(logged(ACF_E_POINTER, "Can't get Hw Control because there is no Selected HwInstance."), 1u);
  EXPECT_EQ(none, nullptr);

  auto container = host->factory().lastInstanceContainer();
  container->addInstance("OtherFamily", "Other", ACFCompID_HWSDK_Generic_Component);
  ASSERT_EQ(instances->SelectHwInstance("Other", 0), ACF_OK);
  EXPECT_EQ(setup->GetHwControl(&none), ACF_E_INVALIDARG);
  EXPECT_EQ(logged(ACF_E_INVALIDARG, "Error Code: l_acfErr"), 1u);

  ASSERT_EQ(instances->SelectHwInstance("Velmora Plus", 0), ACF_OK);
  ACFPtr<HWSDK::IHw_Control> control;
  ASSERT_EQ(setup->GetHwControl(control.out()), ACF_OK);
  ACFPtr<HWSDK::IHw_Control> again;
  ASSERT_EQ(setup->GetHwControl(again.out()), ACF_OK);
  EXPECT_EQ(control.get(), again.get());

  // Another instance of the family selected while the control exists: refused, the
  // control stays cached.
  container->addInstance("VelmoraPlusFamily", "Velmora Plus 2", ACFCompID_HWSDK_Generic_Component);
  ASSERT_EQ(instances->SelectHwInstance("Velmora Plus 2", 0), ACF_OK);
  HWSDK::IHw_Control* mismatch = nullptr;
  EXPECT_EQ(setup->GetHwControl(&mismatch), ACF_E_UNEXPECTED);
  EXPECT_EQ(logged(ACF_E_UNEXPECTED, "Error Code: ACF_E_UNEXPECTED"), 1u);
  EXPECT_EQ(mismatch, nullptr);
  ASSERT_EQ(instances->SelectHwInstance("Velmora Plus", 0), ACF_OK);
  ACFPtr<HWSDK::IHw_Control> cached;
  ASSERT_EQ(setup->GetHwControl(cached.out()), ACF_OK);
  EXPECT_EQ(cached.get(), control.get());

  // After Disconnect and the host's release a new control (and card) is made.
  ASSERT_EQ(setup->Disconnect(), ACF_OK);
  Generic_DeviceControl* old = static_cast<Generic_DeviceControl*>(control.get());
  EXPECT_NE(old->GetCard(), nullptr);
  control.reset();
  again.reset();
  cached.reset();
  ACFPtr<HWSDK::IHw_Control> fresh;
  ASSERT_EQ(setup->GetHwControl(fresh.out()), ACF_OK);
  EXPECT_NE(static_cast<Generic_DeviceControl*>(fresh.get())->GetCard(), nullptr);
  fresh.reset();
  ASSERT_EQ(setup->Disconnect(), ACF_OK);
}

}  // namespace
}  // namespace devicetest
