#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace qarn::oru {

// One window of the bridge's listing: its window-server number and its title, which may
// be absent.
class WindowInfo {
 public:
  WindowInfo() = default;
  WindowInfo(uint32_t windowId, std::optional<std::string> windowName);

  uint32_t windowId() const;
  void setWindowId(uint32_t windowId);
  const std::optional<std::string>& windowName() const;
  void setWindowName(std::optional<std::string> windowName);

 private:
  uint32_t mWindowId = 0;
  std::optional<std::string> mWindowName;
};

}  // namespace qarn::oru
