#include "cOruWindowInfoFactory.h"

namespace qarn::oru {

cOruWindowInfo cOruWindowInfoFactory::makeOruWindowInfo(const WindowInfo* info) {
  if (info == nullptr) return cOruWindowInfo(0, std::string());
  return makeOruWindowInfo(static_cast<long long>(info->windowId()), info->windowName());
}

cOruWindowInfo cOruWindowInfoFactory::makeOruWindowInfo(long long windowId, const std::optional<std::string>& name) {
  return cOruWindowInfo(windowId, name.value_or(std::string()));
}

}  // namespace qarn::oru
