/* A library named like the NDI runtime that lacks one of its exports, for loader tests. */
#include <stdbool.h>

#define STUB_EXPORT __attribute__((visibility("default")))

#ifndef STUB_WITHOUT_VERSION
STUB_EXPORT const char* NDIlib_version(void) { return "NDI runtime stub 6.0.0"; }
#endif
STUB_EXPORT bool NDIlib_initialize(void) { return true; }
STUB_EXPORT void NDIlib_destroy(void) {}
#ifndef STUB_WITHOUT_LOAD
STUB_EXPORT const void* NDIlib_v4_load(void) { return 0; }
#endif
