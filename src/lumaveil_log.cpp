// lumaveil_log.cpp: the interface's log lines, clock readings and property reads.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/time.h>

#include "platform/android_log.h"
#include "src/lumaveil_internal.h"

std::atomic<int32_t> gLumaveilLogLevel{1};

namespace {

void LogLine(int prio, const char* fmt, va_list ap) {
  va_list again;
  va_copy(again, ap);
  __k_android_log_vprint(prio, LUMAVEIL_TAG, fmt, ap);
  vprintf(fmt, again);
  va_end(again);
}

}  // namespace

void LumaveilLogError(const char* fmt, ...) {
  if (gLumaveilLogLevel < 1) return;
  va_list ap;
  va_start(ap, fmt);
  LogLine(KAZ_LOG_PRIO_ERROR, fmt, ap);
  va_end(ap);
}

void LumaveilLogDebug(const char* fmt, ...) {
  if (!LumaveilDebugOn()) return;
  va_list ap;
  va_start(ap, fmt);
  LogLine(KAZ_LOG_PRIO_DEBUG, fmt, ap);
  va_end(ap);
}

LumaveilClock LumaveilNow() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return {static_cast<int64_t>(tv.tv_sec), static_cast<int64_t>(tv.tv_usec)};
}

long long LumaveilElapsedMs(const LumaveilClock& start, const LumaveilClock& end) {
  return static_cast<long long>((end.sec - start.sec) * 1000 + end.usec / 1000 -
                                start.usec / 1000);
}

long long LumaveilCaptureStamp() {
  const LumaveilClock now = LumaveilNow();
  return static_cast<long long>(now.sec * 1000000 + now.usec);
}

int32_t GetPropertyOr(const char* name, char* value, const char* defaultValue) {
  const int n = __system_property_get(name, value);
  if (n > 0 || defaultValue == nullptr) return n;
  size_t len = strlen(defaultValue);
  if (len > KAZ_PROP_VALUE_MAX - 1) len = KAZ_PROP_VALUE_MAX - 1;
  memcpy(value, defaultValue, len);
  value[len] = '\0';
  return static_cast<int32_t>(len);
}
