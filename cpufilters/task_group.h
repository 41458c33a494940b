// task_group.h: a short-lived kazTaskPool group that runs a few bands of one pass and is
// destroyed right after them; bands that cannot be queued run on the calling thread.
#ifndef KAZ_CPUFILTERS_TASK_GROUP_H
#define KAZ_CPUFILTERS_TASK_GROUP_H

#include <stdint.h>

#include "base/kaz_task_pool.h"

// Creates a pool of threads workers bound to the big cores named name, submits task(args[i]) for
// i = 0 .. count-1 (count at most 8), waits for them in order and destroys the pool. When the
// pool cannot be created or a submit is refused, that band runs on the calling thread instead, so
// the pass is always done. 0, or 3 when a wait reports that its task can never finish (or for
// more than 8 bands).
int32_t RunTaskGroup(const char* name, int32_t threads, kazTaskPoolFunc task, void* const* args,
                     int32_t count);

#endif
