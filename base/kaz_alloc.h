// kaz_alloc.h: the guarded allocator, its allocator handle and the page-mapping routines.
// Every block carries its size and 16 guard bytes on each side of the caller's bytes; release
// tests both guards and reports damage. Sizes are int32 like the rest of the base library.
#ifndef KAZ_BASE_ALLOC_H
#define KAZ_BASE_ALLOC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void* iacMalloc(int32_t n);
void* iacRealloc(void* p, int32_t n);
void iacFree(void* p);

typedef struct kazAllocatorRec* kazAllocator;
kazAllocator kazAllocatorCreate(void);
void kazAllocatorDestroy(kazAllocator a);
void* kazAllocatorMalloc(kazAllocator a, int32_t n);
void kazAllocatorFree(kazAllocator a, void* p);

void* kazMapAlloc(int32_t n);
void kazMapFree(void* p);

// Test seam: the nth system allocation from now (1-based) made by this allocator fails; 0 disarms.
void kazAllocFailNth(int32_t nth);

#ifdef __cplusplus
}
#endif

#endif
