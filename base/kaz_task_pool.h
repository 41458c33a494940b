// kaz_task_pool.h: the ring-queue task pool: named workers, optionally bound to the big cores,
// serving a 32-slot ring of tasks and reporting finished ids through a second 32-slot ring.
#ifndef KAZ_BASE_TASK_POOL_H
#define KAZ_BASE_TASK_POOL_H

#include <pthread.h>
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
// Statuses besides task ids and 0.
enum {
  KAZ_TASK_POOL_NULL = -1,
  // Wait: the id can never be reported (never issued, or the done ring is full of ids that only
  // the caller can collect).
  KAZ_TASK_POOL_UNREACHABLE = -2,
  KAZ_TASK_POOL_STOPPING = -3,
  KAZ_TASK_POOL_FULL = -4,
};

// Task id >= 0; -1 null pool; -4 full queue.
int32_t kazTaskPoolSubmit(kazTaskPool* pool, kazTaskPoolFunc fn, void* arg);
// 0 once the task has finished; -1 null pool; -2 when the id can never be reported.
int32_t kazTaskPoolWait(kazTaskPool* pool, int32_t id);
// 0; -1 null pool; -3 destroy already under way.
int32_t kazTaskPoolDestroy(kazTaskPool* pool);

// A mutex with default attributes; the pthread result, -1 for null.
int32_t kazMutexInit(pthread_mutex_t* mutex);
int32_t kazMutexDestroy(pthread_mutex_t* mutex);

#ifdef __cplusplus
}
#endif

#endif
