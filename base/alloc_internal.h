// alloc_internal.h: the guarded block layout shared by the guarded allocator and the arena pool.
#ifndef KAZ_BASE_ALLOC_INTERNAL_H
#define KAZ_BASE_ALLOC_INTERNAL_H

#include <stdint.h>

#include "base/kaz_alloc.h"

// Writes n at user - 32 and both guards around the n bytes at user.
void kazGuardWrite(uint8_t* user, int32_t n);
// Tests the 16 head and 16 tail guard bytes around user, reporting each damaged byte in order.
void kazGuardCheck(const uint8_t* user);

#endif
