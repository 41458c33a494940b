// window_counts.cpp: window value counts, box dilation and the streaming count context over a
// count prefix row (kernels in box_rows_simd.cpp).
#include "src/imgproc/kaz_window_counts.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>

#include "base/kaz_alloc.h"
#include "src/imgproc/box_rows.h"

namespace {

// Taking stride and y as 64-bit values keeps the offset of a far row from overflowing 32 bits.
const uint8_t* Row(const uint8_t* plane, int64_t stride, int64_t y) { return plane + y * stride; }

// Returns null both when no prefix size exists for this width and radius and when allocation
// fails. Nothing here clears the block, so it must go through kazBoxCountInit before use; the
// caller releases it with iacFree.
uint32_t* AllocPrefix(int32_t width, int32_t radius) {
  const int64_t entries = kazBoxPrefixEntries(width, radius);
  if (entries < 0) return nullptr;
  return static_cast<uint32_t*>(iacMalloc(static_cast<int32_t>(entries * 4)));
}

// Requiring each stride to be at least width also refuses negative strides, so bottom-up planes
// are rejected.
bool PlaneArgsOk(const uint8_t* src, int32_t width, int32_t height, int32_t srcStride,
                 const uint8_t* dst, int32_t dstStride, int32_t radius) {
  return src && dst && width >= 1 && height >= 1 && srcStride >= width && dstStride >= width &&
         radius >= 0 && kazBoxPrefixEntries(width, radius) > 0;
}

bool GreyOk(const KAZ_IMAGE* img) {
  return img && img->format == KAZ_FMT_GRAY && img->data[0] && img->width >= 1 &&
         img->height >= 1 && img->stride[0] >= img->width;
}

// The two strides may differ; only the sizes have to match.
bool RecordsOk(const KAZ_IMAGE* src, const KAZ_IMAGE* dst) {
  return GreyOk(src) && GreyOk(dst) && src->width == dst->width && src->height == dst->height;
}

// Rows [row0, row1) of counts (dilate false) or of the dilation.
int32_t CountPlane(const uint8_t* src, int32_t width, int32_t height, int32_t srcStride,
                   uint8_t* dst, int32_t dstStride, int32_t r, int32_t value, bool dilate,
                   uint8_t background, int32_t row0, int32_t row1) {
  // Status 3 means bad arguments and 5 a failed allocation; an empty row range succeeds without
  // allocating.
  if (!PlaneArgsOk(src, width, height, srcStride, dst, dstStride, r)) return 3;
  if (row0 < 0 || row0 > row1 || row1 > height) return 3;
  if (row0 == row1) return 0;
  uint32_t* p = AllocPrefix(width, r);
  if (!p) return 5;
  // The window starts complete at row0, so a band gives the same rows as a run over the whole
  // plane. With r = 2 and row0 = 3 in a 10-row plane, rows 1 to 5 are counted here; y = 4 then
  // adds row 6 and drops row 1.
  kazBoxCountInit(p, width, height, srcStride, r, row0,
                  Row(src, srcStride, std::max<int64_t>(int64_t{row0} - r, 0)), value);
  for (int64_t y = row0; y < row1; ++y) {
    // Row row0 is already in p, so sliding starts one row later. The leaving row y - r - 1 is read
    // after the output row of that index was written, so dst must not overlap src.
    if (y > row0)
      kazBoxCountSlide(p, Row(src, srcStride, std::min<int64_t>(y + r, height - 1)),
                       Row(src, srcStride, std::max<int64_t>(y - r - 1, 0)), width, r, value);
    uint8_t* out = dst + y * dstStride;
    if (dilate)
      kazBoxDilateRow(p, out, width, r, static_cast<uint8_t>(value), background);
    else
      kazBoxCountRow(p, out, width, r);
  }
  iacFree(p);
  return 0;
}

int32_t CountRecords(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t r, int32_t value, bool dilate,
                     int32_t background, int32_t row0, int32_t row1) {
  // Has to come first, as the call below dereferences both records. The background keeps its low 8
  // bits only: 300 becomes 44.
  if (!RecordsOk(src, dst)) return 3;
  return CountPlane(src->data[0], src->width, src->height, src->stride[0], dst->data[0],
                    dst->stride[0], r, value, dilate, static_cast<uint8_t>(background), row0,
                    row1);
}

// Moves the context's window to row y (rows clamped to the image).
template <bool kSparse>
const uint32_t* Move(kazBoxCountCtx* ctx, int32_t y) {
  if (!ctx) return nullptr;
  const KAZ_IMAGE* img = ctx->src;
  const int64_t h = img->height, r = ctx->radius;
  const uint8_t* enter = Row(img->data[0], img->stride[0], std::clamp<int64_t>(y + r, 0, h - 1));
  const uint8_t* leave =
      Row(img->data[0], img->stride[0], std::clamp<int64_t>(int64_t{y} - r - 1, 0, h - 1));
  if (kSparse)
    kazBoxCountAccumulateSparse(ctx->prefix, enter, leave, img->width, ctx->radius, ctx->value);
  else
    kazBoxCountSlide(ctx->prefix, enter, leave, img->width, ctx->radius, ctx->value);
  return ctx->prefix;
}

}  // namespace

// Passes no leaving row, so calls pile up on what p already holds; kazBoxCountInit builds a window
// this way.
void kazBoxCountAddRow(uint32_t* p, const uint8_t* row, int32_t width, int32_t radius,
                       int32_t value) {
  p[0] = 0;
  kazBoxCountAccumulate(p, row, nullptr, width, radius, value);
}

// p must already hold a full window. Near an edge both rows can be the same one, as in a one-row
// image.
void kazBoxCountSlide(uint32_t* p, const uint8_t* entering, const uint8_t* leaving, int32_t width,
                      int32_t radius, int32_t value) {
  kazBoxCountAccumulate(p, entering, leaving, width, radius, value);
}

// first points to row max(row0 - radius, 0), not to row 0 of the plane, hence the subtraction of
// top. All 2 * radius + 1 rows are added, edge rows repeatedly: row0 = 0 with radius 2 adds rows
// 0, 0, 0, 1, 2. row0 may be -1, as kazBoxCountCreate passes for a range starting at the top.
void kazBoxCountInit(uint32_t* p, int32_t width, int32_t height, int32_t stride, int32_t radius,
                     int32_t row0, const uint8_t* first, int32_t value) {
  memset(p, 0, static_cast<size_t>(kazBoxPrefixEntries(width, radius)) * 4);
  const int64_t top = std::max<int64_t>(int64_t{row0} - radius, 0);
  for (int64_t y = int64_t{row0} - radius; y <= int64_t{row0} + radius; ++y) {
    const int64_t k = std::clamp<int64_t>(y, 0, height - 1) - top;
    kazBoxCountAddRow(p, first + k * stride, width, radius, value);
  }
}

int32_t kazBoxCountRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t radius, int32_t value,
                        int32_t row0, int32_t row1) {
  return CountRecords(src, dst, radius, value, false, 0, row0, row1);
}

int32_t kazBoxCount(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t radius, int32_t value) {
  // A null src gets a height of 0 here and is then refused with status 3 by the record check.
  return kazBoxCountRows(src, dst, radius, value, 0, src ? src->height : 0);
}

int32_t kazBoxDilatePlane(const uint8_t* src, int32_t width, int32_t height, int32_t srcStride,
                          uint8_t* dst, int32_t dstStride, int32_t radius, int32_t value,
                          int32_t background, int32_t row0, int32_t row1) {
  return CountPlane(src, width, height, srcStride, dst, dstStride, radius, value, true,
                    static_cast<uint8_t>(background), row0, row1);
}

int32_t kazBoxDilateRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t radius, int32_t value,
                         int32_t background, int32_t row0, int32_t row1) {
  return CountRecords(src, dst, radius, value, true, background, row0, row1);
}

int32_t kazBoxDilate(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t radius, int32_t value,
                     int32_t background) {
  return kazBoxDilateRows(src, dst, radius, value, background, 0, src ? src->height : 0);
}

int32_t kazBoxDilateZeroRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t radius, int32_t value,
                             int32_t row0, int32_t row1) {
  return kazBoxDilateRows(src, dst, radius, value, 0, row0, row1);
}

int32_t kazBoxDilateZero(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t radius, int32_t value) {
  return kazBoxDilate(src, dst, radius, value, 0);
}

// Keeps the img pointer rather than a copy, so the image must outlive the context and its pixels
// stay unchanged while rows are being processed. An empty range is accepted. Release the result
// with kazBoxCountDestroy.
kazBoxCountCtx* kazBoxCountCreate(const KAZ_IMAGE* img, int32_t radius, int32_t value,
                                  int32_t row0, int32_t row1) {
  if (!GreyOk(img) || radius < 0 || kazBoxPrefixEntries(img->width, radius) < 0) return nullptr;
  if (row0 < 0 || row0 > row1 || row1 > img->height) return nullptr;
  auto* ctx = static_cast<kazBoxCountCtx*>(iacMalloc(sizeof(kazBoxCountCtx)));
  if (!ctx) return nullptr;
  *ctx = {img, radius, value, row0, row1, AllocPrefix(img->width, radius)};
  if (!ctx->prefix) {
    iacFree(ctx);
    return nullptr;
  }
  // The window of row row0 - 1, so that the first step gives row0.
  const int64_t before = int64_t{row0} - 1;
  // For row0 = 0 and radius 2 this counts rows 0, 0, 0, 0, 1; the first step adds row 2 and drops
  // one row 0, leaving 0, 0, 0, 1, 2, the window of row 0.
  kazBoxCountInit(ctx->prefix, img->width, img->height, img->stride[0], radius,
                  static_cast<int32_t>(before),
                  Row(img->data[0], img->stride[0], std::max<int64_t>(before - radius, 0)), value);
  return ctx;
}

// Call with y = row0 first, then with consecutive rows.
const uint32_t* kazBoxCountUpdate(kazBoxCountCtx* ctx, int32_t y) { return Move<false>(ctx, y); }

const uint32_t* kazBoxCountUpdateSparse(kazBoxCountCtx* ctx, int32_t y) {
  return Move<true>(ctx, y);
}

// Does not move the window, so it can follow either update call.
int32_t kazBoxCountWriteRow(kazBoxCountCtx* ctx, uint8_t* out) {
  if (!ctx || !out) return 3;
  kazBoxCountRow(ctx->prefix, out, ctx->src->width, ctx->radius);
  return 0;
}

int32_t kazBoxCountStep(kazBoxCountCtx* ctx, uint8_t* out, int32_t y) {
  // Checked before the move, so a refused call leaves the window where it was.
  if (!ctx || !out) return 3;
  Move<false>(ctx, y);
  return kazBoxCountWriteRow(ctx, out);
}

// Needs a context that has not been moved since creation, because the first step slides from row0
// - 1. Output rows go to their absolute positions in dst, which must match the source size even
// for a partial range.
int32_t kazBoxCountRun(kazBoxCountCtx* ctx, KAZ_IMAGE* dst) {
  if (!ctx || !RecordsOk(ctx->src, dst)) return 3;
  for (int64_t y = ctx->row0; y < ctx->row1; ++y) {
    const int32_t st = kazBoxCountStep(ctx, dst->data[0] + y * dst->stride[0],
                                       static_cast<int32_t>(y));
    if (st != 0) return st;
  }
  return 0;
}

// Frees the prefix while ctx can still be read, then ctx itself; the source image stays with the
// caller.
int32_t kazBoxCountDestroy(kazBoxCountCtx* ctx) {
  if (!ctx) return 3;
  iacFree(ctx->prefix);
  ctx->prefix = nullptr;
  iacFree(ctx);
  return 0;
}
