// portrait_light_pending.h: the portrait-light entry's log level setter, which the GPU framework
// does not provide yet; remove with portrait_light_pending.cpp (and its include) once it does.
#ifndef KAZ_SRC_PORTRAIT_LIGHT_PENDING_H
#define KAZ_SRC_PORTRAIT_LIGHT_PENDING_H

#include <stdint.h>

void portraitLight_capture_SetLogLevel(int32_t level);

#endif
