// The plug-in's singleton main component: announces the one hardware instance and hands
// out its device control.
#pragma once

#include <cstdint>

#include "hostsdk/ACF.h"
#include "hostsdk/HWSDK.h"
#include "hostsdk/HWcommon.h"

class HWSDK_Generic_MainComponent : public HWcommon::IHw_InstanceEnumeration,
                                    public HWSDK::IPlugin_Setup,
                                    public IACFSingleton,
                                    public CACFUnknown {
 public:
  // The creation function ACFStartup calls; *out gets the answer of iid.
  static AcfResult ACFCreate(IACFUnknown* host, IACFUnknown* outer, const _acfUID& iid, void** out);

  explicit HWSDK_Generic_MainComponent(IACFUnknown* outer);

  ACF_FORWARD_TO_CONTROLLING_UNKNOWN()

  // IHw_InstanceEnumeration: forwarded to the host's instance container.
  unsigned int GetNumHwInstances() override;
  AcfResult GetHwInstance(unsigned int index, HWcommon::IHw_Instance** out) override;
  AcfResult SelectHwInstance(const char* name, unsigned int index) override;
  AcfResult GetSelectedHwInstance(HWcommon::IHw_Instance** out) override;
  bool IsHwInstanceSelected() override;

  // IACFSingleton
  Status GetStatus() override { return m_status; }
  AcfResult Init() override;
  AcfResult Term() override;

  // IPlugin_Setup
  AcfResult Construct(HWSDK::IErrLog* errLog) override;
  AcfResult GetHwControl(HWSDK::IHw_Control** out) override;
  AcfResult Disconnect() override;

  ~HWSDK_Generic_MainComponent() override;
  AcfResult InitializeInstance(IACFUnknown* host);
  AcfResult InternalQueryInterface(const _acfUID& iid, void** out) override;

  AcfResult EnumerateAttachedHardware();
  void setStatus(Status status) { m_status = status; }

 private:
  AcfResult GetHwControlUnguarded(HWSDK::IHw_Control** out);

  ACFPtr<IACFUnknown> m_host;
  ACFPtr<IACFComponentFactory> m_factory;
  ACFPtr<HWcommon::IHw_InstanceEnumeration> m_container;
  ACFPtr<HWSDK::IErrLog> m_errorLog;
  ACFPtr<HWSDK::IHw_Control> m_control;
  uint8_t m_enumerated = 0;
  Status m_status = 0;
};
