/*
 * Checks the defaults of a metric configuration, then that a copy is independent of later changes
 * to its source.
 */
#include "cMetricConfig.h"

#include <gtest/gtest.h>

using qarn::oru::cMetricConfig;
using qarn::oru::eMetricType;

TEST(MetricConfig, DefaultsSetAndCopy) {
  cMetricConfig config;
  EXPECT_EQ(config.getGstElementName(), "");
  // The numeric values are pinned here because other code chooses by them: 10 is the unset
  // default.
  EXPECT_EQ(static_cast<int>(config.getMetricType()), 10);

  config.setGstElementName("video-capture-queue-out");
  config.setMetricType(static_cast<eMetricType>(0));
  cMetricConfig copy = config;
  config.setGstElementName("changed");

  EXPECT_EQ(copy.getGstElementName(), "video-capture-queue-out");
  EXPECT_EQ(static_cast<int>(copy.getMetricType()), 0);
  EXPECT_EQ(config.getGstElementName(), "changed");
}
