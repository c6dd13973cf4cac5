#pragma once

#include <string>

#include "cMetricConfig.h"

namespace qarn::oru {

// Middle piece of one branch of a pipeline description: conversion, encoder, an identity
// right after it and an output queue. Holds no GStreamer object.
class cEncodingCfg {
 public:
  // The encoder element's own text.
  virtual std::string buildEncodingPlugin() = 0;
  virtual ~cEncodingCfg();
  // The whole fragment.
  virtual std::string build() = 0;
  virtual bool setQueueSize(unsigned int size);
  virtual bool isAvailable();

  bool setQueueLeaky(std::string leaky);
  cMetricConfig* getQueueMetric();
  cMetricConfig* getIdentityMetric();

 protected:
  // The output queue fragment: name, size and leaky setting of this branch.
  std::string buildQueue() const;

  cEncodingCfg();
  explicit cEncodingCfg(std::string queueName);

  unsigned int mQueueSize = 3;
  std::string mQueueName;
  cMetricConfig mQueueMetric;
  cMetricConfig mIdentityMetric;
  std::string mQueueLeaky = "no";
};

}  // namespace qarn::oru
