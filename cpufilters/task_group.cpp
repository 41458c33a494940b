// task_group.cpp: RunTaskGroup, the create-submit-wait-destroy cycle of the two- and four-band
// passes.
#include "cpufilters/task_group.h"

int32_t RunTaskGroup(const char* name, int32_t threads, kazTaskPoolFunc task, void* const* args,
                     int32_t count) {
  enum { kMaxBands = 8 };
  if (count < 0 || count > kMaxBands) return 3;
  kazTaskPool* pool = kazTaskPoolCreate(nullptr, threads, 1, 0, name);
  int32_t ids[kMaxBands];
  for (int32_t i = 0; i < count; ++i) {
    ids[i] = pool != nullptr ? kazTaskPoolSubmit(pool, task, args[i]) : -1;
    if (ids[i] < 0) task(args[i]);
  }
  int32_t status = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (ids[i] >= 0 && kazTaskPoolWait(pool, ids[i]) != 0) status = 3;
  }
  if (pool != nullptr) kazTaskPoolDestroy(pool);
  return status;
}
