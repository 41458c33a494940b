// log.h: the GPU framework's log: a process-wide level (initially 1) that gates errors (level 1,
// priority 6), information (level 3, priority 4) and debug lines (level 4, priority 3), all with
// the tag "KAZ_VELMARFILTER"; the GL error report line; the framework's version record.
#ifndef KAZ_VELMAR_LOG_H
#define KAZ_VELMAR_LOG_H

#include <stdint.h>

#include "kaz_luma_veil.h"

namespace velmar {

int32_t VelmarGetLogLevel();
// Stores any value; the 0..4 range check belongs to VelmarFilterInterface::setLogLevel.
void VelmarSetLogLevel(int32_t level);

// Writes one message when the level is at least minLevel.
void VelmarLog(int32_t minLevel, int prio, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

// Major 1, minor 0, revision 10, "KAZ_VELMARFILTER_1.0.10", "May 28 2020".
const KAZ_VERSION* VelmarGetVersion();

extern const char* const kVelmarLogTag;
extern const char* const kVelmarVersionText;
extern const char* const kVelmarBuildDate;

}  // namespace velmar

#define VELMAR_LOGE(...) ::velmar::VelmarLog(1, 6, __VA_ARGS__)
#define VELMAR_LOGI(...) ::velmar::VelmarLog(3, 4, __VA_ARGS__)
#define VELMAR_LOGD(...) ::velmar::VelmarLog(4, 3, __VA_ARGS__)

// The framework's GL error line, with the reporting function's name and a fixed line number.
#define VELMAR_GL_ERROR_FORMAT "Func:%s, line:%d, GL error: %d \n"

#endif
