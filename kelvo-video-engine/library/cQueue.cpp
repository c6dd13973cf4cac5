/*
 * Stores a buffer limit and a leak mode, which build() writes unchecked into the queue fragment; a
 * limit of 0 switches the buffer limit off.
 */
#include "cQueue.h"

#include <utility>

namespace qarn::oru {

cQueue::cQueue(std::string name) : mName(std::move(name)) {}

bool cQueue::setLeaky(std::string leaky) {
  mLeaky = std::move(leaky);
  return true;
}

bool cQueue::setSizeBuffer(unsigned int count) {
  mSizeBuffer = count;
  return true;
}

std::string cQueue::build() const {
  return " ! queue max-size-buffers=" + std::to_string(mSizeBuffer) + " max-size-bytes=0 leaky=" + mLeaky +
         " name=" + mName;
}

}  // namespace qarn::oru
