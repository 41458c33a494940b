// resize_uv.cpp: kazResizeUVRows and its row kernel (x-table, two-row cache, combine), the shared
// coordinate mapping and the missing-block report of the second-generation resamplers.
#include <stdint.h>

#include <cmath>
#include <utility>

#include "base/kaz_alloc.h"
#include "base/kaz_log.h"
#include "src/imgproc/kaz_resize_uv.h"

namespace {

// Offsets in the x-table and the row tags are 16-bit, and 0xFFFF marks an empty row buffer.
const int32_t kMaxSrcPairs = 32768;
const int32_t kMaxSrcRows = 65535;
const uint16_t kEmptyTag = 0xFFFF;

}  // namespace

kazBilinearTap kazBilinearMap(int32_t srcSize, int32_t dstSize, int32_t i) {
  const float r = static_cast<float>(srcSize) / static_cast<float>(dstSize);
  const float f = (static_cast<float>(i) + 0.5f) * r - 0.5f;
  kazBilinearTap t;
  t.i0 = static_cast<int32_t>(f);
  t.i1 = static_cast<int32_t>(f + 1.0f);
  if (t.i1 >= srcSize) t.i1 = srcSize - 1;
  t.w = static_cast<int32_t>(std::fabs(f - static_cast<float>(t.i0)) * 256.0f);
  return t;
}

void kazResizeV1LogMissing(int32_t line, const void* ptr) {
  KAZ_LOG_DBG("%s %d ptr=%p\n", "src/imgproc/kaz_resize_bilinear_V1", static_cast<int>(line), ptr);
}

int32_t kazResizeUVPlaneRows(uint8_t* dst, const uint8_t* src, int32_t srcW, int32_t srcH,
                             int32_t srcStride, int32_t dstW, int32_t dstH, int32_t dstStride,
                             int32_t row0, int32_t row1) {
  uint16_t* xtab = static_cast<uint16_t*>(iacMalloc(6 * dstW));
  uint16_t* rows = static_cast<uint16_t*>(iacMalloc(8 * dstW));
  if (!xtab || !rows) {
    // The caller relies on every row of the range being written: say so rather than return 0.
    kazResizeV1LogMissing(__LINE__, xtab ? static_cast<void*>(rows) : static_cast<void*>(xtab));
    if (xtab) iacFree(xtab);
    if (rows) iacFree(rows);
    return 5;
  }
  uint16_t* x0 = xtab;
  uint16_t* x1 = xtab + dstW;
  uint16_t* w = xtab + 2 * dstW;
  for (int32_t i = 0; i < dstW; ++i) {
    const kazBilinearTap t = kazBilinearMap(srcW, dstW, i);
    x0[i] = static_cast<uint16_t>(2 * t.i0);
    x1[i] = static_cast<uint16_t>(2 * t.i1);
    w[i] = static_cast<uint16_t>(t.w);
  }

  uint16_t* bufA = rows;
  uint16_t* bufB = rows + 2 * dstW;
  uint16_t tagA = kEmptyTag;
  uint16_t tagB = kEmptyTag;
  for (int32_t y = row0; y < row1; ++y) {
    const kazBilinearTap t = kazBilinearMap(srcH, dstH, y);
    const uint16_t y0 = static_cast<uint16_t>(t.i0 >= srcH ? srcH - 1 : t.i0);
    const uint16_t y1 = static_cast<uint16_t>(t.i1);
    if (tagA != y0 || tagB != y1) {
      if (tagB == y0) {
        std::swap(bufA, bufB);
        kazBilinearRowUV(src + static_cast<int64_t>(y1) * srcStride, bufB, dstW, x0, x1, w, 8);
      } else {
        kazBilinearRowUV(src + static_cast<int64_t>(y0) * srcStride, bufA, dstW, x0, x1, w, 8);
        kazBilinearRowUV(src + static_cast<int64_t>(y1) * srcStride, bufB, dstW, x0, x1, w, 8);
      }
      tagA = y0;
      tagB = y1;
    }
    kazBilinearCombineRows(bufA, bufB, dst + static_cast<int64_t>(y) * dstStride, 2 * dstW, t.w);
  }
  iacFree(xtab);
  iacFree(rows);
  return 0;
}

int32_t kazResizeUVRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1) {
  if (!src || !dst || !src->data[0] || !dst->data[0]) return 3;
  if (row0 >= row1 || dst->width == 0) return 0;  // nothing to write
  if (row0 < 0 || row1 > dst->height || dst->width < 0) return 3;
  if (src->width < 1 || src->height < 1 || src->width > kMaxSrcPairs || src->height > kMaxSrcRows) {
    return 3;
  }
  // Row buffers take 8 bytes per destination pair; the allocator counts in int32.
  if (static_cast<int64_t>(dst->width) * 8 > INT32_MAX) return 3;
  return kazResizeUVPlaneRows(dst->data[0], src->data[0], src->width, src->height, src->stride[0],
                              dst->width, dst->height, dst->stride[0], row0, row1);
}
