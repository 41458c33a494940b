// log.cpp: the GPU framework's log level, log call and version record.
#include "velmar/log.h"

#include <stdarg.h>

#include <atomic>

#include "platform/android_log.h"

namespace velmar {

const char* const kVelmarLogTag = "KAZ_VELMARFILTER";
const char* const kVelmarVersionText = "KAZ_VELMARFILTER_1.0.10";
const char* const kVelmarBuildDate = "May 28 2020";

namespace {
// Read by every message; the framework itself is single-threaded, the host may set it elsewhere.
std::atomic<int32_t> g_logLevel{1};
const KAZ_VERSION g_version = {1, 0, 10, 0, kVelmarVersionText, kVelmarBuildDate};
}  // namespace

int32_t VelmarGetLogLevel() { return g_logLevel.load(std::memory_order_relaxed); }

void VelmarSetLogLevel(int32_t level) { g_logLevel.store(level, std::memory_order_relaxed); }

void VelmarLog(int32_t minLevel, int prio, const char* fmt, ...) {
  if (VelmarGetLogLevel() < minLevel) return;
  va_list ap;
  va_start(ap, fmt);
  __k_android_log_vprint(prio, kVelmarLogTag, fmt, ap);
  va_end(ap);
}

const KAZ_VERSION* VelmarGetVersion() { return &g_version; }

}  // namespace velmar
