#include "cMetricStreamingBase.h"
