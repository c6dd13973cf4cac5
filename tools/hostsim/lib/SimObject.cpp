/*
 * Defines the process-wide object counter and ties each interface type to its identifier, which
 * SimObject::QueryInterface compares with the one requested.
 */
#include "SimObject.h"

namespace hostsim {

namespace detail {
// The function-local static is initialised on first use, so it is ready even for an object built
// during another source file's static initialisation.
std::atomic<int>& totalLive() {
  static std::atomic<int> counter{0};
  return counter;
}
}  // namespace detail

int liveObjects() { return detail::totalLive().load(); }

// An interface used in a SimObject list needs a line below and a declaration in the header, or the
// build fails at link time.
#define HOSTSIM_IID(Interface, Id) \
  template <>                      \
  const _acfUID& iidOf<Interface>() { return Id; }

HOSTSIM_IID(IACFUnknown, IID_IACFUnknown)
HOSTSIM_IID(IACFComponentFactory, IID_IACFComponentFactory)
HOSTSIM_IID(IACFPluginDefinition, IID_IACFPluginDefinition)
HOSTSIM_IID(IACFComponentDefinition, IID_IACFComponentDefinition)
HOSTSIM_IID(IACFSingletonManager, IID_IACFSingletonManager)
HOSTSIM_IID(IACFString, IID_IACFString)
HOSTSIM_IID(HWcommon::IHw_Instance, IID_IHw_Instance)
HOSTSIM_IID(HWcommon::IHw_InstanceEnumeration, IID_IHw_InstanceEnumeration)
HOSTSIM_IID(HWcommon::IHw_InstanceAddition, IID_IHw_InstanceAddition)
HOSTSIM_IID(HWSDK::IErrLog, IID_IErrLog)
HOSTSIM_IID(HWSDK::IHWSDKNotification, IID_IHWSDKNotification)
HOSTSIM_IID(HWSDK::INotifyParams_TOFCallback, IID_INotifyParams_TOFCallback)
HOSTSIM_IID(HWSDK::IVideo_Buffer, IID_IVideo_Buffer)
HOSTSIM_IID(HWSDK::IVideo_BasicFormat, IID_IVideo_BasicFormat)
HOSTSIM_IID(HWSDK::IAudio_Callbacks, IID_IAudio_Callbacks)

#undef HOSTSIM_IID

}  // namespace hostsim
