// resize_v1_int32.cpp: the bilinear row resize of signed 32-bit planes (column table, two-row
// cache, rounded blend). The horizontal sums and the blend are kept in 64 bits, so large samples
// neither saturate nor wrap; for samples below 2^15 in magnitude the values are those of the 32-bit
// row primitives.
#include <stdint.h>

#include <algorithm>

#include "base/kaz_alloc.h"
#include "src/imgproc/kaz_resize_uv.h"
#include "src/imgproc/kaz_resize_v1.h"
#include "src/imgproc/resize_internal.h"
#include "src/imgproc/resize_v1_rows.h"

namespace {

// Source columns in the table and row tags are 16-bit; 0xFFFF marks an empty row.
const int32_t kMaxColumns = 65536;
const int32_t kMaxRows = 65535;

}  // namespace

int32_t kazResizeInt32Rows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1) {
  if (!src || !dst || !src->data[0] || !dst->data[0]) return 3;
  if (!kazv1::Plane4Ok(src, 0, src->width) || !kazv1::Plane4Ok(dst, 0, dst->width)) return 3;
  const int64_t dw = dst->width;
  if (src->width > kMaxColumns || src->height > kMaxRows || 20 * dw + 4 > INT32_MAX) return 3;
  if (row0 >= row1) return 0;
  if (!kazv1::RangeOk(row0, row1, dst->height)) return 3;

  // Column table: x0 then x1 (16-bit). Row block: weights (int32), then rows A and B (int64).
  uint16_t* columns = static_cast<uint16_t*>(iacMalloc(static_cast<int32_t>(4 * dw)));
  int32_t* block = static_cast<int32_t*>(iacMalloc(static_cast<int32_t>(20 * dw + 4)));
  if (!columns || !block) {
    kazResizeV1LogMissing(__LINE__, columns ? static_cast<void*>(block) : static_cast<void*>(columns));
    iacFree(columns);
    iacFree(block);
    return 5;
  }
  const int32_t sw = src->width, sh = src->height, dh = dst->height;
  uint16_t* x0 = columns;
  uint16_t* x1 = columns + dw;
  int32_t* w = block;
  int64_t* rows = reinterpret_cast<int64_t*>(block + dw + (dw & 1));  // 8-byte aligned
  const float r = static_cast<float>(sw) / static_cast<float>(dst->width);
  for (int32_t i = 0; i < dst->width; ++i) {
    const float f = (static_cast<float>(i) + 0.5f) * r - 0.5f;
    const int32_t left = std::min(static_cast<int32_t>(f), sw - 1);
    x0[i] = static_cast<uint16_t>(left);
    x1[i] = static_cast<uint16_t>(std::min(static_cast<int32_t>(f + 1.0f), sw - 1));
    // Negative only where both taps are column 0, so it weighs nothing.
    w[i] = static_cast<int32_t>((f - static_cast<float>(left)) * 256.0f);
  }

  kazRowCache<int64_t> cache(rows, rows + dw);
  const int32_t srcPitch = src->stride[0] / 4, dstPitch = dst->stride[0] / 4;
  const int32_t* s = reinterpret_cast<const int32_t*>(src->data[0]);
  int32_t* d = reinterpret_cast<int32_t*>(dst->data[0]);
  for (int32_t y = row0; y < row1; ++y) {
    const kazBilinearTap t = kazBilinearMap(sh, dh, y);
    cache.Update(std::min(t.i0, sh - 1), t.i1, [&](int32_t sy, int64_t* buf) {
      kazBilinearRowInt32Wide(s + static_cast<int64_t>(sy) * srcPitch, buf, dst->width, x0, x1, w);
    });
    kazLerpRowsInt64(cache.a, cache.b, d + static_cast<int64_t>(y) * dstPitch, dst->width, t.w);
  }
  iacFree(columns);
  iacFree(block);
  return 0;
}
