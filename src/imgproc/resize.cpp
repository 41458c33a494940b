// resize.cpp: kazResize and its siblings: argument checks, the same-size copy, the area mode,
// the split into row strips and the choice of row kernel by format pair and mode.
#include <stdio.h>

#include "src/imgproc/kaz_copy.h"
#include "src/imgproc/kaz_resize.h"
#include "src/imgproc/resize_internal.h"

namespace {

bool IsYuvWithLuma(int32_t f) { return f >= 17 && f <= 20; }

// The grey kernel of a mode; the 4:2:0 pairs use it on their luma plane.
int32_t GreyRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t mode, int32_t row0, int32_t row1) {
  const uint32_t r0 = static_cast<uint32_t>(row0), r1 = static_cast<uint32_t>(row1);
  switch (mode) {
    case KAZ_RESIZE_NEAREST:
      return kazResizeNearestRows(src, dst, r0, r1);
    case KAZ_RESIZE_BILINEAR12:
      return kazResizeBilinear12Rows(src, dst, r0, r1);
    default:
      // A mode without a case of its own lands here instead of failing.
      return kazBilinearGrayRowsRound(src, dst, row0, row1);
  }
}

}  // namespace

// Picks the kernel by format pair first and by mode second. It handles a whole image when
// kazResize runs single-threaded, and is also the row worker handed to kazResizeInStrips.
int32_t kazResizeDispatch(kazResizeTask* task) {
  if (!kazTaskOk(task)) return 3;
  const KAZ_IMAGE* src = task->src;
  KAZ_IMAGE* dst = task->dst;
  const int32_t s = src->format, d = dst->format, mode = task->mode;
  const int32_t row0 = task->row0, row1 = task->row1;
  const uint32_t r0 = static_cast<uint32_t>(row0), r1 = static_cast<uint32_t>(row1);

  if (s == d) {
    switch (s) {
      case KAZ_FMT_BGR24:
        return mode == KAZ_RESIZE_NEAREST ? 4 : kazResizeBGRRows(src, dst, r0, r1);
      case KAZ_FMT_GRAY:
        return GreyRows(src, dst, mode, row0, row1);
      case KAZ_FMT_NV21:
        return mode == 0 ? 4 : kazBilinearNV21RowsRound(src, dst, row0, row1);
      case 22:
        return kazResizeS16Rows(src, dst, r0, r1);
      case 24:
        return kazResizeU16Rows(src, dst, r0, r1);
      default:
        return 4;
    }
  }
  // The mode is not looked at for this pair, nor for formats 22 and 24 above.
  if (s == KAZ_FMT_RGBA && d == KAZ_FMT_BGR24) return kazResizeRGBAToBGRRows(src, dst, r0, r1);
  if ((IsYuvWithLuma(s) && d == KAZ_FMT_GRAY) || (s == KAZ_FMT_GRAY && IsYuvWithLuma(d))) {
    return GreyRows(src, dst, mode, row0, row1);
  }
  // Reached by pairs such as 17 to 18, which differ but both carry luma; they get 4 without the
  // message below.
  if (IsYuvWithLuma(s) || s == KAZ_FMT_GRAY) return 4;
  puts("unsupported mode");
  return 4;
}

int32_t kazResize(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t mode, int32_t threads) {
  if (!src || !dst) return 3;
  // Tested before the size minimums and the mode, so equal sizes are copied even for images under
  // 3 pixels wide.
  if (src->width == dst->width && src->height == dst->height) return kazImageCopy(dst, src);
  threads = std::min(std::max(threads, 1), 8);
  if (dst->width < 3 || dst->height < 1 || src->height < 2 || src->width < 3) return 3;
  // The area mode handles the whole image in this call, whatever the thread count.
  if (mode == KAZ_RESIZE_AREA) return kazAreaResize(src, dst);
  if (threads == 1) {
    kazResizeTask task = {src, dst, mode, 0, dst->height};
    return kazResizeDispatch(&task);
  }
  // Clearing the low bit makes the step even, so strips starting at multiples of it do not split
  // the row pairs that share 4:2:0 chroma. Height 101 with 4 threads gives 25, then 24.
  const int32_t step = (dst->height / threads) & ~1;
  return kazResizeInStrips(src, dst, mode, threads, step, kazResizeDispatch);
}

int32_t kazResizeAuto(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t mode) {
  return kazResize(src, dst, mode, kazResizeSocWantsStrips() ? 4 : 1);
}

// Resizes only rows row0 up to but not including row1, and an empty range answers 3. Unlike
// kazResize it has no same-size copy, so equal sizes still go through a kernel, and it needs 3
// source rows instead of 2.
int32_t kazResizeRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t mode, int32_t row0,
                      int32_t row1) {
  if (!src || !dst) return 3;
  if (dst->width < 3 || dst->height < 1 || src->height < 3 || src->width < 3) return 3;
  if (row0 >= row1 || row0 < 0 || row1 > dst->height) return 3;
  kazResizeTask task = {src, dst, mode, row0, row1};
  return kazResizeDispatch(&task);
}
