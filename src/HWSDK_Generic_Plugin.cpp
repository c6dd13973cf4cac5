// The six entry points the host looks up in the module.
#include <new>

#include "Debugging.h"
#include "HWSDK_Generic.h"
#include "HWSDK_Generic_UIDs.h"
#include "HostCallGuard.h"
#include "oru/os/oru_os.h"

namespace {

// A null object just asked for ends a registration step like a refusal.
AcfResult Required(AcfResult asked, const void* object) {
  if (ACFFAILED(asked)) return asked;
  return object ? ACF_OK : ACF_E_POINTER;
}

// Has the host's component factory make compId as iid into object.
template <class T>
AcfResult CreateHostObject(IACFUnknown* host, const _acfUID& compId, const _acfUID& iid, ACFPtr<T>& object) {
  ACFPtr<IACFComponentFactory> factory;
  AcfResult result = host->QueryInterface(IID_IACFComponentFactory, factory.outVoid());
  result = Required(result, factory.get());
  if (ACFFAILED(result)) return result;
  result = factory->CreateInstance(compId, nullptr, iid, object.outVoid());
  return Required(result, object.get());
}

}  // namespace

extern "C" {

ACF_EXPORT AcfResult ACFRegisterPlugin(IACFUnknown* host, IACFPluginDefinition** out) {
  if (!host || !out) return ACF_E_POINTER;
  return GuardHostCall([&] {
    ACFPtr<IACFPluginDefinition> definition;
    AcfResult result = CreateHostObject(host, ACFCompID_PluginDefinition, IID_IACFPluginDefinition, definition);
    if (ACFFAILED(result)) return result;
    result = definition->InitializePluginDefinition(MID_ORUProduct, 2, 0, L"Velmora Plus plugin", ACFVendorID_ORU,
                                                    L"Qarn", 1, 1);
    if (ACFFAILED(result)) return result;
    static const wchar_t kDescription[] = L"Transmitter plugin to stream video to a Velmora room";
    result = definition->SetAttribute(ACFATTR_Definition_Description, ACFTypeID_UnicodeString, kDescription, -1);
    if (ACFFAILED(result)) return result;
    *out = definition.detach();
    return ACF_OK;
  });
}

ACF_EXPORT AcfResult ACFRegisterComponent(IACFUnknown* host, int32_t index, IACFComponentDefinition** out) {
  if (!host || !out) return ACF_E_POINTER;
  if (index != 0) return ACF_E_INVALIDARG;
  return GuardHostCall([&] {
    ACFPtr<IACFComponentDefinition> definition;
    AcfResult result =
        CreateHostObject(host, ACFCompID_ComponentDefinition, IID_IACFComponentDefinition, definition);
    if (ACFFAILED(result)) return result;
    result = definition->InitializeComponentDefinition(ACFCompID_HWSDK_Generic_Component,
                                                       ACFCompType_HWSDKPluginSetup, 2, 0,
                                                       CLSID_HWSDK_Generic_MainComponent,
                                                       L"SimpleSingletonWithoutFactory");
    if (ACFFAILED(result)) return result;
    *out = definition.detach();
    return ACF_OK;
  });
}

ACF_EXPORT AcfResult ACFGetClassFactory(IACFUnknown* host, const _acfUID&, const _acfUID&, void** out) {
  return host && out ? ACF_E_CLASS_NOT_AVAILABLE : ACF_E_INVALIDARG;
}

ACF_EXPORT AcfResult ACFCanUnloadNow(IACFUnknown* host) {
  if (!host) return ACF_E_POINTER;
  return CACFUnknown::GetActiveObjectCount() != 0 ? ACF_E_FAIL : ACF_OK;
}

ACF_EXPORT AcfResult ACFStartup(IACFUnknown* host) {
  if (!host) return ACF_E_INVALIDARG;
  return GuardHostCall([&] {
    ACFPtr<IACFSingletonManager> manager;
    if (ACFFAILED(host->QueryInterface(IID_IACFSingletonManager, manager.outVoid())) || !manager) return ACF_OK;
    ACFPtr<IACFUnknown> component;
    AcfResult result = HWSDK_Generic_MainComponent::ACFCreate(host, nullptr, IID_IACFUnknown, component.outVoid());
    result = Required(result, component.get());
    if (ACFFAILED(result)) return result;
    result = manager->RegisterSingleton(ACFCompID_HWSDK_Generic_Component, CLSID_HWSDK_Generic_MainComponent,
                                        component.get());
    return ACFFAILED(result) ? result : ACF_OK;
  });
}

ACF_EXPORT AcfResult ACFShutdown() {
  try {
    ReleaseErrorHelper();
  } catch (...) {
  }
  try {
    // Asks the companion application to quit; not waited for.
    const auto argv = oru::os::companionArgv(false);
    if (!argv.empty()) oru::os::spawnProgram(argv, false);
  } catch (...) {
  }
  CloseOutputFile();
  CloseOruStatsFile();
  CloseOruDualAudioStatsFile();
  return ACF_OK;
}

}  // extern "C"
