// box_blur.cpp: the grey box blur's entries: argument checks, then the row routine.
#include "base/kaz_box_blur.h"

#include <stdint.h>

namespace {

bool PlaneOk(const uint8_t* plane, int32_t stride, int32_t width) {
  return plane != nullptr && stride >= width;
}

// The refusals of the record entries; the size tests (4) come before the format tests (3) on
// purpose, callers see that order.
int32_t CheckRecords(const KAZ_IMAGE* src, const KAZ_IMAGE* dst, int32_t radius) {
  if (src == nullptr || dst == nullptr || radius < 0) return 3;
  const int64_t window = 2 * static_cast<int64_t>(radius) + 1;
  const int32_t w = src->width, h = src->height;
  if (w < window) return 4;
  if (h < 24 || (w < 32 && h <= window)) return 4;
  if (src->format != KAZ_FMT_GRAY) return 3;
  if (dst->format != KAZ_FMT_GRAY || dst->width != w) return 3;
  if (dst->height != h) return 3;
  if (!PlaneOk(src->data[0], src->stride[0], w) || !PlaneOk(dst->data[0], dst->stride[0], w))
    return 3;
  return 0;
}

}  // namespace

int32_t kazBoxBlur(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t radius, int32_t row0,
                   int32_t row1) {
  int32_t st = CheckRecords(src, dst, radius);
  if (st != 0) return st;
  if (row0 < 0 || row0 > row1 || row1 > src->height) return 3;
  return kazBoxBlurRows(src->data[0], src->width, src->height, src->stride[0], dst->data[0],
                        dst->stride[0], row0, row1, radius);
}

int32_t kazBoxBlurImage(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t radius) {
  int32_t st = CheckRecords(src, dst, radius);
  if (st != 0) return st;
  return kazBoxBlurRows(src->data[0], src->width, src->height, src->stride[0], dst->data[0],
                        dst->stride[0], 0, src->height, radius);
}

int32_t kazBoxBlurPlane(const uint8_t* src, int32_t width, int32_t height, int32_t srcStride,
                        uint8_t* dst, int32_t dstStride, int32_t radius, int32_t row0,
                        int32_t row1) {
  if (width < 1 || height < 1 || radius < 0 || !PlaneOk(src, srcStride, width) ||
      !PlaneOk(dst, dstStride, width) || row0 < 0 || row0 > row1 || row1 > height)
    return 3;
  return kazBoxBlurRows(src, width, height, srcStride, dst, dstStride, row0, row1, radius);
}
