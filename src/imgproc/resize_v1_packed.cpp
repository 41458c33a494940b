// resize_v1_packed.cpp: resamplers of three- and four-byte pixels: the general bilinear resize
// (column table of byte offsets, two-row cache of 16-bit sums, rows made in pairs), the exact 4x
// upscale on the shared 4x kernel and the exact 1/4 downscale.
#include <stdint.h>

#include <algorithm>

#include "base/kaz_alloc.h"
#include "src/imgproc/kaz_resize_uv.h"
#include "src/imgproc/kaz_resize_v1.h"
#include "src/imgproc/resize_internal.h"
#include "src/imgproc/resize_v1_rows.h"

namespace {

// Byte offsets in the column table and row tags are 16-bit; 0xFFFF marks an empty row.
const int32_t kMaxOffset = 65535;
const int32_t kMaxRows = 65534;

int32_t BilinearRowsPacked(int32_t ch, const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0,
                           int32_t row1) {
  if (!src || !dst || !src->data[0] || !dst->data[0]) return 3;
  const int64_t sw = src->width, dw = dst->width;
  if (!kazv1::PlaneOk(src, 0, ch * sw) || !kazv1::PlaneOk(dst, 0, ch * dw)) return 3;
  if (ch * (sw - 1) > kMaxOffset || src->height > kMaxRows || 4 * ch * dw > INT32_MAX) return 3;
  if (row0 >= row1) return 0;
  if (!kazv1::RangeOk(row0, row1, dst->height)) return 3;

  uint16_t* table = static_cast<uint16_t*>(iacMalloc(static_cast<int32_t>(6 * dw)));
  uint16_t* rows = static_cast<uint16_t*>(iacMalloc(static_cast<int32_t>(4 * ch * dw)));
  if (!table || !rows) {
    kazResizeV1LogMissing(__LINE__, table ? static_cast<void*>(rows) : static_cast<void*>(table));
    iacFree(table);
    iacFree(rows);
    return 5;
  }
  uint16_t* x0 = table;
  uint16_t* x1 = table + dw;
  uint16_t* w = table + 2 * dw;
  for (int32_t i = 0; i < dst->width; ++i) {
    const kazBilinearTap t = kazBilinearMap(src->width, dst->width, i);
    x0[i] = static_cast<uint16_t>(ch * t.i0);
    x1[i] = static_cast<uint16_t>(ch * t.i1);
    w[i] = static_cast<uint16_t>(t.w);
  }
  kazRowCache<uint16_t> cache(rows, rows + ch * dw);
  const int32_t sh = src->height, dh = dst->height;
  kazForRowPairs(row0, row1, [&](int32_t y) {
    const kazBilinearTap t = kazBilinearMap(sh, dh, y);
    cache.Update(std::min(t.i0, sh - 1), t.i1, [&](int32_t sy, uint16_t* buf) {
      const uint8_t* s = kazv1::Row(src->data[0], src->stride[0], sy);
      if (ch == 3) {
        kazBilinearRowC3(s, buf, dst->width, x0, x1, w, 8);
      } else {
        kazBilinearRowC4(s, buf, dst->width, x0, x1, w, 8);
      }
    });
    kazBilinearCombineRows(cache.a, cache.b, kazv1::Row(dst->data[0], dst->stride[0], y),
                           static_cast<int32_t>(ch * dw), t.w);
  });
  iacFree(table);
  iacFree(rows);
  return 0;
}

int32_t Upscale4xPacked(int32_t ch, const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0,
                        int32_t row1) {
  if (!src || !dst || !src->data[0] || !dst->data[0]) return 3;
  const int64_t sw = src->width, sh = src->height;
  if (dst->width != 4 * sw || dst->height != 4 * sh) return 3;
  if (!kazv1::PlaneOk(src, 0, ch * sw) || !kazv1::PlaneOk(dst, 0, 4 * ch * sw)) return 3;
  if (!kazv1::BoundsOk(row0, row1, dst->height)) return 3;
  const int32_t r0 = row0 & ~3, r1 = row1 & ~3;
  kazUpscale4xPlaneRowsCh(ch, src->data[0], dst->data[0], src->width, src->stride[0],
                          dst->stride[0], r0, r1, r0 == 0, r1 == dst->height);
  return 0;
}

int32_t Downscale4xPacked(int32_t ch, const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0,
                          int32_t row1) {
  if (!src || !dst || !src->data[0] || !dst->data[0]) return 3;
  const int64_t dw = src->width / 4;
  if (dst->width != dw || dst->height != src->height / 4) return 3;
  if (!kazv1::PlaneOk(src, 0, ch * int64_t{src->width}) || !kazv1::PlaneOk(dst, 0, ch * dw)) {
    return 3;
  }
  if (!kazv1::RangeOk(row0, row1, dst->height)) return 3;
  for (int32_t y = row0; y < row1; ++y) {
    const uint8_t* top = kazv1::Row(src->data[0], src->stride[0], 4 * int64_t{y} + 1);
    const uint8_t* bottom = kazv1::Row(src->data[0], src->stride[0],
                                       std::min<int64_t>(4 * int64_t{y} + 2, src->height - 1));
    kazDownscale4Row(ch, 0, top, bottom, kazv1::Row(dst->data[0], dst->stride[0], y),
                     static_cast<int32_t>(dw));
  }
  return 0;
}

}  // namespace

int32_t kazResizeC3Rows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1) {
  return BilinearRowsPacked(3, src, dst, row0, row1);
}

int32_t kazResizeC4Rows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1) {
  return BilinearRowsPacked(4, src, dst, row0, row1);
}

int32_t kazUpscale4xC3Rows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1) {
  return Upscale4xPacked(3, src, dst, row0, row1);
}

int32_t kazUpscale4xC4Rows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1) {
  return Upscale4xPacked(4, src, dst, row0, row1);
}

int32_t kazDownscale4xC3Rows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1) {
  return Downscale4xPacked(3, src, dst, row0, row1);
}

int32_t kazDownscale4xC4Rows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1) {
  return Downscale4xPacked(4, src, dst, row0, row1);
}
