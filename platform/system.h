// system.h: thin seams over the Linux calls that the base library makes (thread names, CPU
// affinity, CPU counts, the SoC description files, thread start), so tests can observe them or
// feed them fixtures. Every default is the real call.
#ifndef KAZ_PLATFORM_SYSTEM_H
#define KAZ_PLATFORM_SYSTEM_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Names the calling thread (the system keeps 15 characters). Failures are ignored; returns the
// prctl result.
int kazPlatformSetThreadName(const char* name);

// Binds the calling thread to the CPUs set in mask (bit i = CPU i, bytes long) and returns the
// system call's result. A container may refuse; callers must tolerate that.
int kazPlatformSetAffinity(const void* mask, size_t bytes);

// While installed, the hook replaces the system call: it sees every request of every thread and
// its return value is the result.
typedef int (*kazAffinityHook)(const unsigned char* mask, size_t bytes, void* user);
void kazPlatformSetAffinityHook(kazAffinityHook hook, void* user);

// sysconf(_SC_NPROCESSORS_CONF / _SC_NPROCESSORS_ONLN), unless overridden (a value below 1 ends
// the override).
long kazPlatformCpuCountConfigured(void);
long kazPlatformCpuCountOnline(void);
void kazPlatformSetCpuCounts(long configured, long online);

// Paths of the SoC description files: which 0 is the kernel's CPU description, 1 the fallback
// SoC type file. A null path restores the device default.
enum { KAZ_SOC_FILE_CPUINFO = 0, KAZ_SOC_FILE_FALLBACK = 1 };
const char* kazPlatformSocFilePath(int which);
void kazPlatformSetSocFilePath(int which, const char* path);

// Thread start gate, asked by the pools before each thread they start: non-zero means the start
// must be treated as failed. Tests arm it to fail the nth start from now (1-based; 0 disarms).
int kazPlatformThreadStartShouldFail(void);
void kazPlatformFailNthThreadStart(int nth);

#ifdef __cplusplus
}
#endif

#endif
