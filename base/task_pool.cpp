// task_pool.cpp: the ring-queue task pool: named, optionally core-bound workers serving a 32-slot
// task ring and reporting finished ids through a 32-slot done ring.
#include "base/kaz_task_pool.h"

#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "base/kaz_soc.h"
#include "base/task_pool_internal.h"
#include "platform/system.h"

namespace {

constexpr const char* kDefaultName = "kazBaseDefault";

kazAllocator PoolAllocator(const kazTaskPool* pool) {
  return pool->callerAlloc != nullptr ? pool->callerAlloc : pool->ownAlloc;
}

void NameThread(const char* name) {
  kazPlatformSetThreadName(name);
  // pthread_setname_np refuses names over 15 characters; hand it what the system keeps.
  char kept[16];
  strncpy(kept, name, sizeof kept - 1);
  kept[sizeof kept - 1] = '\0';
  pthread_setname_np(pthread_self(), kept);
}

// Appends a finished id. A full done ring holds 32 ids that only the owner's waits remove, so the
// worker waits for room rather than dropping the id (a dropped id would leave its waiter hanging);
// only a destroy, after which nobody waits, makes it give the id up.
void ReportDone(kazTaskPool* pool, int32_t id) {
  pthread_mutex_lock(&pool->doneMutex);
  while (pool->doneCount == KAZ_TASK_POOL_RING && !pool->doneStop)
    pthread_cond_wait(&pool->doneRoomCond, &pool->doneMutex);
  if (pool->doneCount < KAZ_TASK_POOL_RING) {
    pool->done[(pool->doneHead + pool->doneCount) % KAZ_TASK_POOL_RING].id = id;
    ++pool->doneCount;
  } else {
    puts("Task lost");
  }
  pthread_mutex_unlock(&pool->doneMutex);
  pthread_cond_signal(&pool->doneCond);
}

void* WorkerMain(void* arg) {
  auto* info = static_cast<kazTaskPoolWorkerInfo*>(arg);
  kazTaskPool* pool = info->pool;
  NameThread(info->name != nullptr ? info->name : kDefaultName);
  if (info->maskLength >= 1 && info->maskLength <= 64) kazBindCpuMask(info->cpuMask, info->maskLength);
  for (;;) {
    pthread_mutex_lock(&pool->queueMutex);
    while (pool->taskCount == 0) {
      if (pool->stop) {
        pthread_mutex_unlock(&pool->queueMutex);
        return nullptr;
      }
      pthread_cond_wait(&pool->taskCond, &pool->queueMutex);
    }
    if (pool->stop) {  // queued tasks are dropped
      pthread_mutex_unlock(&pool->queueMutex);
      return nullptr;
    }
    kazTaskPoolTask task = pool->tasks[pool->taskHead];
    pool->taskHead = (pool->taskHead + 1) % KAZ_TASK_POOL_RING;
    --pool->taskCount;
    pthread_mutex_unlock(&pool->queueMutex);
    if (task.fn != nullptr) task.fn(task.arg);
    ReportDone(pool, task.id);
  }
}

// Destroys the first `count` synchronisation objects in reverse order of their creation.
void DestroySync(kazTaskPool* pool, int count) {
  if (count > 4) pthread_cond_destroy(&pool->doneRoomCond);
  if (count > 3) pthread_cond_destroy(&pool->doneCond);
  if (count > 2) pthread_cond_destroy(&pool->taskCond);
  if (count > 1) kazMutexDestroy(&pool->doneMutex);
  if (count > 0) kazMutexDestroy(&pool->queueMutex);
}

constexpr int kSyncObjects = 5;

bool InitSync(kazTaskPool* pool) {
  if (kazMutexInit(&pool->queueMutex) != 0) return false;
  int made = 1;
  if (kazMutexInit(&pool->doneMutex) == 0) {
    ++made;
    if (pthread_cond_init(&pool->taskCond, nullptr) == 0) {
      ++made;
      if (pthread_cond_init(&pool->doneCond, nullptr) == 0) {
        ++made;
        if (pthread_cond_init(&pool->doneRoomCond, nullptr) == 0) return true;
      }
    }
  }
  DestroySync(pool, made);
  return false;
}

// Stops and joins the started workers, then releases everything the pool holds.
void TearDown(kazTaskPool* pool) {
  pthread_mutex_lock(&pool->queueMutex);
  pool->stop = 1;
  pthread_mutex_unlock(&pool->queueMutex);
  pthread_cond_broadcast(&pool->taskCond);
  pthread_mutex_lock(&pool->doneMutex);
  pool->doneStop = 1;
  pthread_mutex_unlock(&pool->doneMutex);
  pthread_cond_broadcast(&pool->doneRoomCond);
  for (int32_t i = 0; i < pool->workerCount; ++i) pthread_join(pool->threads[i], nullptr);

  DestroySync(pool, kSyncObjects);
  kazAllocator alloc = PoolAllocator(pool);
  kazAllocator own = pool->ownAlloc;
  for (int32_t i = 0; i < pool->workerCount; ++i) kazAllocatorFree(alloc, pool->workers[i]);
  kazAllocatorFree(alloc, pool->threads);
  kazAllocatorFree(alloc, pool);
  if (own != nullptr) kazAllocatorDestroy(own);
}

int32_t WorkerCount(int32_t threads) {
  long n = threads == 0 ? kazPlatformCpuCountOnline()
                        : std::min<long>(threads, kazGetCpuNum());
  n = std::min<long>(n, KAZ_TASK_POOL_MAX_WORKERS);
  // A pool without workers would never run what it accepts.
  return static_cast<int32_t>(std::max<long>(n, 1));
}

}  // namespace

int32_t kazMutexInit(pthread_mutex_t* mutex) {
  return mutex != nullptr ? pthread_mutex_init(mutex, nullptr) : -1;
}

int32_t kazMutexDestroy(pthread_mutex_t* mutex) {
  return mutex != nullptr ? pthread_mutex_destroy(mutex) : -1;
}

kazTaskPool* kazTaskPoolCreateWithMask(kazAllocator alloc, int32_t threads, int32_t reserved,
                                       const char* name, const uint8_t* mask, int32_t maskLength) {
  kazAllocator own = nullptr;
  if (alloc == nullptr) {
    own = kazAllocatorCreate();
    if (own == nullptr) return nullptr;
  }
  kazAllocator a = alloc != nullptr ? alloc : own;
  auto* pool = static_cast<kazTaskPool*>(kazAllocatorMalloc(a, sizeof(kazTaskPool)));
  if (pool == nullptr) {
    if (own != nullptr) kazAllocatorDestroy(own);
    return nullptr;
  }
  memset(pool, 0, sizeof *pool);
  pool->callerAlloc = alloc;
  pool->ownAlloc = own;
  int32_t count = WorkerCount(threads);
  if (!InitSync(pool)) {
    kazAllocatorFree(a, pool);
    if (own != nullptr) kazAllocatorDestroy(own);
    return nullptr;
  }
  pool->threads = static_cast<pthread_t*>(kazAllocatorMalloc(a, count * sizeof(pthread_t)));
  if (pool->threads == nullptr) {
    TearDown(pool);
    return nullptr;
  }
  for (int32_t i = 0; i < count; ++i) {
    auto* info = static_cast<kazTaskPoolWorkerInfo*>(kazAllocatorMalloc(a, sizeof(kazTaskPoolWorkerInfo)));
    if (info == nullptr) {
      TearDown(pool);
      return nullptr;
    }
    memset(info, 0, sizeof *info);
    info->index = i;
    info->reserved = reserved;
    info->pool = pool;
    info->name = name;
    if (mask != nullptr) {
      info->maskLength = maskLength;
      if (maskLength >= 1 && maskLength < KAZ_TASK_POOL_MASK_BYTES) memcpy(info->cpuMask, mask, maskLength);
    }
    // Only started workers are counted, so teardown never joins a thread that did not start.
    if (kazPlatformThreadStartShouldFail() ||
        pthread_create(&pool->threads[i], nullptr, WorkerMain, info) != 0) {
      kazAllocatorFree(a, info);
      TearDown(pool);
      return nullptr;
    }
    pool->workers[i] = info;
    pool->workerCount = i + 1;
  }
  return pool;
}

kazTaskPool* kazTaskPoolCreate(kazAllocator alloc, int32_t threads, int32_t bind, int32_t reserved,
                               const char* name) {
  if (bind != 1) return kazTaskPoolCreateWithMask(alloc, threads, reserved, name, nullptr, 0);
  int32_t first, last;
  int32_t known = kazGetBigCoreRange(&first, &last);
  int32_t length = std::min(std::max(last, 0), KAZ_TASK_POOL_MASK_BYTES - 1) + 1;
  // An eight-core device with an unlisted SoC gets an all-zero mask, which the system refuses.
  uint8_t mask[KAZ_TASK_POOL_MASK_BYTES] = {};
  if (known)
    for (int32_t i = std::max(first, 0); i <= std::min(last, KAZ_TASK_POOL_MASK_BYTES - 1); ++i) mask[i] = 1;
  return kazTaskPoolCreateWithMask(alloc, threads, reserved, name, mask, length);
}

kazTaskPool* kazTaskPoolCreateUnnamed(kazAllocator alloc, int32_t threads, int32_t bind,
                                      int32_t reserved) {
  return kazTaskPoolCreate(alloc, threads, bind, reserved, nullptr);
}

kazTaskPool* kazTaskPoolCreateSimple(kazAllocator alloc, int32_t threads, int32_t bind) {
  return kazTaskPoolCreate(alloc, threads, bind, 0, nullptr);
}

kazTaskPool* kazTaskPoolCreateOnBigCores(kazAllocator alloc, int32_t threads) {
  return kazTaskPoolCreate(alloc, threads, 1, 0, nullptr);
}

int32_t kazTaskPoolSubmit(kazTaskPool* pool, kazTaskPoolFunc fn, void* arg) {
  if (pool == nullptr) return KAZ_TASK_POOL_NULL;
  pthread_mutex_lock(&pool->queueMutex);
  if (pool->taskCount == KAZ_TASK_POOL_RING) {
    pthread_mutex_unlock(&pool->queueMutex);
    return KAZ_TASK_POOL_FULL;
  }
  int32_t id = pool->nextId;
  if (id > KAZ_TASK_POOL_MAX_ID) {
    id = 0;
    pool->idWrapped = 1;
  }
  pool->nextId = id + 1;
  pool->tasks[(pool->taskHead + pool->taskCount) % KAZ_TASK_POOL_RING] = {fn, arg, id};
  ++pool->taskCount;
  pthread_mutex_unlock(&pool->queueMutex);
  pthread_cond_broadcast(&pool->taskCond);
  return id;
}

int32_t kazTaskPoolWait(kazTaskPool* pool, int32_t id) {
  if (pool == nullptr) return KAZ_TASK_POOL_NULL;
  pthread_mutex_lock(&pool->queueMutex);
  bool issued = id >= 0 && (pool->idWrapped || id < pool->nextId);
  pthread_mutex_unlock(&pool->queueMutex);
  if (!issued) return KAZ_TASK_POOL_UNREACHABLE;

  pthread_mutex_lock(&pool->doneMutex);
  for (;;) {
    // One pass over the pending ids: the match leaves, the others rotate to the tail, so the ring
    // keeps their cyclic order.
    for (int32_t k = pool->doneCount; k > 0; --k) {
      int32_t head = pool->doneHead;
      pool->doneHead = (head + 1) % KAZ_TASK_POOL_RING;
      if (pool->done[head].id == id) {
        --pool->doneCount;
        pthread_mutex_unlock(&pool->doneMutex);
        pthread_cond_signal(&pool->doneRoomCond);
        return 0;
      }
      pool->done[(head + pool->doneCount) % KAZ_TASK_POOL_RING] = pool->done[head];
    }
    // A full ring without the id: the workers wait for room that only this thread's waits make.
    if (pool->doneCount == KAZ_TASK_POOL_RING) {
      pthread_mutex_unlock(&pool->doneMutex);
      return KAZ_TASK_POOL_UNREACHABLE;
    }
    pthread_cond_wait(&pool->doneCond, &pool->doneMutex);
  }
}

int32_t kazTaskPoolDestroy(kazTaskPool* pool) {
  if (pool == nullptr) return KAZ_TASK_POOL_NULL;
  pthread_mutex_lock(&pool->queueMutex);
  if (pool->stop) {
    pthread_mutex_unlock(&pool->queueMutex);
    return KAZ_TASK_POOL_STOPPING;
  }
  pool->stop = 1;  // set with the test, so a second destroy sees it
  pthread_mutex_unlock(&pool->queueMutex);
  TearDown(pool);
  return 0;
}
