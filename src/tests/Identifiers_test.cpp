// Every identifier the plug-in and the host exchange is distinct from every other.
#include <gtest/gtest.h>

#include <cstring>

#include "HWSDK_Generic_UIDs.h"
#include "hostsdk/ACF.h"
#include "hostsdk/HWSDK.h"

namespace {

// Compares each listed identifier with the others by value, then checks that equality depends on
// the content and not on the address. A new identifier is covered only once it is added to the
// list.
TEST(hostsdk_Identifiers, AllDistinctAndComparedByValue) {
  struct Named {
    const char* name;
    const _acfUID* id;
  };
// Stores the constant's own spelling beside its address, so that a failure names both identifiers.
#define ID(x) {#x, &x}
  const Named ids[] = {
      ID(IID_IACFUnknown), ID(IID_IACFComponentFactory), ID(IID_IACFClassFactory), ID(IID_IACFPluginDefinition),
      ID(IID_IACFComponentDefinition), ID(IID_IACFSingletonManager), ID(IID_IACFSingleton), ID(IID_IACFString),
      ID(ACFCompID_PluginDefinition), ID(ACFCompID_ComponentDefinition), ID(ACFCompID_HwInstanceContainer),
      ID(ACFCompID_ACFString), ID(ACFCompID_HWSDKVideoFormat), ID(ACFCompID_NotifyParams_TOFCallback),
      ID(ACFCompType_HWSDKPluginSetup), ID(ACFATTR_Definition_Description), ID(ACFTypeID_UnicodeString),
      ID(IID_IPlugin_Setup), ID(IID_IHw_Control), ID(IID_IVideo_Stream), ID(IID_IAudio_Stream),
      ID(IID_IHw_Capabilities), ID(IID_IHw_Check), ID(IID_IHw_Sharing), ID(IID_ILTC_Input), ID(IID_ILTC_Output),
      ID(IID_IAudio_SampleRateEnumerator), ID(IID_IVideo_FormatEnumerator), ID(IID_IHw_VersionedResourceEnumerator),
      ID(IID_IHw_VersionedResource), ID(IID_IVideo_BasicFormat), ID(IID_INotifyParams_TOFCallback),
      ID(IID_IErrLog), ID(IID_IHWSDKNotification), ID(IID_IAudio_Callbacks), ID(IID_IVideo_Buffer),
      ID(IID_IHw_InstanceEnumeration), ID(IID_IHw_InstanceAddition), ID(IID_IHw_Instance),
      ID(MID_ORUProduct), ID(ACFVendorID_ORU), ID(CLSID_HWSDK_Generic_MainComponent),
      ID(ACFCompID_HWSDK_Generic_Component),
  };
#undef ID
  // Each pair is met twice, once in each order, so the comparison is tried from both sides.
  for (const Named& a : ids) {
    for (const Named& b : ids) {
      // Skips by list position, not by identifier address, so a constant entered twice in the list
      // is reported as equal to itself.
      if (&a == &b) continue;
      EXPECT_TRUE(*a.id != *b.id) << a.name << " equals " << b.name;
    }
    // A copy elsewhere in memory is the same identifier.
    _acfUID copy;
    std::memcpy(&copy, a.id, sizeof copy);
    EXPECT_TRUE(copy == *a.id) << a.name;
    // Flips a single bit in Data4[7]. A comparison that stopped before that byte would still call
    // the two equal and fail the next check.
    copy.Data4[7] ^= 1;
    EXPECT_FALSE(copy == *a.id) << a.name;
  }
}

}  // namespace
