// labeling_parallel.cpp: the strip form of the 4/8-connectivity labelling: layout of strips and
// label ranges, the scan and relabel tasks on the task-queue pool, the border merges, and the
// flattening over the strips' label ranges.
#include "src/imgproc/kaz_labeling_parallel.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>

#include "base/kaz_alloc.h"
#include "src/imgproc/labeling_internal.h"

namespace {

constexpr int32_t kMaxStrips = 16;

int32_t StripRows(const kazLabelingStrips& sh, int32_t s) {
  return s == sh.count - 1 ? sh.lastRows : sh.rows;
}

int ScanStrip(int32_t s, kazLabelingStrips* sh, bool eight) {
  const int64_t first = int64_t{s} * sh->rows;
  const uint8_t* src = sh->src + first * sh->width;
  uint16_t* labels = sh->labels + first * sh->width;
  kazLabelingState* st = &sh->state[s];
  return eight ? kazLabelingScan8(src, labels, sh->width, StripRows(*sh, s), st)
               : kazLabelingScan4(src, labels, sh->width, StripRows(*sh, s), st);
}

// Runs fn(s) for every strip as one batch on the pool; the OR of the results.
template <typename Fn>
int32_t Batch(kazBaseVer_1_1_91_kazThreadPool* pool, int32_t n, Fn fn) {
  pool->futures.clear();
  for (int32_t s = 0; s < n; ++s)
    pool->futures.push_back(pool->kazAddTask([fn, s] { return fn(s); }));
  int32_t status = 0;
  for (auto& f : pool->futures) status |= f.get();
  return status;
}

// Strip layout, label ranges and the scans, then the border merges. Tables come from parent,
// counts and boxes (null: none). 0, or 5 when a strip ran out of labels.
int32_t ScanStrips(const KAZ_IMAGE* src, KAZ_IMAGE* label, int32_t connectivity,
                   kazBaseVer_1_1_91_kazThreadPool* pool, uint16_t* parent, uint32_t* counts,
                   kazLabelBox* boxes, kazLabelingStrips* sh, int32_t* range) {
  const int32_t h = src->height;
  const int32_t n = std::clamp(std::min(pool->kazGetParallelNum(), kMaxStrips), 1, h);
  *sh = {};
  sh->src = src->data[0];
  sh->labels = kazLabelPlane(label);
  sh->width = src->width;
  sh->count = n;
  sh->rows = h / n;
  sh->lastRows = h - sh->rows * (n - 1);
  *range = KAZ_LABEL_TABLE / n;
  for (int32_t s = 0; s < n; ++s) {
    // Strip s hands out labels s * range + 1 .. (s + 1) * range - 1, the last one up to 65534.
    const int32_t limit = s == n - 1 ? int32_t{KAZ_LABEL_LIMIT} : (s + 1) * *range;
    sh->state[s] = {parent, counts, boxes, s * *range + 1, limit};
  }
  parent[0] = 0;
  counts[0] = 0;
  const bool eight = connectivity == 8;
  const int32_t status =
      Batch(pool, n, [sh, eight](int32_t s) { return ScanStrip(s, sh, eight); });
  if (status != 0) return status;
  for (int32_t s = 1; s < n; ++s) {
    if (eight)
      kazLabelingMergeBorder8(sh->labels, s * sh->rows, sh->width, parent);
    else
      kazLabelingMergeBorder4(sh->labels, s * sh->rows, sh->width, parent);
  }
  return 0;
}

// Flattens strip 0 from label 0, then every further strip's range, in order; boxes of strip
// s >= 1 move from strip rows to image rows first. Answers the number of finals + 1.
int32_t FlattenStrips(kazLabelingStrips* sh, int32_t range, bool boxes) {
  int32_t k = kazLabelingFlattenBoxesFrom(&sh->state[0], 0, 0);
  for (int32_t s = 1; s < sh->count; ++s) {
    kazLabelingState* st = &sh->state[s];
    const int32_t first = s * range + 1;
    if (boxes) {
      const int32_t dy = s * sh->rows;
      for (int32_t i = first; i < st->next; ++i) {
        st->boxes[i].minY += dy;
        st->boxes[i].maxY += dy;
      }
    }
    k = kazLabelingFlattenBoxesFrom(st, k, first);
  }
  return k;
}

int32_t Relabel(kazBaseVer_1_1_91_kazThreadPool* pool, kazLabelingStrips* sh) {
  return Batch(pool, sh->count, [sh](int32_t s) { return kazLabelingStripRelabelTask(s, sh); });
}

void FreeStripArrays(kazLabelingWorkspace* ws) {
  iacFree(ws->stripHeights);
  iacFree(ws->stripFirst);
  iacFree(ws->stripEnd);
  ws->stripHeights = ws->stripFirst = ws->stripEnd = nullptr;
}

int32_t WorkspaceParallel(const KAZ_IMAGE* src, KAZ_IMAGE* label, int32_t connectivity,
                          kazLabelingWorkspace* ws, kazBaseVer_1_1_91_kazThreadPool* pool,
                          bool boxes) {
  int32_t status = kazLabelingCheck(src, label, connectivity, true, ws);
  if (status == 0 && !pool) status = 3;
  if (status != 0) return status;
  const int32_t n = std::clamp(std::min(pool->kazGetParallelNum(), kMaxStrips), 1, src->height);
  // Strip heights are kept in 16 bits.
  if (src->height - (src->height / n) * (n - 1) > 65535) return 3;
  FreeStripArrays(ws);
  ws->stripHeights = static_cast<uint16_t*>(iacMalloc(2 * n));
  ws->stripFirst = static_cast<uint16_t*>(iacMalloc(2 * n));
  ws->stripEnd = static_cast<uint16_t*>(iacMalloc(2 * n));
  if (!ws->stripHeights || !ws->stripFirst || !ws->stripEnd) {
    FreeStripArrays(ws);
    return 5;
  }
  kazLabelingStrips sh;
  int32_t range = 0;
  status = ScanStrips(src, label, connectivity, pool, ws->parent, ws->counts,
                      boxes ? ws->boxes : nullptr, &sh, &range);
  ws->stripCount = sh.count;
  ws->stripRows = sh.rows;
  for (int32_t s = 0; s < sh.count; ++s) {
    ws->stripHeights[s] = static_cast<uint16_t>(StripRows(sh, s));
    ws->stripFirst[s] = static_cast<uint16_t>(s * range);
    ws->stripEnd[s] = static_cast<uint16_t>(sh.state[s].next);
  }
  if (status != 0) {
    // No labels survive: every strip range is empty and the image is cleared.
    kazLabelingClear(label);
    for (int32_t s = 0; s < sh.count; ++s) ws->stripEnd[s] = static_cast<uint16_t>(s * range + 1);
    ws->counts[0] = 1;
    ws->next = 1;
    return status;
  }
  ws->counts[0] = static_cast<uint32_t>(FlattenStrips(&sh, range, boxes));
  ws->next = static_cast<uint16_t>(sh.state[sh.count - 1].next);
  return 0;
}

int32_t RemoveParallel(kazLabelingWorkspace* ws, uint32_t threshold, bool larger) {
  if (!ws) return 3;
  if (ws->counts[0] < 2 || !ws->stripFirst || !ws->stripEnd) return 0;
  for (int32_t s = 0; s < ws->stripCount; ++s)
    kazLabelingRemoveRange(ws, ws->stripFirst[s], ws->stripEnd[s], threshold, larger);
  return 0;
}

// A labelled pixel x >= 1 of the border row with its own label c, its upper partner u and the
// label t carried from the pixel before it (0: none).
void MergePixel(uint16_t* cur, int32_t x, int32_t u, int32_t* carried, uint16_t* parent) {
  const int32_t c = cur[x];
  const int32_t t = *carried;
  *carried = 0;
  if (t == 0) {
    if (u == 0) {
      *carried = c;
    } else {
      cur[x] = static_cast<uint16_t>(u);
      kazLabelUnite(parent, c, u);
    }
    return;
  }
  if (u == 0 || u == t) {
    cur[x] = static_cast<uint16_t>(t);
  } else if (t > u) {
    cur[x] = static_cast<uint16_t>(u);
    kazLabelUnite(parent, t, u);
    kazLabelUnite(parent, c, u);
  } else {
    // t is the label above column 0 and u its right neighbour. In a 0/255 mask they are one
    // region already; in any other the pixel keeps its own label, which joins u, so that no
    // pixel is left without the region above it.
    kazLabelUnite(parent, c, u);
  }
}

template <typename Partner>
void MergeBorder(uint16_t* labels, int32_t y, int32_t width, uint16_t* parent, Partner partner) {
  uint16_t* cur = labels + int64_t{y} * width;
  int32_t carried = 0;
  if (cur[0] != 0) {
    const int32_t u = partner(0);
    if (u != 0) kazLabelUnite(parent, cur[0], u);
    carried = u != 0 ? u : cur[0];
  }
  for (int32_t x = 1; x < width; ++x) {
    if (cur[x] == 0) {
      carried = 0;
      continue;
    }
    MergePixel(cur, x, partner(x), &carried, parent);
  }
}

}  // namespace

void kazLabelingMergeBorder4(uint16_t* labels, int32_t y, int32_t width, uint16_t* parent) {
  const uint16_t* up = labels + (int64_t{y} - 1) * width;
  MergeBorder(labels, y, width, parent, [up](int32_t x) { return int32_t{up[x]}; });
}

void kazLabelingMergeBorder8(uint16_t* labels, int32_t y, int32_t width, uint16_t* parent) {
  const uint16_t* up = labels + (int64_t{y} - 1) * width;
  // The label above, else the upper diagonals (united when both are labelled and differ).
  MergeBorder(labels, y, width, parent, [up, width, parent](int32_t x) {
    if (up[x] != 0) return int32_t{up[x]};
    const int32_t ur = x + 1 < width ? up[x + 1] : 0;
    if (x == 0) return ur;
    const int32_t ul = up[x - 1];
    if (ul != 0 && ur != 0 && ul != ur) {
      kazLabelUnite(parent, ul, ur);
      return std::min(ul, ur);
    }
    return ul != 0 ? ul : ur;
  });
}

int kazLabelingStripTask4(int32_t strip, kazLabelingStrips* shared) {
  return ScanStrip(strip, shared, false);
}

int kazLabelingStripTask8(int32_t strip, kazLabelingStrips* shared) {
  return ScanStrip(strip, shared, true);
}

// The box scans are the same scans with the state's box table set.
int kazLabelingStripBoxTask4(int32_t strip, kazLabelingStrips* shared) {
  return shared->state[strip].boxes ? ScanStrip(strip, shared, false) : 3;
}

int kazLabelingStripBoxTask8(int32_t strip, kazLabelingStrips* shared) {
  return shared->state[strip].boxes ? ScanStrip(strip, shared, true) : 3;
}

int kazLabelingStripRelabelTask(int32_t strip, kazLabelingStrips* shared) {
  const int32_t row0 = strip * shared->rows;
  kazLabelingRelabelRows(shared->labels, row0, row0 + StripRows(*shared, strip), shared->width,
                         shared->state[0].parent);
  return 0;
}

int32_t kazLabelingParallel(const KAZ_IMAGE* src, KAZ_IMAGE* label, int32_t connectivity,
                            kazBaseVer_1_1_91_kazThreadPool* pool) {
  int32_t status = kazLabelingCheck(src, label, connectivity, true, pool);
  if (status != 0) return status;
  auto* counts = static_cast<uint32_t*>(iacMalloc(KAZ_LABEL_TABLE * 4));
  auto* parent = static_cast<uint16_t*>(iacMalloc(KAZ_LABEL_TABLE * 2));
  status = 5;
  if (counts && parent) {
    kazLabelingStrips sh;
    int32_t range = 0;
    status = ScanStrips(src, label, connectivity, pool, parent, counts, nullptr, &sh, &range);
    if (status == 0) {
      counts[0] = static_cast<uint32_t>(FlattenStrips(&sh, range, false));
      status = Relabel(pool, &sh);
    } else {
      kazLabelingClear(label);
    }
  }
  iacFree(parent);
  iacFree(counts);
  return status;
}

int32_t kazLabelingParallelWithWorkspace(const KAZ_IMAGE* src, KAZ_IMAGE* label,
                                         int32_t connectivity, kazLabelingWorkspace* ws,
                                         kazBaseVer_1_1_91_kazThreadPool* pool) {
  return WorkspaceParallel(src, label, connectivity, ws, pool, false);
}

int32_t kazLabelingParallelWithBoxes(const KAZ_IMAGE* src, KAZ_IMAGE* label,
                                     int32_t connectivity, kazLabelingWorkspace* ws,
                                     kazBaseVer_1_1_91_kazThreadPool* pool) {
  return WorkspaceParallel(src, label, connectivity, ws, pool, true);
}

int32_t kazLabelingParallelRemoveLarger(kazLabelingWorkspace* ws, uint32_t threshold) {
  return RemoveParallel(ws, threshold, true);
}

int32_t kazLabelingParallelRemoveSmaller(kazLabelingWorkspace* ws, uint32_t threshold) {
  return RemoveParallel(ws, threshold, false);
}

int32_t kazLabelingParallelApplyMap(KAZ_IMAGE* label, kazLabelingWorkspace* ws,
                                    kazBaseVer_1_1_91_kazThreadPool* pool) {
  if (!label || !ws || !pool || !ws->stripHeights || ws->stripCount < 1 || label->format != 24 ||
      !label->data[0] || label->width < 1 || label->stride[0] < 2 * int64_t{label->width} ||
      (reinterpret_cast<uintptr_t>(label->data[0]) & 1) != 0)
    return 3;
  int64_t rows = 0;
  for (int32_t s = 0; s < ws->stripCount; ++s) rows += ws->stripHeights[s];
  if (rows != label->height) return 3;
  kazLabelingStrips sh = {};
  sh.labels = kazLabelPlane(label);
  sh.width = label->width;
  sh.count = ws->stripCount;
  sh.rows = ws->stripRows;
  sh.lastRows = ws->stripHeights[ws->stripCount - 1];
  sh.state[0].parent = ws->parent;
  const int32_t status = Relabel(pool, &sh);
  FreeStripArrays(ws);
  return status;
}
