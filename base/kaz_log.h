// kaz_log.h: the error log of the base and image libraries: every message goes to the Android log
// (priority 6, tag "LOG_DBG") and then, with the same format and arguments, to standard output.
#ifndef KAZ_BASE_LOG_H
#define KAZ_BASE_LOG_H

#include <stdio.h>

#include "platform/android_log.h"

#define KAZ_LOG_DBG(...)                                          \
  do {                                                            \
    __k_android_log_print(KAZ_LOG_PRIO_ERROR, "LOG_DBG", __VA_ARGS__); \
    printf(__VA_ARGS__);                                          \
  } while (0)

// The four report forms of the two libraries, each with the source path and line.
#define KAZ_LOG_RET(ret) KAZ_LOG_DBG("%s %d ret=%d\n", __FILE__, __LINE__, (int)(ret))
#define KAZ_LOG_PTR(ptr) KAZ_LOG_DBG("%s %d ptr=%p\n", __FILE__, __LINE__, (const void*)(ptr))
#define KAZ_LOG_VAL(val) KAZ_LOG_DBG("%s %d val=%d\n", __FILE__, __LINE__, (int)(val))
#define KAZ_LOG_IMG(img) \
  KAZ_LOG_DBG("%s %d kazImage.data[0]=%p\n", __FILE__, __LINE__, (const void*)(img).data[0])

#endif
