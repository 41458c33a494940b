// band_pool.h: three row bands of a highlight or disc stage on a kazTaskPool of three threads
// bound to the big cores, named after the stage. A band whose pool cannot be created or whose
// submit is refused runs on the calling thread, so the work is always done.
#ifndef KAZ_REFOCUS_BAND_POOL_H
#define KAZ_REFOCUS_BAND_POOL_H

#include <stdint.h>

#include "base/kaz_task_pool.h"

namespace band_pool {

template <class Fn>
struct Job {
  const Fn* fn;
  int32_t y0;
  int32_t y1;
  int32_t status;
};

// The pool drops task results, so the band's status stays in its record.
template <class Fn>
int32_t RunJob(void* arg) {
  auto* job = static_cast<Job<Fn>*>(arg);
  job->status = (*job->fn)(job->y0, job->y1);
  return job->status;
}

// Band edges {0, t, 2t, h} with t = h / 3.
struct Edges {
  int32_t y[4];
};
inline Edges Thirds(int32_t h) {
  const int32_t t = h / 3;
  return Edges{{0, t, 2 * t, h}};
}
// Bands of q rows, q the smallest multiple of 4 not below h / 3; each end limited to h (a plane
// of 3 to 7 or of 15 rows would otherwise reach past its last row).
inline Edges ThirdsOfFour(int32_t h) {
  const int32_t q = (h / 3 + 3) & ~3;
  return Edges{{0, q < h ? q : h, 2 * q < h ? 2 * q : h, h}};
}

// fn(y0, y1) -> int32 status, for the bands [y[i], y[i + 1]), submitted in order and awaited in
// order. The bands' statuses ORed; else 3 when a wait fails; else the pool's destroy status (0,
// also without a pool).
template <class Fn>
int32_t RunThreeBands(const char* name, const Edges& edges, const Fn& fn) {
  Job<Fn> jobs[3];
  int32_t ids[3];
  kazTaskPool* pool = kazTaskPoolCreate(nullptr, 3, 1, 0, name);
  for (int32_t i = 0; i < 3; ++i) {
    jobs[i] = Job<Fn>{&fn, edges.y[i], edges.y[i + 1], 0};
    ids[i] = pool != nullptr ? kazTaskPoolSubmit(pool, RunJob<Fn>, &jobs[i]) : -1;
    if (ids[i] < 0) RunJob<Fn>(&jobs[i]);
  }
  int32_t waitStatus = 0;
  for (int32_t i = 0; i < 3; ++i)
    if (ids[i] >= 0 && kazTaskPoolWait(pool, ids[i]) != 0) waitStatus = 3;
  // Destroying joins the workers, so no task touches jobs after this.
  const int32_t destroyed = pool != nullptr ? kazTaskPoolDestroy(pool) : 0;
  const int32_t status = jobs[0].status | jobs[1].status | jobs[2].status;
  if (status != 0) return status;
  return waitStatus != 0 ? waitStatus : destroyed;
}

}  // namespace band_pool

#endif
