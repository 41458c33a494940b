// system.cpp: real Linux calls behind the seams of system.h.
#include "platform/system.h"

#include <sched.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>

namespace {

std::mutex g_mutex;
kazAffinityHook g_affinity_hook = nullptr;
void* g_affinity_user = nullptr;
std::atomic<long> g_cpu_conf{0};
std::atomic<long> g_cpu_onln{0};
std::string g_soc_path[2];
bool g_soc_path_set[2] = {false, false};
std::atomic<int> g_fail_countdown{0};

const char* const kSocDefault[2] = {"/proc/cpuinfo", "/sys/devices/soc1/cpu_type"};

}  // namespace

extern "C" int kazPlatformSetThreadName(const char* name) {
  if (name == nullptr) return -1;
  return prctl(PR_SET_NAME, name, 0, 0, 0);
}

extern "C" int kazPlatformSetAffinity(const void* mask, size_t bytes) {
  kazAffinityHook hook;
  void* user;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    hook = g_affinity_hook;
    user = g_affinity_user;
  }
  if (hook) return hook(static_cast<const unsigned char*>(mask), bytes, user);
  return sched_setaffinity(0, bytes, static_cast<const cpu_set_t*>(mask));
}

extern "C" void kazPlatformSetAffinityHook(kazAffinityHook hook, void* user) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_affinity_hook = hook;
  g_affinity_user = user;
}

extern "C" long kazPlatformCpuCountConfigured(void) {
  long v = g_cpu_conf.load();
  return v > 0 ? v : sysconf(_SC_NPROCESSORS_CONF);
}

extern "C" long kazPlatformCpuCountOnline(void) {
  long v = g_cpu_onln.load();
  return v > 0 ? v : sysconf(_SC_NPROCESSORS_ONLN);
}

extern "C" void kazPlatformSetCpuCounts(long configured, long online) {
  g_cpu_conf.store(configured > 0 ? configured : 0);
  g_cpu_onln.store(online > 0 ? online : 0);
}

extern "C" const char* kazPlatformSocFilePath(int which) {
  if (which != KAZ_SOC_FILE_CPUINFO && which != KAZ_SOC_FILE_FALLBACK) return nullptr;
  std::lock_guard<std::mutex> lock(g_mutex);
  // The returned pointer stays valid until the next change of the same path; tests change paths
  // only between calls.
  return g_soc_path_set[which] ? g_soc_path[which].c_str() : kSocDefault[which];
}

extern "C" void kazPlatformSetSocFilePath(int which, const char* path) {
  if (which != KAZ_SOC_FILE_CPUINFO && which != KAZ_SOC_FILE_FALLBACK) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  g_soc_path_set[which] = path != nullptr;
  g_soc_path[which] = path ? path : "";
}

extern "C" int kazPlatformThreadStartShouldFail(void) {
  int v = g_fail_countdown.load();
  while (v > 0) {
    if (g_fail_countdown.compare_exchange_weak(v, v - 1)) return v == 1;
  }
  return 0;
}

extern "C" void kazPlatformFailNthThreadStart(int nth) { g_fail_countdown.store(nth > 0 ? nth : 0); }
