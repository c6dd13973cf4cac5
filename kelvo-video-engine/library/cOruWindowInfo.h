#pragma once
#include <string>

namespace qarn::oru {

// A desktop window as the engine sees it: its window-server number and its title.
class cOruWindowInfo {
 public:
  cOruWindowInfo(long long windowId, std::string windowName);

  long long getWindowId() const;
  std::string getWindowName() const;

 private:
  long long mWindowId;
  std::string mWindowName;
};

}  // namespace qarn::oru
