// This binary alone is linked with the NDI runtime double, so the engine's weakly bound
// NDIlib_initialize and NDIlib_destroy resolve when it loads.
#include <gtest/gtest.h>

#include "OruExports.h"

extern "C" void ndidouble_counters(int* initialize_calls, int* destroy_calls);
extern "C" int ndidouble_set(const char* key, const char* value);

TEST(OruInitWithRuntime, CallsTheRuntime) {
  int initializeCalls = -1;
  int destroyCalls = -1;
  ndidouble_counters(&initializeCalls, &destroyCalls);
  ASSERT_EQ(initializeCalls, 0);
  ASSERT_EQ(destroyCalls, 0);

  EXPECT_TRUE(oru_init());
  ndidouble_set("initialize", "0");
  EXPECT_FALSE(oru_init());
  oru_destroy();

  ndidouble_counters(&initializeCalls, &destroyCalls);
  EXPECT_EQ(initializeCalls, 2);
  EXPECT_EQ(destroyCalls, 1);
}
