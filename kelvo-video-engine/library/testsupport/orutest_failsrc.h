#pragma once
/* Test element "orutest-failsrc": fails its change from NULL to READY; with a non-empty
 * "error-text" it first posts that text as a RESOURCE/FAILED element error. */
#include <gst/gst.h>

G_BEGIN_DECLS

/* Registers the element once per process (later calls do nothing); TRUE when available. */
gboolean orutest_failsrc_register(void);

G_END_DECLS
