// The plug-in's own identifiers. Fixed for the life of the product.
#pragma once

#include "hostsdk/ACF.h"

extern const _acfUID MID_ORUProduct;                     // product of the plug-in definition
extern const _acfUID ACFVendorID_ORU;                    // vendor of the plug-in definition
extern const _acfUID CLSID_HWSDK_Generic_MainComponent;  // class of the main component
extern const _acfUID ACFCompID_HWSDK_Generic_Component;  // the plug-in's one component
