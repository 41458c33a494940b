// android_log.h: stand-in for the handset firm's log call, with a capture hook for tests.
#ifndef KAZ_PLATFORM_ANDROID_LOG_H
#define KAZ_PLATFORM_ANDROID_LOG_H

#include <stdarg.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  KAZ_LOG_PRIO_VERBOSE = 2,
  KAZ_LOG_PRIO_DEBUG = 3,
  KAZ_LOG_PRIO_INFO = 4,
  KAZ_LOG_PRIO_WARN = 5,
  KAZ_LOG_PRIO_ERROR = 6
};

// The firm's log entry: priority, tag, printf format.
int __k_android_log_print(int prio, const char* tag, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
int __k_android_log_vprint(int prio, const char* tag, const char* fmt, va_list ap);

// Receives every formatted line instead of standard error while installed. Null restores stderr.
typedef void (*kazLogHook)(int prio, const char* tag, const char* text, void* user);
void kazLogSetHook(kazLogHook hook, void* user);

#ifdef __cplusplus
}
#endif

#endif
