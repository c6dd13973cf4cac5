#pragma once

#include <string>

namespace qarn::oru {

// Writes the queue fragment that closes the capture and encoding fragments.
class cQueue {
 public:
  explicit cQueue(std::string name);

  bool setLeaky(std::string leaky);
  bool setSizeBuffer(unsigned int count);

  // " ! queue max-size-buffers=N max-size-bytes=0 leaky=L name=NAME", appended directly
  // after the element before it. No time limit is written: the queue keeps its default.
  std::string build() const;

 private:
  unsigned int mSizeBuffer = 0;
  std::string mName;
  std::string mLeaky = "no";
};

}  // namespace qarn::oru
