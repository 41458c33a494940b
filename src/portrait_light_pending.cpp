// portrait_light_pending.cpp: temporary definition of the portrait-light log level setter; it keeps
// the level that the GPU framework's entry will read.
#include "src/portrait_light_pending.h"

int32_t gPortraitLightCaptureLogLevelPending = 1;

void portraitLight_capture_SetLogLevel(int32_t level) { gPortraitLightCaptureLogLevelPending = level; }
