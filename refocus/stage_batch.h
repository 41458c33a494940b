// stage_batch.h: one stage of row-band tasks on the "BokehBack" pool (the toolkit's batch of
// cpufilters/pool_batch.h): task i of n over rows R i / n .. R (i + 1) / n, results ORed.
#ifndef KAZ_REFOCUS_STAGE_BATCH_H
#define KAZ_REFOCUS_STAGE_BATCH_H

#include <stdint.h>

#include <atomic>

#include "cpufilters/mat.h"
#include "cpufilters/pool_batch.h"
#include "refocus/refocus_internal.h"

// fn(r0, r1) -> int32 status for the band [r0, r1). Empty bands (a plane with fewer rows than task
// slots) do nothing, so a band flag taken from r0 == 0 or r1 == rows always meets a real band.
// Without a pool the stage runs as one band on the calling thread.
template <class Fn>
int32_t RunBandStage(kazBaseVer_1_1_91_kazThreadPool* pool, int32_t rows, const Fn& fn) {
  if (rows < 1) return kRefocusOk;
  return RunPoolBatch(pool, [&fn, rows](int32_t i, int32_t n) -> int32_t {
    const int32_t r0 = BatchBandStart(rows, i, n), r1 = BatchBandStart(rows, i + 1, n);
    return r0 < r1 ? fn(r0, r1) : kRefocusOk;
  });
}

// fn(r0, r1) -> int32 status for chunks of chunk rows (the last one shorter), which the pool's
// tasks take in turn from a shared counter until none is left; statuses ORed. For stages whose
// rows cost very different amounts (a disc blur's cost follows its radii): equal bands would
// leave tasks idle while one still works. Each row lies in exactly one chunk, so the bytes do not
// depend on which task takes which chunk. Without a pool the calling thread takes them all.
template <class Fn>
int32_t RunRowChunks(kazBaseVer_1_1_91_kazThreadPool* pool, int32_t rows, int32_t chunk,
                     const Fn& fn) {
  if (rows < 1) return kRefocusOk;
  if (chunk < 1) chunk = 1;
  std::atomic<int32_t> next{0};
  return RunPoolBatch(pool, [&fn, &next, rows, chunk](int32_t, int32_t) -> int32_t {
    int32_t status = kRefocusOk;
    for (;;) {
      const int32_t r0 = next.fetch_add(chunk, std::memory_order_relaxed);
      if (r0 >= rows) return status;
      status |= fn(r0, rows - r0 > chunk ? r0 + chunk : rows);
    }
  });
}

// MatResizeGray of src into dst with dst's rows in bands on pool. The resize makes each output row
// from the source alone, so for planes both forms accept (sides of 17 columns and 3 rows or more,
// different sizes) the bytes are the whole-plane call's; other planes take the whole-plane call.
inline int32_t ResizeGrayOnPool(kazBaseVer_1_1_91_kazThreadPool* pool, const Mat& src,
                                const Mat& dst) {
  if (pool == nullptr || src.cols < 17 || src.rows < 3 || dst.cols < 17 || dst.rows < 3 ||
      (src.cols == dst.cols && src.rows == dst.rows))
    return MatResizeGray(src, dst, dst.size());
  return RunBandStage(pool, dst.rows, [&src, &dst](int32_t r0, int32_t r1) {
    return MatResizeGrayRows(src, dst, dst.size(), r0, r1);
  });
}

#endif
