// resize_internal.h: what the resize drivers and kernels share: plane checks, the centre-aligned
// coordinate mapping, x-table regions, the two-row cache and the strip runner.
#ifndef KAZ_IMGPROC_RESIZE_INTERNAL_H
#define KAZ_IMGPROC_RESIZE_INTERNAL_H

#include <math.h>
#include <stddef.h>
#include <stdint.h>

#include <algorithm>

#include "kaz_luma_veil.h"
#include "src/kaz_resize_bilinear.h"

// Row tags and x-table entries are 16 bits; 0xFFFF marks an empty row buffer.
constexpr int32_t kKazMaxTableWidth = 65535;
constexpr int32_t kKazMaxTaggedRows = 65534;

// Plane p of img can be walked in rows of rowBytes bytes: non-null start, positive sides and a
// stride that covers a row. Row offsets are formed in 64 bits (kazRow).
inline bool kazPlaneOk(const KAZ_IMAGE* img, int p, int64_t rowBytes) {
  return img && img->data[p] && img->width >= 1 && img->height >= 1 && rowBytes >= 1 &&
         static_cast<int64_t>(img->stride[p]) >= rowBytes;
}

inline uint8_t* kazRow(const KAZ_IMAGE* img, int p, int64_t y) {
  return img->data[p] + y * static_cast<int64_t>(img->stride[p]);
}

// Centre-aligned mapping of output index i onto an axis of n source samples, scale = src / dst in
// single precision: lo = trunc(max(f - 0.5, 0)), hi = trunc(min(f + 0.5, n - 1)),
// w = trunc(|f - 0.5 - lo| * 256) with f = scale * (i + 0.5). Every step is a float operation.
struct kazAxisTap {
  int32_t lo;
  int32_t hi;
  int32_t w;
};
inline kazAxisTap kazMapAxis(float scale, int32_t i, int32_t n) {
  const float f = scale * (static_cast<float>(i) + 0.5f);
  kazAxisTap t;
  t.lo = static_cast<int32_t>(std::max(f - 0.5f, 0.0f));
  t.hi = static_cast<int32_t>(std::min(f + 0.5f, static_cast<float>(n - 1)));
  t.w = static_cast<int32_t>(fabsf(f - 0.5f - static_cast<float>(t.lo)) * 256.0f);
  return t;
}

// Regions of an x-table of W entries per region (kazBuildXTable).
struct kazXTable {
  uint16_t* block;
  uint16_t* uv;  // chroma starts: x0[2j] rounded down to even
  uint16_t* w;
  uint16_t* x0;
  uint16_t* x1;
  uint16_t* scratchA;  // [W, 2W)
  uint16_t* scratchB;  // [2W, 3W)
  uint16_t* spare;     // [6W, 10W)
};
inline kazXTable kazXTableRegions(uint16_t* block, int32_t w) {
  const ptrdiff_t n = w;
  return {block, block, block + 3 * n, block + 4 * n, block + 5 * n,
          block + n,     block + 2 * n, block + 6 * n};
}

// Two resampled source rows with their tags. Bringing the cache to (y0, y1) gives the same buffers
// as resampling y0 into a and y1 into b every time; a row already held is not resampled again.
template <typename T>
struct kazRowCache {
  T* a;
  T* b;
  uint16_t tagA = 0xFFFF;
  uint16_t tagB = 0xFFFF;

  kazRowCache(T* bufA, T* bufB) : a(bufA), b(bufB) {}

  // True when bringing the cache to (y0, y1) resamples both rows.
  bool NeedsBoth(int32_t y0, int32_t y1) const {
    const uint16_t t0 = static_cast<uint16_t>(y0), t1 = static_cast<uint16_t>(y1);
    return !(tagA == t0 && tagB == t1) && tagB != t0;
  }
  // Records that a holds row y0 and b row y1 (after resampling both).
  void Hold(int32_t y0, int32_t y1) {
    tagA = static_cast<uint16_t>(y0);
    tagB = static_cast<uint16_t>(y1);
  }

  template <typename Pass>
  void Update(int32_t y0, int32_t y1, Pass&& pass) {
    const uint16_t t0 = static_cast<uint16_t>(y0);
    const uint16_t t1 = static_cast<uint16_t>(y1);
    if (tagA == t0 && tagB == t1) return;
    if (tagB == t0) {
      std::swap(a, b);
      tagA = t0;
    } else {
      pass(y0, a);
      tagA = t0;
    }
    pass(y1, b);
    tagB = t1;
  }
};

// A task with both images and both bounds within the destination's height (compared as unsigned,
// so negative bounds fail too).
inline bool kazTaskOk(const kazResizeTask* t) {
  if (!t || !t->src || !t->dst) return false;
  const uint32_t dh = static_cast<uint32_t>(t->dst->height);
  return static_cast<uint32_t>(t->row0) <= dh && static_cast<uint32_t>(t->row1) <= dh;
}

// Visits rows [row0, row1) in pairs: a single row alone; otherwise pairs from row0, the last pair
// moved back to end at row1 - 1 when the count is odd (its first row is then made twice, with the
// same bytes).
template <typename Row>
void kazForRowPairs(int32_t row0, int32_t row1, Row&& row) {
  if (row1 - row0 == 1) {
    row(row0);
    return;
  }
  for (int32_t y = row0; y < row1; y += 2) {
    const int32_t a = std::min(y, row1 - 2);
    row(a);
    row(a + 1);
  }
}

// The x-table kernels need sides that fit the 16-bit entries and row tags.
inline bool kazFitsXTable(const KAZ_IMAGE* src, const KAZ_IMAGE* dst) {
  return src->width <= kKazMaxTableWidth && dst->width <= kKazMaxTableWidth &&
         src->height <= kKazMaxTaggedRows;
}

// Runs fn on every non-empty task, as strips on a per-call pool of `threads` workers bound to the
// big cores; strips the pool could not take (or no pool at all) run on the calling thread.
// Answers 0 or the first non-zero strip status in strip order.
typedef int32_t (*kazResizeStripFunc)(kazResizeTask* task);
int32_t kazRunResizeStrips(kazResizeTask* tasks, int32_t count, int32_t threads,
                           kazResizeStripFunc fn);

// Splits [0, height) into `count` strips of `step` rows (the last takes the rest) and runs them.
int32_t kazResizeInStrips(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t mode, int32_t count,
                          int32_t step, kazResizeStripFunc fn);

// The resizes split into strips only on SoC codes 128..131.
bool kazResizeSocWantsStrips();

#endif
