// Child process of the headless listing test: lists this process's windows with previews
// on the backend the process selects, and prints the count and the time taken in ms.
#include <chrono>
#include <cstdio>

#include <gst/gst.h>

#include "OruGstStaticPlugins.h"
#include "cWindowListing.h"

int main() {
  gst_init(nullptr, nullptr);
  oru_gst_init_static_plugins();
  const auto t0 = std::chrono::steady_clock::now();
  auto listing = qarn::oru::cWindowListing::getWindowListing(0, "", true, true, true);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%zu %lld\n", listing->size(), static_cast<long long>(ms));
  return 0;
}
