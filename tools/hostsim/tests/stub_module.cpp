// A module with five of the host's six entry points (no ACFShutdown): the loader must
// refuse it.
#include "hostsdk/ACF.h"

extern "C" {
ACF_EXPORT AcfResult ACFRegisterPlugin(IACFUnknown*, IACFPluginDefinition**) { return ACF_E_FAIL; }
ACF_EXPORT AcfResult ACFRegisterComponent(IACFUnknown*, int32_t, IACFComponentDefinition**) { return ACF_E_FAIL; }
ACF_EXPORT AcfResult ACFGetClassFactory(IACFUnknown*, const _acfUID&, const _acfUID&, void**) { return ACF_E_FAIL; }
ACF_EXPORT AcfResult ACFCanUnloadNow(IACFUnknown*) { return ACF_E_FAIL; }
ACF_EXPORT AcfResult ACFStartup(IACFUnknown*) { return ACF_E_FAIL; }
}
