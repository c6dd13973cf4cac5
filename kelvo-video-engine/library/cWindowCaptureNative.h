#pragma once
// Native window access: which desktop windows exist, their titles and sizes, and whether
// one can be captured. Static functions; nothing is kept between calls.
#include <optional>
#include <string>
#include <vector>

#include "cOruWindowInfo.h"
#include "cWindowDimension.h"

namespace qarn::oru {

class cWindowCaptureNative {
 public:
  static std::vector<cOruWindowInfo> retrieveWindowInfos(unsigned pid, std::string windowNameHint, bool);
  static std::vector<long long> retrieveWindowIds(unsigned pid, std::string windowNameHint);
  static std::optional<cOruWindowInfo> retrieveWindowInfo(unsigned pid, std::string windowNameHint);
  // -1 when no window matches.
  static long long retrieveWindowId(unsigned pid, std::string windowNameHint);

  // Window ids outside 0..4294967295 name no window: false, "", 0 x 0, without asking the
  // window server.
  static bool isWindowCapturable(long long windowId);
  static std::string retrieveWindowName(long long windowId);
  static std::string retrieveWindowNamePrintable(long long windowId);
  static cWindowDimension retrieveWindowSize(long long windowId);

  // Always "unknown".
  static std::string retrieveAffiliatedApplicationName(long long windowId);
  // Raw window capture is disabled: logs so and returns null.
  static void* retrieveCaptureRaw(long long windowId, bool);
};

}  // namespace qarn::oru
