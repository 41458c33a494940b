// kaz_resize_bilinear.cpp: the bilinear resize entries: argument checks, the same-size row copy,
// the row kernel by format pair, and four row strips on a per-call pool on SoC codes 128..131.
#include <stdio.h>
#include <string.h>

#include "src/imgproc/resize_internal.h"
#include "src/kaz_resize_bilinear.h"

namespace {

constexpr int32_t kModeBilinear = 2;

// The grey kernel that serves these formats works on plane 0 alone, so pairing one of them with
// grey resizes luma and leaves the chroma planes of such a destination unwritten.
bool IsYuvWithLuma(int32_t f) { return f >= 17 && f <= 20; }

int32_t Unsupported() {
  puts("unsupported mode");
  return 4;
}

// Planes and bytes per row of the formats the same-size copy handles; 0 planes for the others.
struct CopyLayout {
  int32_t planes;
  int64_t rowBytes;
};
// Widths are widened to 64 bits before the multiplication, so 8 bytes a pixel cannot overflow on a
// huge width. A format that falls to the default gets 0 planes, which the copy turns into status
// 4.
CopyLayout CopyLayoutOf(int32_t format, int32_t width) {
  switch (format) {
    case 1:
    case 2:
    case 33:
      return {1, 3 * int64_t{width}};
    case 9:
    case 18:
      return {1, width};
    case 19:
    case 35:
      return {3, width};
    case 21:
    case 23:
    case 25:
      return {1, 4 * int64_t{width}};
    case 22:
    case 24:
      return {1, 2 * int64_t{width}};
    case 26:
      return {1, 8 * int64_t{width}};
    default:
      return {0, 0};
  }
}

void CopyPlane(KAZ_IMAGE* dst, const KAZ_IMAGE* src, int p, int32_t y0, int32_t y1,
               int64_t rowBytes) {
  for (int32_t y = y0; y < y1; ++y) {
    memcpy(kazRow(dst, p, y), kazRow(src, p, y), static_cast<size_t>(rowBytes));
  }
}

}  // namespace

int32_t kazResizeBilinearCopyRows(KAZ_IMAGE* dst, const KAZ_IMAGE* src, int32_t row0,
                                  int32_t row1) {
  if (!dst || !src || !dst->data[0] || !src->data[0]) return 3;
  if (src->height < row1 || row0 < 0) return 3;
  if (dst->width != src->width || dst->height != src->height || dst->height < 1 ||
      dst->width < 1 || dst->format != src->format) {
    return 3;
  }
  const CopyLayout layout = CopyLayoutOf(src->format, src->width);
  if (layout.planes == 0) return 4;
  const bool nv21 = src->format == KAZ_FMT_NV21;
  // NV21 counts one plane in the layout because its chroma has half the rows. The extra turn of
  // this loop checks plane 1 too, so nothing is written unless both planes are usable.
  for (int p = 0; p < layout.planes + (nv21 ? 1 : 0); ++p) {
    if (!kazPlaneOk(src, p, layout.rowBytes) || !kazPlaneOk(dst, p, layout.rowBytes)) return 3;
  }
  // Both bounds rounded up to even for every format, so strips cut at any row tile the copy.
  const int32_t start = row0 + (row0 & 1);
  // Rows [3, 7) of 10 copy 4..7 and the next range [7, 10) copies 8..9. The minimum keeps an odd
  // height in bounds: row1 = 5 of 5 rounds to 6 and is cut back to 5.
  const int32_t end = std::min(row1 + (row1 & 1), src->height);
  for (int p = 0; p < layout.planes; ++p) CopyPlane(dst, src, p, start, end, layout.rowBytes);
  // Two luma rows share one chroma row, so luma rows 4..7 bring chroma rows 2 and 3. A chroma row
  // holds width bytes, as its pairs are interleaved.
  if (nv21) CopyPlane(dst, src, 1, start / 2, end / 2, src->width);
  return 0;
}

int32_t kazResizeBilinearDispatch(kazResizeTask* task) {
  if (!kazTaskOk(task)) return 3;
  const KAZ_IMAGE* src = task->src;
  KAZ_IMAGE* dst = task->dst;
  const int32_t s = src->format, d = dst->format;
  const bool bilinear = task->mode == kModeBilinear;
  if (s == d) {
    if (s == KAZ_FMT_GRAY) {
      return bilinear ? kazBilinearGrayRows(src, dst, task->row0, task->row1) : Unsupported();
    }
    if (s == KAZ_FMT_NV21) {
      return bilinear ? kazBilinearNV21Rows(src, dst, task->row0, task->row1) : Unsupported();
    }
    return 4;
  }
  if ((IsYuvWithLuma(s) && d == KAZ_FMT_GRAY) || (s == KAZ_FMT_GRAY && IsYuvWithLuma(d))) {
    return bilinear ? kazBilinearGrayRows(src, dst, task->row0, task->row1) : Unsupported();
  }
  // Both remaining outcomes are status 4; only pairs whose source is neither grey nor one of the
  // luma formats also print the message.
  if (IsYuvWithLuma(s) || s == KAZ_FMT_GRAY) return 4;
  return Unsupported();
}

int32_t kazResizeBilinear(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t mode) {
  const bool strips = kazResizeSocWantsStrips();
  if (!src || !dst) return 3;
  // Equal sizes are settled before the minimum sides are tested, so an image narrower than 17 can
  // still be copied.
  if (dst->width == src->width && dst->height == src->height) {
    return kazResizeBilinearCopyRows(dst, src, 0, dst->height);
  }
  if (dst->width < 17 || dst->height < 3 || src->width < 17 || src->height < 3) return 3;
  if (!strips) {
    kazResizeTask task = {src, dst, mode, 0, dst->height};
    return kazResizeBilinearDispatch(&task);
  }
  // An even step keeps the two luma rows of a chroma row in one strip: height 1086 gives 271, made
  // 270.
  const int32_t step = (dst->height >> 2) & ~1;
  return kazResizeInStrips(src, dst, mode, 4, step, kazResizeBilinearDispatch);
}

int32_t kazResizeBilinearRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t mode, int32_t row0,
                              int32_t row1) {
  if (!src || !dst) return 3;
  // Here the minimum sides apply to equal sizes as well, unlike in the whole-image entry.
  if (dst->width < 17 || dst->height < 2 || src->height < 3 || src->width < 17) return 3;
  if (row0 >= row1 || row0 < 0 || row1 > dst->height) return 3;
  if (dst->height == src->height && dst->width == src->width) {
    return kazResizeBilinearCopyRows(dst, src, row0, row1);
  }
  kazResizeTask task = {src, dst, mode, row0, row1};
  return kazResizeBilinearDispatch(&task);
}
