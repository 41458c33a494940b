// kaz_alloc.h: the guarded allocator, its allocator handle and the page-mapping routines.
// Every block carries its size and 16 guard bytes on each side of the caller's bytes; release
// tests both guards and reports damage. Sizes are int32 like the rest of the base library.
#ifndef KAZ_BASE_ALLOC_H
#define KAZ_BASE_ALLOC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Block layout: int32 n at -32, head guard at -16..-1, n caller bytes, tail guard at n..n+15.
enum { KAZ_ALLOC_HEADER = 32, KAZ_ALLOC_GUARD = 16, KAZ_ALLOC_OVERHEAD = 48 };

// Null when n < 0, n > INT32_MAX - 48 or the system allocator fails.
void* iacMalloc(int32_t n);
// Null p: iacMalloc(n). On failure (or a size iacMalloc refuses) null, and p stays valid.
void* iacRealloc(void* p, int32_t n);
// Tests both guards, reports each damaged byte, releases the block. Null: nothing.
void iacFree(void* p);

typedef struct kazAllocatorRec* kazAllocator;
kazAllocator kazAllocatorCreate(void);
void kazAllocatorDestroy(kazAllocator a);
// iacMalloc(n); a failure also reports "Malloc Creat Error!".
void* kazAllocatorMalloc(kazAllocator a, int32_t n);
// iacFree(p) when both are non-null.
void kazAllocatorFree(kazAllocator a, void* p);

// Anonymous mapping of n + 4 bytes that keeps its length in front; null when n < 0,
// n > INT32_MAX - 4 or the mapping fails.
void* kazMapAlloc(int32_t n);
void kazMapFree(void* p);
// The mapping group's set-up: there is nothing to set up; answers 0.
int32_t kazMapInit(void);

// Test seam: the nth system allocation from now (1-based) made by this allocator fails; 0 disarms.
// System allocations are the malloc, realloc and mmap calls behind iacMalloc, iacRealloc,
// kazAllocatorCreate and kazMapAlloc; the count is shared by all threads.
void kazAllocFailNth(int32_t nth);

#ifdef __cplusplus
}
#endif

#endif
