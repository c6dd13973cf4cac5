#pragma once
#include <optional>
#include <string>

#include "WindowInfo.h"
#include "cOruWindowInfo.h"

namespace qarn::oru {

class cOruWindowInfoFactory {
 public:
  // No window gives id 0 and an empty name.
  static cOruWindowInfo makeOruWindowInfo(const WindowInfo* info);
  // An absent name gives an empty one.
  static cOruWindowInfo makeOruWindowInfo(long long windowId, const std::optional<std::string>& name);
};

}  // namespace qarn::oru
