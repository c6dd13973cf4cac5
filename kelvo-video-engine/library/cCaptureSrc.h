#pragma once

#include <string>

#include "cMetricConfig.h"

namespace qarn::oru {

// Head of one branch of a pipeline description: the source element, the fixed element
// names after it and an optional output queue. Holds no GStreamer object.
class cCaptureSrc {
 public:
  cCaptureSrc();
  explicit cCaptureSrc(std::string queueName);
  virtual ~cCaptureSrc();

  // The source element's own text.
  virtual std::string buildCapturePlugin() = 0;
  // The whole fragment.
  virtual std::string build() = 0;
  virtual bool setQueueSize(unsigned int size);
  virtual bool isSupported();

  bool setQueueLeaky(std::string leaky);
  void setHaveQueue(bool haveQueue);
  cMetricConfig* getQueueMetric();
  cMetricConfig* getIdentityMetric();

  // Whether the source is an app source the pipeline looks up after parsing, and
  // whether it is one whose frames the engine pushes itself.
  bool isAppCapture() const;
  bool isAutoAppCapture() const;

 protected:
  // The output queue fragment: name, size and leaky setting of this branch.
  std::string buildQueue() const;

  unsigned int mQueueSize = 3;
  std::string mQueueName;
  bool mHaveQueue = true;
  std::string mQueueLeaky = "no";
  cMetricConfig mQueueMetric;
  cMetricConfig mIdentityMetric;
};

}  // namespace qarn::oru
