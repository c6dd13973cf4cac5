/*
 * Holds what the audio and video branches share: the output queue's settings and the metric
 * configs for queue and identity. The queue text is made afresh from the stored values at each
 * buildQueue call, so size and leaky mode can change until then.
 */
#include "cEncodingCfg.h"

#include <utility>

#include "cQueue.h"

namespace qarn::oru {

cEncodingCfg::cEncodingCfg() : cEncodingCfg("capture-queue-out") {}

cEncodingCfg::cEncodingCfg(std::string queueName) : mQueueName(std::move(queueName)) {
  // The parameter has been moved from, so the member is read here.
  mQueueMetric.setGstElementName(mQueueName);
  mQueueMetric.setMetricType(eMetricTypeQueue);
  // Only the type is set; the audio and video constructors add the element name.
  mIdentityMetric.setMetricType(eMetricTypeIdentity);
}

cEncodingCfg::~cEncodingCfg() = default;

bool cEncodingCfg::setQueueSize(unsigned int size) {
  mQueueSize = size;
  return true;
}

bool cEncodingCfg::isAvailable() { return true; }

bool cEncodingCfg::setQueueLeaky(std::string leaky) {
  mQueueLeaky = std::move(leaky);
  return true;
}

cMetricConfig* cEncodingCfg::getQueueMetric() { return &mQueueMetric; }

cMetricConfig* cEncodingCfg::getIdentityMetric() { return &mIdentityMetric; }

std::string cEncodingCfg::buildQueue() const {
  cQueue queue(mQueueName);
  queue.setSizeBuffer(mQueueSize);
  queue.setLeaky(mQueueLeaky);
  return queue.build();
}

}  // namespace qarn::oru
