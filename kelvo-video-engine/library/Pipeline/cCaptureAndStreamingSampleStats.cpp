#include "cCaptureAndStreamingSampleStats.h"
