// kaz_mem_pool.h: the arena pool: first-fit guarded sub-blocks carved from one guarded block, all
// pools of the process serialised on kazMemPoolMutex. A null pool means the guarded allocator.
#ifndef KAZ_BASE_MEM_POOL_H
#define KAZ_BASE_MEM_POOL_H

#include <stdint.h>

#ifdef __cplusplus
#include <mutex>
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct kazMemPool kazMemPool;

// A pool over an iacMalloc block of size bytes; null when that fails or leaves no room.
kazMemPool* kazMemPoolCreate(int32_t size);
// Releases the underlying block; whatever is still handed out becomes invalid. Null: nothing.
void kazMemPoolDestroy(kazMemPool* pool);
// n bytes between guards; null when n < 0 or no free body fits. Null pool: iacMalloc(n).
void* kazMemPoolAlloc(kazMemPool* pool, int32_t n);
// Tests the guards, frees and merges with free neighbours; an address the pool did not hand out
// (or has already taken back) is left alone. Null pool: iacFree(p).
void kazMemPoolFree(kazMemPool* pool, void* p);
// n bytes holding the old contents up to the smaller size. n = 0 answers null and keeps the block;
// on failure null and p stays valid. Null pool: iacRealloc(p, n).
void* kazMemPoolRealloc(kazMemPool* pool, void* p, int32_t n);
// Largest free body (0 when none); 3 for a null pool.
int32_t kazMemPoolGetMaxFree(kazMemPool* pool);
// Sum of the used bodies; 3 for a null pool.
int32_t kazMemPoolGetUsed(kazMemPool* pool);

#ifdef __cplusplus
}

// Guards every pool of the process; built when the library is loaded.
extern std::mutex kazMemPoolMutex;
#endif

#endif
