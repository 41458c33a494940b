// resize_strips.cpp: runs the resize dispatchers' row strips on a per-call ring-queue pool and
// combines their statuses; what the pool cannot run is run on the calling thread.
#include <stdint.h>

#include "base/kaz_soc.h"
#include "base/kaz_task_pool.h"
#include "src/imgproc/resize_internal.h"

namespace {

constexpr int32_t kMaxStrips = 8;

// The pool ignores task results, so each strip carries its own status and a flag telling whether a
// worker ran it.
struct Strip {
  kazResizeTask* task;
  kazResizeStripFunc fn;
  int32_t status;
  int32_t ran;
};

int32_t RunStrip(void* arg) {
  Strip* s = static_cast<Strip*>(arg);
  s->status = s->fn(s->task);
  s->ran = 1;
  return s->status;
}

}  // namespace

int32_t kazRunResizeStrips(kazResizeTask* tasks, int32_t count, int32_t threads,
                           kazResizeStripFunc fn) {
  count = std::min(count, kMaxStrips);
  Strip strips[kMaxStrips];
  int32_t n = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (tasks[i].row0 >= tasks[i].row1) continue;  // an empty strip writes nothing
    strips[n++] = {&tasks[i], fn, 0, 0};
  }

  kazTaskPool* pool = n > 0 ? kazTaskPoolCreateSimple(nullptr, threads, 1) : nullptr;
  if (pool) {
    int32_t ids[kMaxStrips];
    for (int32_t i = 0; i < n; ++i) ids[i] = kazTaskPoolSubmit(pool, RunStrip, &strips[i]);
    for (int32_t i = 0; i < n; ++i) {
      if (ids[i] >= 0) kazTaskPoolWait(pool, ids[i]);
    }
    // Destroy joins the workers: afterwards a strip either ran or never will.
    kazTaskPoolDestroy(pool);
  }
  int32_t status = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (!strips[i].ran) RunStrip(&strips[i]);
    if (status == 0) status = strips[i].status;
  }
  return status;
}

int32_t kazResizeInStrips(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t mode, int32_t count,
                          int32_t step, kazResizeStripFunc fn) {
  count = std::max(1, std::min(count, kMaxStrips));
  kazResizeTask tasks[kMaxStrips];
  for (int32_t i = 0; i < count; ++i) {
    const int32_t row0 = i * step;
    const int32_t row1 = i + 1 == count ? dst->height : (i + 1) * step;
    tasks[i] = {src, dst, mode, row0, row1};
  }
  return kazRunResizeStrips(tasks, count, count, fn);
}

bool kazResizeSocWantsStrips() { return (kazGetSocType() & ~3) == 128; }
