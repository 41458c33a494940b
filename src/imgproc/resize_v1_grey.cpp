// resize_v1_grey.cpp: the grey bilinear resize whose context keeps the x-table and the two cached
// source rows between strips, its 16-bit and 8-bit kernels, and the two-plane 4:2:0 resize that
// runs it on the luma plane and the chroma row kernel of kaz_resize_uv.h on the chroma plane.
#include <stdint.h>

#include <utility>

#include "base/kaz_alloc.h"
#include "src/imgproc/kaz_resize.h"
#include "src/imgproc/kaz_resize_uv.h"
#include "src/imgproc/kaz_resize_v1.h"
#include "src/imgproc/resize_passes.h"
#include "src/imgproc/resize_v1_rows.h"

namespace {

const uint16_t kEmptyTag = 0xFFFF;
// x-table entries are 16-bit; row tags are 16-bit with 0xFFFF reserved.
const int32_t kMaxWidth = 65535;
const int32_t kMaxRows = 65535;

// Lines the missing-block reports name.
const int32_t kLineFreeNull = 6654;
const int32_t kLineNoContext = 6672;
const int32_t kLineNoTable16 = 2675;
const int32_t kLineNoTable8 = 2738;

// What the cached rows hold: the two kernels keep different row forms in the same buffers, so a
// change of kernel empties the cache.
const int32_t kRows16 = 16;
const int32_t kRows8 = 8;

struct Columns {
  const uint16_t* w;
  const uint16_t* x0;
  const uint16_t* x1;
};

Columns ColumnsOf(const kazResizeGrayCtx* ctx) {
  const int64_t n = ctx->dstW;
  return {ctx->table + 3 * n, ctx->table + 4 * n, ctx->table + 5 * n};
}

// Sizes the grey kernels can serve: rows that fit their strides, widths that fit the x-table and
// heights the row tags can name.
int32_t CheckGrey(const KAZ_IMAGE* src, const KAZ_IMAGE* dst, int32_t row0, int32_t row1) {
  if (!kazv1::PlaneOk(src, 0, src->width) || !kazv1::PlaneOk(dst, 0, dst->width)) return 3;
  if (src->width > kMaxWidth || dst->width > kMaxWidth || src->height > kMaxRows) return 3;
  return kazv1::RangeOk(row0, row1, dst->height) ? 0 : 3;
}

// Destination rows [row0, row1) through the context's cache. fill(s, buffer) resamples source row
// s horizontally; combine(a, b, out, wy) blends two buffers into one destination row.
template <typename T, typename Fill, typename Combine>
void CachedRows(kazResizeGrayCtx* ctx, int32_t kind, int32_t srcH, uint8_t* dst, int32_t dstH,
                int32_t dstStride, int32_t row0, int32_t row1, Fill&& fill, Combine&& combine) {
  if (ctx->tagA != kEmptyTag || ctx->tagB != kEmptyTag) {
    if (ctx->rowKind != kind) ctx->tagA = ctx->tagB = kEmptyTag;
  }
  ctx->rowKind = kind;
  for (int32_t y = row0; y < row1; ++y) {
    const kazBilinearTap t = kazBilinearMap(srcH, dstH, y);
    const uint16_t y0 = static_cast<uint16_t>(t.i0 >= srcH ? srcH - 1 : t.i0);
    const uint16_t y1 = static_cast<uint16_t>(t.i1);
    if (ctx->tagA != y0 || ctx->tagB != y1) {
      if (ctx->tagB == y0) {
        std::swap(ctx->rowA, ctx->rowB);
        fill(y1, reinterpret_cast<T*>(ctx->rowB));
      } else {
        fill(y0, reinterpret_cast<T*>(ctx->rowA));
        fill(y1, reinterpret_cast<T*>(ctx->rowB));
      }
    }
    combine(reinterpret_cast<const T*>(ctx->rowA), reinterpret_cast<const T*>(ctx->rowB),
            dst + static_cast<int64_t>(y - row0) * dstStride, t.w);
    ctx->tagA = y0;
    ctx->tagB = y1;
  }
}

}  // namespace

void kazBilinearRowGray(const uint8_t* src, int32_t srcW, uint16_t* out, int32_t dstW,
                        const uint16_t* x0, const uint16_t* x1, const uint16_t* w) {
  // The table's columns lie inside the row, so the clamped pass is this pass.
  kazHResizeClamped(src, srcW, out, dstW, x0, x1, w, 8);
}

int32_t kazResizeGrayPlaneRows(kazResizeGrayCtx* ctx, const uint8_t* src, int32_t srcW,
                               int32_t srcH, int32_t srcStride, uint8_t* dst, int32_t dstW,
                               int32_t dstH, int32_t dstStride, int32_t row0, int32_t row1) {
  if (!ctx->table) {
    kazResizeV1LogMissing(kLineNoTable16, ctx->table);
    return 5;
  }
  if (static_cast<uint32_t>(row0) >= static_cast<uint32_t>(row1)) return 0;
  const Columns c = ColumnsOf(ctx);
  CachedRows<uint16_t>(
      ctx, kRows16, srcH, dst, dstH, dstStride, row0, row1,
      [&](int32_t s, uint16_t* buf) {
        kazBilinearRowGray(src + static_cast<int64_t>(s) * srcStride, srcW, buf, dstW, c.x0, c.x1,
                           c.w);
      },
      [&](const uint16_t* a, const uint16_t* b, uint8_t* out, int32_t wy) {
        kazBilinearCombineRows(a, b, out, dstW, wy);
      });
  return 0;
}

int32_t kazResizeGrayPlaneRows8(kazResizeGrayCtx* ctx, const uint8_t* src, int32_t srcW,
                                int32_t srcH, int32_t srcStride, uint8_t* dst, int32_t dstW,
                                int32_t dstH, int32_t dstStride, int32_t row0, int32_t row1) {
  (void)srcW;
  if (!ctx->table) {
    kazResizeV1LogMissing(kLineNoTable8, ctx->table);
    return 5;
  }
  if (static_cast<uint32_t>(row0) >= static_cast<uint32_t>(row1)) return 0;
  const Columns c = ColumnsOf(ctx);
  CachedRows<uint8_t>(
      ctx, kRows8, srcH, dst, dstH, dstStride, row0, row1,
      [&](int32_t s, uint8_t* buf) {
        kazBilinearRowGray8(src + static_cast<int64_t>(s) * srcStride, buf, dstW, c.x0, c.x1, c.w);
      },
      [&](const uint8_t* a, const uint8_t* b, uint8_t* out, int32_t wy) {
        kazVBlend8(a, b, out, dstW, wy);
      });
  return 0;
}

kazResizeGrayCtx* kazResizeGrayCtxCreate(int32_t srcW, int32_t dstW) {
  if (srcW < 1 || dstW < 1 || srcW > kMaxWidth || dstW > kMaxWidth) return nullptr;
  kazResizeGrayCtx* ctx = static_cast<kazResizeGrayCtx*>(iacMalloc(sizeof(kazResizeGrayCtx)));
  if (!ctx) return nullptr;
  ctx->table = kazBuildXTable(srcW, dstW);
  ctx->tagA = ctx->tagB = kEmptyTag;
  // The builder leaves bytes 2W .. 6W of its block to the caller: room for two rows.
  ctx->rowA = ctx->table ? ctx->table + dstW : nullptr;
  ctx->rowB = ctx->table ? ctx->table + 2 * static_cast<int64_t>(dstW) : nullptr;
  ctx->srcW = srcW;
  ctx->dstW = dstW;
  ctx->rowKind = 0;
  return ctx;
}

int32_t kazResizeGrayCtxFree(kazResizeGrayCtx* ctx) {
  if (!ctx) {
    kazResizeV1LogMissing(kLineFreeNull, ctx);
    return 5;
  }
  if (ctx->table) iacFree(ctx->table);
  iacFree(ctx);
  return 0;
}

int32_t kazResizeGrayCtxRows(kazResizeGrayCtx* ctx, const KAZ_IMAGE* src, KAZ_IMAGE* dst,
                             int32_t row0, int32_t row1) {
  if (!ctx || !src || !dst || !src->data[0] || !dst->data[0]) return 3;
  if (src->width != ctx->srcW || dst->width != ctx->dstW) return 3;
  const int32_t st = CheckGrey(src, dst, row0, row1);
  if (st != 0) return st;
  uint8_t* out = row0 < row1 ? kazv1::Row(dst->data[0], dst->stride[0], row0) : dst->data[0];
  return kazResizeGrayPlaneRows(ctx, src->data[0], src->width, src->height, src->stride[0], out,
                                dst->width, dst->height, dst->stride[0], row0, row1);
}

int32_t kazResizeGrayRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1) {
  if (!src || !dst || !src->data[0] || !dst->data[0]) return 3;
  const int32_t st = CheckGrey(src, dst, row0, row1);
  if (st != 0) return st;
  kazResizeGrayCtx* ctx = kazResizeGrayCtxCreate(src->width, dst->width);
  if (!ctx) {
    kazResizeV1LogMissing(kLineNoContext, ctx);
    return 5;
  }
  uint8_t* out = row0 < row1 ? kazv1::Row(dst->data[0], dst->stride[0], row0) : dst->data[0];
  const int32_t ret = kazResizeGrayPlaneRows(ctx, src->data[0], src->width, src->height,
                                             src->stride[0], out, dst->width, dst->height,
                                             dst->stride[0], row0, row1);
  kazResizeGrayCtxFree(ctx);
  return ret;
}

int32_t kazResizeNVRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1) {
  if (!kazv1::TwoPlanesOk(src, dst)) return 3;
  const int32_t st = CheckGrey(src, dst, row0, row1);
  if (st != 0) return st;
  // The luma rows round down to even; the chroma plane takes the halved range.
  const int32_t luma = kazResizeGrayRows(src, dst, row0 & ~1, row1 & ~1);
  int32_t chroma = 0;
  if ((row0 >> 1) < (row1 >> 1)) {
    chroma = kazResizeUVPlaneRows(dst->data[1], src->data[1], src->width / 2, src->height / 2,
                                  src->stride[0], dst->width / 2, dst->height / 2, dst->stride[0],
                                  row0 >> 1, row1 >> 1);
  }
  return luma != 0 ? luma : chroma;
}
