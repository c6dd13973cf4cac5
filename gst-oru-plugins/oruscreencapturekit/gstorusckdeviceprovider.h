/* orusckdeviceprovider: lists every screen as a device whose element is an
 * orusckvideosrc bound to that display. */
#ifndef GST_ORU_SCK_DEVICE_PROVIDER_H
#define GST_ORU_SCK_DEVICE_PROVIDER_H

#include <gst/gst.h>

G_BEGIN_DECLS

#define GST_TYPE_ORU_SCK_DEVICE_PROVIDER (gst_oru_sck_device_provider_get_type ())
G_DECLARE_FINAL_TYPE (GstOruSckDeviceProvider, gst_oru_sck_device_provider, GST, ORU_SCK_DEVICE_PROVIDER,
    GstDeviceProvider)

#define GST_TYPE_ORU_SCK_DEVICE (gst_oru_sck_device_get_type ())
G_DECLARE_FINAL_TYPE (GstOruSckDevice, gst_oru_sck_device, GST, ORU_SCK_DEVICE, GstDevice)

G_END_DECLS

#endif
