// kaz_task_pool.h: the ring-queue task pool: named workers, optionally bound to the big cores,
// serving a 32-slot ring of tasks and reporting finished ids through a second 32-slot ring.
#ifndef KAZ_BASE_TASK_POOL_H
#define KAZ_BASE_TASK_POOL_H

#include <stdint.h>

#include "base/kaz_alloc.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct kazTaskPool kazTaskPool;
// The task's result is ignored by the pool.
typedef int32_t (*kazTaskPoolFunc)(void* arg);

kazTaskPool* kazTaskPoolCreateWithMask(kazAllocator alloc, int32_t threads, int32_t reserved,
                                       const char* name, const uint8_t* mask, int32_t maskLength);
kazTaskPool* kazTaskPoolCreate(kazAllocator alloc, int32_t threads, int32_t bind, int32_t reserved,
                               const char* name);
kazTaskPool* kazTaskPoolCreateUnnamed(kazAllocator alloc, int32_t threads, int32_t bind,
                                      int32_t reserved);
kazTaskPool* kazTaskPoolCreateSimple(kazAllocator alloc, int32_t threads, int32_t bind);
kazTaskPool* kazTaskPoolCreateOnBigCores(kazAllocator alloc, int32_t threads);
// Task id >= 0; -1 null pool; -4 full queue.
int32_t kazTaskPoolSubmit(kazTaskPool* pool, kazTaskPoolFunc fn, void* arg);
// 0 once the task has finished; -1 null pool; a negative status when the id can never finish.
int32_t kazTaskPoolWait(kazTaskPool* pool, int32_t id);
// 0; -1 null pool; -3 destroy already under way.
int32_t kazTaskPoolDestroy(kazTaskPool* pool);

#ifdef __cplusplus
}
#endif

#endif
