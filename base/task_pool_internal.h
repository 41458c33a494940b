// task_pool_internal.h: the layout of kazTaskPool and its worker records, for task_pool.cpp and
// for tests that look at the rings and worker records.
#ifndef KAZ_BASE_TASK_POOL_INTERNAL_H
#define KAZ_BASE_TASK_POOL_INTERNAL_H

#include <pthread.h>
#include <stdint.h>

#include "base/kaz_task_pool.h"

enum {
  KAZ_TASK_POOL_RING = 32,        // queued tasks; finished ids not yet awaited
  KAZ_TASK_POOL_MAX_WORKERS = 16,
  KAZ_TASK_POOL_MASK_BYTES = 128, // one byte per CPU
};
#define KAZ_TASK_POOL_MAX_ID 0x7FFFFFFE

struct kazTaskPoolTask {
  kazTaskPoolFunc fn;
  void* arg;
  int32_t id;
};

struct kazTaskPoolWorkerInfo {
  int32_t index;
  int32_t reserved;  // passed through from create, never read
  kazTaskPool* pool;
  const char* name;  // the caller's text, not copied
  uint8_t cpuMask[KAZ_TASK_POOL_MASK_BYTES];
  int32_t maskLength;  // 0 when no mask was given
};

struct kazTaskPool {
  pthread_mutex_t queueMutex;  // task ring, its head and count, stop flag, next id
  pthread_mutex_t doneMutex;   // done ring, its head and count, doneStop
  pthread_cond_t taskCond;     // broadcast on every submit and on destroy
  pthread_cond_t doneCond;     // signalled after every finished task
  kazTaskPoolTask tasks[KAZ_TASK_POOL_RING];
  int32_t taskHead;
  int32_t taskCount;
  kazTaskPoolTask done[KAZ_TASK_POOL_RING];
  int32_t doneHead;
  int32_t doneCount;
  int32_t stop;
  pthread_t* threads;
  int32_t workerCount;
  kazTaskPoolWorkerInfo* workers[KAZ_TASK_POOL_MAX_WORKERS];
  kazAllocator callerAlloc;
  kazAllocator ownAlloc;
  int32_t nextId;
  // A worker whose id finds the done ring full waits here for room instead of dropping the id.
  pthread_cond_t doneRoomCond;
  int32_t doneStop;   // set by destroy: waiting workers give up their ids
  int32_t idWrapped;  // every id has been issued once, so any id may still be pending
};

#endif
