// pool_batch.h: one batch of tasks on the task-queue pool as the toolkit's filters run it: the
// futures list emptied, kazGetParallelNum tasks queued with kazAddTask, every future awaited in
// submission order and the int results ORed.
#ifndef KAZ_CPUFILTERS_POOL_BATCH_H
#define KAZ_CPUFILTERS_POOL_BATCH_H

#include <stdint.h>

#include <exception>

#include "base/kaz_thread_pool.h"

// Task i of n: rows rows x i / n up to rows x (i + 1) / n (64-bit product).
inline int32_t BatchBandStart(int32_t rows, int32_t i, int32_t n) {
  return static_cast<int32_t>(int64_t{rows} * i / n);
}

// fn(i, n) -> int status, for i = 0 .. n-1. Without a pool, or with a pool that offers no task
// slot, fn(0, 1) runs on the calling thread; a task that cannot be queued runs there too, so no
// work is ever skipped. A future that reports a failure instead of a result counts as 5.
template <class Fn>
int32_t RunPoolBatch(kazBaseVer_1_1_91_kazThreadPool* pool, const Fn& fn) {
  const int32_t n = pool != nullptr ? pool->kazGetParallelNum() : 0;
  if (n < 1) return fn(0, 1);
  pool->futures.clear();
  try {
    // With the room reserved, a future that was queued is always kept and awaited.
    pool->futures.reserve(n);
  } catch (const std::exception&) {
    return fn(0, 1);
  }
  int32_t status = 0;
  for (int32_t i = 0; i < n; ++i) {
    try {
      pool->futures.push_back(pool->kazAddTask([&fn, i, n]() -> int { return fn(i, n); }));
    } catch (const std::exception&) {
      status |= fn(i, n);
    }
  }
  for (auto& f : pool->futures) {
    try {
      status |= f.get();
    } catch (const std::exception&) {
      status |= 5;
    }
  }
  pool->futures.clear();
  return status;
}

#endif
