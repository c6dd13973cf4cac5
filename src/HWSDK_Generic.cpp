/*
 * Gives the host one hardware instance for the card and, on request, the control object that
 * belongs to it. ACFCreate builds the component and fetches the host's component factory;
 * Construct uses that factory to make an instance container and registers the instance in it. The
 * instance calls forward to this container, so they depend on a successful Construct. GetHwControl
 * acquires a control for the selected instance on first use and keeps it in m_control until
 * Disconnect or destruction.
 */
#include "HWSDK_Generic.h"

#include <cstring>
#include <new>
#include <string>

#include "HWSDK_Generic_DeviceControl.h"
#include "HWSDK_Generic_UIDs.h"
#include "HostCallGuard.h"

namespace {
// The error log's file name for this source; the host's log readers rely on its spelling.
constexpr const char kLogFile[] = "src/HWSDK_Generic";
constexpr const char kFamilyName[] = "VelmoraPlusFamily";
constexpr const char kDisplayName[] = "Velmora Plus";
constexpr const char kModuleFileName[] = "DeduVU_qarn.acf";
}  // namespace

// The argument becomes text as written, so a variable's own name lands in the log:
// LOG_VARIABLE(l_acfErr) writes "Error Code: l_acfErr". Renaming such a local changes the log
// entry.
#define LOG_CODE(code) Plugin_LogErr((code), kLogFile, __LINE__, "Error Code: " #code)
#define LOG_VARIABLE(variable) Plugin_LogErr((variable), kLogFile, __LINE__, "Error Code: " #variable)

AcfResult HWSDK_Generic_MainComponent::ACFCreate(IACFUnknown* host, IACFUnknown* outer, const _acfUID& iid,
                                                 void** out) {
  if (!out) return ACF_E_POINTER;
  *out = nullptr;
  auto* component = new (std::nothrow) HWSDK_Generic_MainComponent(outer);
  if (!component) return ACF_E_OUTOFMEMORY;
  // Holds a reference during setup, so a paired AddRef and Release inside it cannot destroy the
  // object. The release at the end gives it back, leaving the caller's reference from
  // InternalQueryInterface to keep the component alive.
  component->InternalAddRef();
  const AcfResult initialised = component->InitializeInstance(host);
  if (ACFFAILED(initialised)) {
    component->InternalRelease();
    return initialised;
  }
  const AcfResult answer = component->InternalQueryInterface(iid, out);
  component->InternalRelease();
  return answer;
}

HWSDK_Generic_MainComponent::HWSDK_Generic_MainComponent(IACFUnknown* outer) : CACFUnknown(outer) {}

HWSDK_Generic_MainComponent::~HWSDK_Generic_MainComponent() {
  // Explicit resets fix the order whatever the members' declaration order: the control goes first,
  // as it was acquired with the log and the host, and the host goes last.
  m_control.reset();
  m_errorLog.reset();
  m_container.reset();
  m_factory.reset();
  m_host.reset();
}

AcfResult HWSDK_Generic_MainComponent::InitializeInstance(IACFUnknown* host) {
  if (!host) return ACF_E_INVALIDARG;
  return GuardHostCall([&] {
    m_host = host;
    m_factory.reset();
    const AcfResult asked = m_host->QueryInterface(IID_IACFComponentFactory, m_factory.outVoid());
    return ACFFAILED(asked) ? asked : ACF_OK;
  });
}

// Each cast selects that interface's own address within the object, which can differ between base
// classes. Other ids return straight from the base class, without the AddRef below.
AcfResult HWSDK_Generic_MainComponent::InternalQueryInterface(const _acfUID& iid, void** out) {
  if (!out) return ACF_E_POINTER;
  if (iid == IID_IACFSingleton) {
    *out = static_cast<IACFSingleton*>(this);
  } else if (iid == IID_IHw_InstanceEnumeration) {
    *out = static_cast<HWcommon::IHw_InstanceEnumeration*>(this);
  } else if (iid == IID_IPlugin_Setup) {
    *out = static_cast<HWSDK::IPlugin_Setup*>(this);
  } else {
    return CACFUnknown::InternalQueryInterface(iid, out);
  }
  static_cast<IACFUnknown*>(*out)->AddRef();
  return ACF_OK;
}

// --- IHw_InstanceEnumeration ---------------------------------------------------------------

unsigned int HWSDK_Generic_MainComponent::GetNumHwInstances() {
  // The return type has no room for an error code, so an exception becomes a count of 0.
  try {
    return m_container->GetNumHwInstances();
  } catch (...) {
    return 0;  // no container yet
  }
}

AcfResult HWSDK_Generic_MainComponent::GetHwInstance(unsigned int index, HWcommon::IHw_Instance** out) {
  return GuardHostCall([&] { return m_container->GetHwInstance(index, out); });
}

AcfResult HWSDK_Generic_MainComponent::SelectHwInstance(const char* name, unsigned int index) {
  return GuardHostCall([&] { return m_container->SelectHwInstance(name, index); });
}

AcfResult HWSDK_Generic_MainComponent::GetSelectedHwInstance(HWcommon::IHw_Instance** out) {
  return GuardHostCall([&] { return m_container->GetSelectedHwInstance(out); });
}

bool HWSDK_Generic_MainComponent::IsHwInstanceSelected() {
  try {
    return m_container->IsHwInstanceSelected();
  } catch (...) {
    return false;  // no container yet
  }
}

// --- IACFSingleton -------------------------------------------------------------------------

AcfResult HWSDK_Generic_MainComponent::Init() {
  m_status = 2;
  return ACF_OK;
}

AcfResult HWSDK_Generic_MainComponent::Term() {
  m_status = 4;
  return ACF_OK;
}

// --- IPlugin_Setup -------------------------------------------------------------------------

AcfResult HWSDK_Generic_MainComponent::Construct(HWSDK::IErrLog* errLog) {
  if (!errLog) return ACF_E_POINTER;
  return GuardHostCall([&] {
    m_errorLog = errLog;
    const AcfResult helper = InitializeErrorHelper(errLog);
    if (ACFFAILED(helper)) return helper;
    if (!m_factory) throw static_cast<int>(ACF_E_POINTER);
    m_container.reset();
    AcfResult result = m_factory->CreateInstance(ACFCompID_HwInstanceContainer, nullptr, IID_IHw_InstanceEnumeration,
                                                 m_container.outVoid());
    if (ACFFAILED(result)) return LOG_VARIABLE(result);
    result = EnumerateAttachedHardware();
    if (ACFFAILED(result)) return LOG_VARIABLE(result);
    return ACF_OK;
  });
}

AcfResult HWSDK_Generic_MainComponent::EnumerateAttachedHardware() {
  if (m_enumerated) return ACF_OK;
  std::string displayName = kDisplayName;
  // Removes at most one trailing space; back() on an empty string is undefined, hence the first
  // test.
  if (!displayName.empty() && displayName.back() == ' ') displayName.pop_back();
  ACFPtr<HWcommon::IHw_InstanceAddition> addition;
  const AcfResult asked = m_container->QueryInterface(IID_IHw_InstanceAddition, addition.outVoid());
  if (ACFFAILED(asked)) return asked;
  const AcfResult result = addition->AddHwInstance(kFamilyName, displayName.c_str(), kModuleFileName, 0,
                                                   ACFCompID_HWSDK_Generic_Component);
  if (ACFFAILED(result)) return LOG_VARIABLE(result);
  // Set only after the instance was added, so a failed attempt can be repeated.
  m_enumerated = 1;
  return ACF_OK;
}

AcfResult HWSDK_Generic_MainComponent::GetHwControl(HWSDK::IHw_Control** out) {
  return GuardHostCall([&] { return GetHwControlUnguarded(out); });
}

AcfResult HWSDK_Generic_MainComponent::GetHwControlUnguarded(HWSDK::IHw_Control** out) {
  if (!out) return ACF_E_POINTER;
  *out = nullptr;
  ACFPtr<HWcommon::IHw_Instance> selected;
  // A success that yields no instance counts as no selection too, since selected is dereferenced
  // further on.
  if (ACFFAILED(GetSelectedHwInstance(selected.out())) || !selected) {
    return Plugin_LogErr(ACF_E_POINTER, kLogFile, __LINE__,
                         "Can't get Hw Control because there is no Selected HwInstance.");
  }
  // A local reference: detach() passes it to the caller on success, and each early return releases
  // it, while m_control holds its own.
  ACFPtr<HWSDK::IHw_Control> control;
  if (m_control) {
    control = m_control;
  } else {
    const AcfResult l_acfErr =
        Generic_DeviceControl::AcquireDeviceControl(selected.get(), m_errorLog.get(), m_host.get(), control.out());
    if (ACFFAILED(l_acfErr)) return LOG_VARIABLE(l_acfErr);
    if (!control) return LOG_CODE(ACF_E_POINTER);
    m_control = control;
  }
  ACFPtr<HWcommon::IHw_Instance> controlInstance;
  const AcfResult asked = control->GetHwInstance(controlInstance.out());
  if (ACFFAILED(asked)) return asked;
  const char* selectedFamily = selected->GetFamilyName();
  const char* controlFamily = controlInstance->GetFamilyName();
  const char* selectedName = selected->GetInstanceName();
  const char* controlName = controlInstance->GetInstanceName();
  // The null tests come first because strcmp on a null pointer is undefined. Both names must
  // match, so a control kept for one instance is not given out for another.
  const bool same = selectedFamily && controlFamily && selectedName && controlName &&
                    std::strcmp(selectedFamily, controlFamily) == 0 && std::strcmp(selectedName, controlName) == 0;
  // A mismatch leaves m_control in place, so this answer repeats until Disconnect drops it or the
  // matching instance is selected again.
  if (!same) return LOG_CODE(ACF_E_UNEXPECTED);
  *out = control.detach();
  return ACF_OK;
}

AcfResult HWSDK_Generic_MainComponent::Disconnect() {
  return GuardHostCall([&] {
    // Drops this component's reference only; callers keep theirs. The next GetHwControl acquires a
    // control anew.
    m_control.reset();
    return ACF_OK;
  });
}
