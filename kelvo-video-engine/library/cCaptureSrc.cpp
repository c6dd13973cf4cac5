/*
 * Keeps the queue settings and metric descriptions shared by the capture branches and turns the
 * settings into queue text. Subclasses write the rest of the fragment and call buildQueue() for
 * its end.
 */
#include "cCaptureSrc.h"

#include <utility>

#include "cCaptureAppCallback.h"
#include "cCaptureAutoAppSrc.h"
#include "cQueue.h"

namespace qarn::oru {

cCaptureSrc::cCaptureSrc() : cCaptureSrc("capture-queue-out") {}

cCaptureSrc::cCaptureSrc(std::string queueName) : mQueueName(std::move(queueName)) {
  // Reads the member, because the parameter has already been moved from. Metric and queue text
  // thus share one name.
  mQueueMetric.setGstElementName(mQueueName);
  mQueueMetric.setMetricType(eMetricTypeQueue);
  mIdentityMetric.setMetricType(eMetricTypeIdentity);
}

cCaptureSrc::~cCaptureSrc() = default;

bool cCaptureSrc::setQueueSize(unsigned int size) {
  mQueueSize = size;
  return true;
}

bool cCaptureSrc::isSupported() { return true; }

bool cCaptureSrc::setQueueLeaky(std::string leaky) {
  mQueueLeaky = std::move(leaky);
  return true;
}

void cCaptureSrc::setHaveQueue(bool haveQueue) { mHaveQueue = haveQueue; }

cMetricConfig* cCaptureSrc::getQueueMetric() { return &mQueueMetric; }

cMetricConfig* cCaptureSrc::getIdentityMetric() { return &mIdentityMetric; }

// Tests the complete object's type, so a source becomes an app source by also inheriting
// cCaptureAppCallback. Not usable from this class's constructor, where the derived type does not
// exist yet.
bool cCaptureSrc::isAppCapture() const { return dynamic_cast<const cCaptureAppCallback*>(this) != nullptr; }

bool cCaptureSrc::isAutoAppCapture() const { return dynamic_cast<const cCaptureAutoAppSrc*>(this) != nullptr; }

// Does not look at mHaveQueue; whether a queue is wanted is for the calling build() to decide.
std::string cCaptureSrc::buildQueue() const {
  cQueue queue(mQueueName);
  queue.setSizeBuffer(mQueueSize);
  queue.setLeaky(mQueueLeaky);
  return queue.build();
}

}  // namespace qarn::oru
