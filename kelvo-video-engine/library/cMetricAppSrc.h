#pragma once

#include <cstdint>

#include "cMetric.h"

namespace qarn::oru {

// What an app source holds queued.
class cMetricAppSrc : public cMetric {
 public:
  bool innerUpdate() override;

  uint64_t getNbBytes() const;
  uint64_t getNbBuffers() const;

 private:
  uint64_t mNbBytes = 0;
  uint64_t mNbBuffers = 0;
};

}  // namespace qarn::oru
