// The boundary of every operation the host calls: no exception crosses it. An empty
// interface holder's code (an int), an allocation failure and anything else become
// result codes.
#pragma once

#include <new>

#include "hostsdk/ACF.h"

template <class Body>
AcfResult GuardHostCall(Body&& body) noexcept {
  try {
    return body();
  } catch (int code) {
    return static_cast<AcfResult>(code);
  } catch (const std::bad_alloc&) {
    return ACF_E_OUTOFMEMORY;
  } catch (...) {
    return ACF_E_UNEXPECTED;
  }
}
