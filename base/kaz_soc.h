// kaz_soc.h: SoC identification (once per process), recommended thread counts, big-core ranges
// and binding of the calling thread to CPUs.
#ifndef KAZ_BASE_SOC_H
#define KAZ_BASE_SOC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t kazSocType;

kazSocType kazGetSocType(void);
kazSocType kazGetSocTypeFromSysfs(void);
int32_t kazGetRecommendedThreadNum(void);
int32_t kazGetCpuNum(void);
int32_t kazGetBigCoreRange(int32_t* first, int32_t* last);
int32_t kazBindCpu(int32_t cpu);
int32_t kazBindBigCore(int32_t index);
int32_t kazBindCpuMask(const uint8_t* mask, int32_t length);
int32_t kazBindCpuRange(int32_t first, int32_t last);
int32_t kazBindBigCores(void);
int32_t kazBindLittleCores(void);

// Test seam: forgets the cached SoC code, fallback code and CPU count.
void kazSocResetCache(void);

#ifdef __cplusplus
}
#endif

#endif
