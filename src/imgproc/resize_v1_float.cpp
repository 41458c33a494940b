// resize_v1_float.cpp: resamplers of float images in the one-float, two-plane, pair, three- and
// four-float layouts: the general bilinear resize (float weights, two-row cache), the exact 4x
// upscale (every row from its own number) and the exact 1/4 downscale.
#include <math.h>
#include <stdint.h>

#include <algorithm>

#include "base/kaz_alloc.h"
#include "src/imgproc/kaz_resize_uv.h"
#include "src/imgproc/kaz_resize_v1.h"
#include "src/imgproc/resize_internal.h"
#include "src/imgproc/resize_v1_rows.h"

namespace {

// Float offsets in the column table and row tags are 16-bit; 0xFFFF marks an empty row.
const int32_t kMaxOffset = 65535;
// The largest source row index is then 65533, so a real row number can't be mistaken for the empty
// mark.
const int32_t kMaxRows = 65534;
// Fractions of the exact 4x mapping (y + 0.5) / 4 - 0.5: y = 2, 3, 4, 5 give 0.125, 0.375, 0.625,
// 0.875, and then the cycle repeats one source sample further on.
const float kPhases[4] = {0.125f, 0.375f, 0.625f, 0.875f};

// The coordinate mapping of the bilinear families with the weight kept as a float:
// f = (i + 0.5) * (S / D) - 0.5, i0 = trunc(f), i1 = min(trunc(f + 1), S - 1), w = |f - i0|.
struct FloatTap {
  // Both indices count source pixels or rows, not floats; BilinearPlane multiplies the column ones
  // by ch.
  int32_t i0, i1;
  float w;
};
// Serves columns and rows alike. With s = 2, d = 4 the first sample has f = -0.25, giving taps 0
// and 0 with w = 0.25; the last has f = 1.25, giving taps 1 and 1. At both ends a sample is thus
// blended with itself. When shrinking, only two neighbours are read: s = 8, d = 2, i = 0 gives f =
// 1.5, so taps 1 and 2 with w = 0.5.
FloatTap MapFloat(int32_t s, int32_t d, int32_t i) {
  const float r = static_cast<float>(s) / static_cast<float>(d);
  const float f = (static_cast<float>(i) + 0.5f) * r - 0.5f;
  FloatTap t;
  // The cast truncates toward zero, and f stays above -0.5, so the index can't become negative.
  t.i0 = static_cast<int32_t>(f);
  t.i1 = std::min(static_cast<int32_t>(f + 1.0f), s - 1);
  // The weight is taken before i0 is clamped, so it stays the distance to the truncated index even
  // if the clamp moves i0.
  t.w = fabsf(f - static_cast<float>(t.i0));
  t.i0 = std::min(t.i0, s - 1);
  return t;
}

// Destination rows [row0, row1) of a plane of ch floats per pixel; pairs selects the row pairing
// of the multi-channel resizes (an odd count makes row row1 - 2 twice, with the same values).
int32_t BilinearPlane(int32_t ch, bool pairs, float* dst, const float* src, int32_t srcW,
                      int32_t srcH, int32_t srcPitch, int32_t dstW, int32_t dstH, int32_t dstPitch,
                      int32_t row0, int32_t row1) {
  // The unsigned comparison treats an empty or reversed range as nothing to do, and likewise a
  // negative row0 with a non-negative row1. That counts as success, and nothing is allocated.
  if (static_cast<uint32_t>(row0) >= static_cast<uint32_t>(row1)) return 0;
  const int64_t n = dstW, rowFloats = int64_t{ch} * dstW;
  // One block holds two tables of dstW 16-bit entries, hence 4 bytes per column. The narrowing
  // casts of these three sizes rely on the limit that CheckBilinear puts on 8 * ch * width.
  uint16_t* offsets = static_cast<uint16_t*>(iacMalloc(static_cast<int32_t>(4 * n)));
  float* weights = static_cast<float*>(iacMalloc(static_cast<int32_t>(4 * n)));
  // Room for two horizontally resized rows of rowFloats floats each, the two inputs of the
  // vertical blend.
  float* rows = static_cast<float*>(iacMalloc(static_cast<int32_t>(8 * rowFloats)));
  if (!offsets || !weights || !rows) {
    kazResizeV1LogMissing(__LINE__, !offsets ? static_cast<void*>(offsets)
                                             : !weights ? static_cast<void*>(weights)
                                                        : static_cast<void*>(rows));
    iacFree(offsets);
    iacFree(weights);
    iacFree(rows);
    // 5 reports a failed allocation, as distinct from 3 for rejected arguments; no destination row
    // has been written at this point.
    return 5;
  }
  uint16_t* x0 = offsets;
  uint16_t* x1 = offsets + n;
  for (int32_t i = 0; i < dstW; ++i) {
    const FloatTap t = MapFloat(srcW, dstW, i);
    // The tables hold float offsets of a pixel's first channel: with ch = 3, source pixel 10 is
    // stored as 30. The row kernel adds them straight to the source row pointer.
    x0[i] = static_cast<uint16_t>(ch * t.i0);
    x1[i] = static_cast<uint16_t>(ch * t.i1);
    weights[i] = t.w;
  }
  kazRowCache<float> cache(rows, rows + rowFloats);
  // Makes one destination row from y alone: map y to two source rows, have the cache supply both
  // at destination width, then blend them. Because nothing depends on the previous y, a row that
  // is visited twice gets the same values.
  auto row = [&](int32_t y) {
    const FloatTap t = MapFloat(srcH, dstH, y);
    cache.Update(t.i0, t.i1, [&](int32_t sy, float* buf) {
      kazBilinearRowF(ch, kazv1::RowF(src, srcPitch, sy), buf, dstW, x0, x1, weights);
    });
    // Must follow Update, which settles what cache.a and cache.b stand for. The blend is a * (1 -
    // w) + b * w over all channels at once, so it counts floats, not pixels.
    kazBlendRowsF(cache.a, cache.b, kazv1::RowF(dst, dstPitch, y), static_cast<int32_t>(rowFloats),
                  t.w);
  };
  if (pairs) {
    kazForRowPairs(row0, row1, row);
  } else {
    for (int32_t y = row0; y < row1; ++y) row(y);
  }
  iacFree(offsets);
  iacFree(weights);
  iacFree(rows);
  return 0;
}

// Checks shared by the single-plane bilinear entries: ch floats per pixel on both records.
int32_t CheckBilinear(int32_t ch, const KAZ_IMAGE* src, const KAZ_IMAGE* dst, int32_t row0,
                      int32_t row1) {
  // Widened to 64 bits so that the products with ch below can't overflow before they are compared.
  const int64_t sw = src->width, dw = dst->width;
  if (!kazv1::Plane4Ok(src, 0, ch * sw) || !kazv1::Plane4Ok(dst, 0, ch * dw)) return 3;
  // The first test keeps column offsets within 16 bits: three-float sources may be 21846 pixels
  // wide, since 3 * 21845 = 65535. The last keeps the row buffer size within int32: at ch = 4 the
  // destination may have up to 67108863 pixels per row. Destination height needs no such limit,
  // because row tags name source rows.
  if (ch * (sw - 1) > kMaxOffset || src->height > kMaxRows || 8 * ch * dw > INT32_MAX) return 3;
  return kazv1::RangeOk(row0, row1, dst->height) ? 0 : 3;
}

int32_t BilinearPacked(int32_t ch, const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0,
                       int32_t row1) {
  // Has to come first, as CheckBilinear reads both records without testing them for null.
  if (!src || !dst || !src->data[0] || !dst->data[0]) return 3;
  const int32_t st = CheckBilinear(ch, src, dst, row0, row1);
  if (st != 0) return st;
  // Record strides are in bytes while the plane functions step in floats, hence the division by 4.
  return BilinearPlane(ch, ch > 1, reinterpret_cast<float*>(dst->data[0]),
                       reinterpret_cast<const float*>(src->data[0]), src->width, src->height,
                       src->stride[0] / 4, dst->width, dst->height, dst->stride[0] / 4, row0, row1);
}

const float* PlaneF(const KAZ_IMAGE* img, int p) { return reinterpret_cast<const float*>(img->data[p]); }
float* PlaneF(KAZ_IMAGE* img, int p) { return reinterpret_cast<float*>(img->data[p]); }

// ---- 4x ----

// Destination rows [row0, row1) of a 4 * srcW plane of ch floats per pixel, each from its number.
void Upscale4xPlane(int32_t ch, float* dst, const float* src, int32_t srcW, int32_t srcH,
                    int32_t srcPitch, int32_t dstPitch, int32_t row0, int32_t row1) {
  // No state passes from one row to the next, so a range can be split anywhere and still give the
  // same rows.
  for (int32_t y = row0; y < row1; ++y) {
    // Rows 0 and 1 lie above the centre of the first source row, so they keep this setup: source
    // row 0 for both inputs and weight 0.
    const float* a = src;
    const float* b = src;
    float wy = 0.0f;
    if (y > 1) {
      // For y = 7 this gives sy = 1 and phase index 1, so rows 1 and 2 are blended with weight
      // 0.375, matching 7.5 / 4 - 0.5 = 1.375.
      const int32_t sy = (y - 2) >> 2;
      wy = kPhases[(y - 2) & 3];
      a = kazv1::RowF(src, srcPitch, sy);
      // The last two destination rows have no source row below them; with srcH = 3, y = 11 gives
      // sy = 2 and both inputs are row 2.
      b = kazv1::RowF(src, srcPitch, std::min(sy + 1, srcH - 1));
    }
    kazUpscale4xFRow(ch, a, b, wy, kazv1::RowF(dst, dstPitch, y), srcW);
  }
}

// Source and destination planes of ch floats per pixel, the destination exactly 4x.
bool Upscale4xOk(int32_t ch, const KAZ_IMAGE* src, const KAZ_IMAGE* dst) {
  // 64-bit sizes keep 4 * sw and 4 * ch * sw from overflowing for large records.
  const int64_t sw = src->width, sh = src->height;
  if (dst->width != 4 * sw || dst->height != 4 * sh) return false;
  return kazv1::Plane4Ok(src, 0, ch * sw) && kazv1::Plane4Ok(dst, 0, 4 * ch * sw);
}

// Row bounds are used as given, without rounding, unlike the two-plane and pair entries.
int32_t Upscale4xPacked(int32_t ch, const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0,
                        int32_t row1) {
  if (!src || !dst || !src->data[0] || !dst->data[0]) return 3;
  if (!Upscale4xOk(ch, src, dst) || !kazv1::RangeOk(row0, row1, dst->height)) return 3;
  Upscale4xPlane(ch, PlaneF(dst, 0), PlaneF(src, 0), src->width, src->height, src->stride[0] / 4,
                 dst->stride[0] / 4, row0, row1);
  return 0;
}

// ---- 1/4 ----

// Source and destination planes of ch floats per pixel, the destination a quarter.
bool Downscale4xOk(int32_t ch, const KAZ_IMAGE* src, const KAZ_IMAGE* dst) {
  // The division rounds down, so a source 10 pixels wide needs a destination of exactly 2, and its
  // last two columns don't contribute.
  const int64_t dw = src->width / 4;
  if (dst->width != dw || dst->height != src->height / 4) return false;
  return kazv1::Plane4Ok(src, 0, ch * int64_t{src->width}) && kazv1::Plane4Ok(dst, 0, ch * dw);
}

// Each output is a quarter of the sum of a 2 x 2 block. The 0 passed to the kernel selects columns
// 4x and 4x + 1, while rows are 4y + 1 and 4y + 2: output (1, 1) averages columns 4 and 5 of rows
// 5 and 6.
int32_t Downscale4xPacked(int32_t ch, const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0,
                          int32_t row1) {
  if (!src || !dst || !src->data[0] || !dst->data[0]) return 3;
  if (!Downscale4xOk(ch, src, dst) || !kazv1::RangeOk(row0, row1, dst->height)) return 3;
  const int32_t sp = src->stride[0] / 4, dp = dst->stride[0] / 4;
  for (int32_t y = row0; y < row1; ++y) {
    // Row numbers are formed in 64 bits so that 4 * y can't overflow.
    kazDownscale4xFRow(ch, 0, kazv1::RowF(PlaneF(src, 0), sp, 4 * int64_t{y} + 1),
                       kazv1::RowF(PlaneF(src, 0), sp, 4 * int64_t{y} + 2),
                       kazv1::RowF(PlaneF(dst, 0), dp, y), src->width / 4);
  }
  return 0;
}

}  // namespace

// Pitches are in floats and sizes are not checked here. A direct caller must keep the limits of
// CheckBilinear itself, or column offsets are cut to 16 bits. Returns 0, or 5 when allocation
// fails.
int32_t kazResizeF1PlaneRows(float* dst, const float* src, int32_t srcW, int32_t srcH,
                             int32_t srcPitch, int32_t dstW, int32_t dstH, int32_t dstPitch,
                             int32_t row0, int32_t row1) {
  return BilinearPlane(1, false, dst, src, srcW, srcH, srcPitch, dstW, dstH, dstPitch, row0, row1);
}

// Widths count pairs but pitches still count floats. The preconditions of the one-float form
// apply, with offsets of twice the pair index.
int32_t kazResizeF2PlaneRows(float* dst, const float* src, int32_t srcW, int32_t srcH,
                             int32_t srcPitch, int32_t dstW, int32_t dstH, int32_t dstPitch,
                             int32_t row0, int32_t row1) {
  return BilinearPlane(2, true, dst, src, srcW, srcH, srcPitch, dstW, dstH, dstPitch, row0, row1);
}

// x0 and x1 must already be float offsets (pair index times 2), whereas w has one entry per
// destination pair. Writes 2 * dstW floats.
void kazBilinearRowF2(const float* srcRow, float* out, int32_t dstW, const uint16_t* x0,
                      const uint16_t* x1, const float* w) {
  kazBilinearRowF(2, srcRow, out, dstW, x0, x1, w);
}

void kazBilinearRowF3(const float* srcRow, float* out, int32_t dstW, const uint16_t* x0,
                      const uint16_t* x1, const float* w) {
  kazBilinearRowF(3, srcRow, out, dstW, x0, x1, w);
}

void kazBilinearRowF4(const float* srcRow, float* out, int32_t dstW, const uint16_t* x0,
                      const uint16_t* x1, const float* w) {
  kazBilinearRowF(4, srcRow, out, dstW, x0, x1, w);
}

int32_t kazResizeF1Rows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1) {
  return BilinearPacked(1, src, dst, row0, row1);
}

int32_t kazResizeF3Rows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1) {
  return BilinearPacked(3, src, dst, row0, row1);
}

int32_t kazResizeF4Rows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1) {
  return BilinearPacked(4, src, dst, row0, row1);
}

// Resizes the one-float plane first, then the half-size plane of pairs, from a single row range
// given in rows of the first plane.
int32_t kazResizeFNVRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1) {
  if (!kazv1::TwoPlanesOk(src, dst)) return 3;
  // The limits checked for plane 0 cover plane 1 too: a row of width / 2 pairs holds no more
  // floats than a row of plane 0, and its largest offset is no greater.
  int32_t st = CheckBilinear(1, src, dst, row0, row1);
  if (st != 0) return st;
  if (!kazv1::Plane4Ok(src, 1, src->width) || !kazv1::Plane4Ok(dst, 1, dst->width)) return 3;
  // Even bounds are all the chroma half needs, so a whole-height call writes every row.
  const int32_t r0 = row0 & ~1, r1 = row1 & ~1;
  const int32_t sp = src->stride[0] / 4, dp = dst->stride[0] / 4;
  st = kazResizeF1PlaneRows(PlaneF(dst, 0), PlaneF(src, 0), src->width, src->height, sp,
                            dst->width, dst->height, dp, r0, r1);
  // Stops before plane 1 is touched. If the second resize fails instead, plane 0 has already been
  // written.
  if (st != 0) return st;
  // Everything but the pitch is halved: rows 2 to 8 of plane 0 go with rows 1 to 4 of plane 1.
  return kazResizeF2PlaneRows(PlaneF(dst, 1), PlaneF(src, 1), src->width / 2, src->height / 2, sp,
                              dst->width / 2, dst->height / 2, dp, r0 / 2, r1 / 2);
}

int32_t kazResizeF2Rows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1) {
  if (!src || !dst || !src->data[0]) return 3;
  if (!kazv1::AllEven(src, dst) || !dst->data[0]) return 3;
  // Here the records' widths count pairs (the pair entries of the fixed ratios count floats).
  const int32_t st = CheckBilinear(2, src, dst, row0, row1);
  if (st != 0) return st;
  // Bounds are rounded down to even, so a call for [3, 9) writes rows 2 to 7. Neighbouring ranges
  // that share an odd bound round it alike and leave no gap between them.
  return kazResizeF2PlaneRows(PlaneF(dst, 0), PlaneF(src, 0), src->width, src->height,
                              src->stride[0] / 4, dst->width, dst->height, dst->stride[0] / 4,
                              row0 & ~1, row1 & ~1);
}

// Does no checking or rounding. The source needs at least one row and one column, because the edge
// rows and columns repeat the nearest sample.
void kazUpscale4xF1PlaneRows(float* dst, const float* src, int32_t srcW, int32_t srcH,
                             int32_t srcPitch, int32_t dstPitch, int32_t row0, int32_t row1) {
  Upscale4xPlane(1, dst, src, srcW, srcH, srcPitch, dstPitch, row0, row1);
}

// The third argument counts source pairs, so each destination row receives 8 * pairs floats.
void kazUpscale4xF2PlaneRows(float* dst, const float* src, int32_t pairs, int32_t srcH,
                             int32_t srcPitch, int32_t dstPitch, int32_t row0, int32_t row1) {
  Upscale4xPlane(2, dst, src, pairs, srcH, srcPitch, dstPitch, row0, row1);
}

int32_t kazUpscale4xF1Rows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1) {
  return Upscale4xPacked(1, src, dst, row0, row1);
}

int32_t kazUpscale4xF3Rows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1) {
  return Upscale4xPacked(3, src, dst, row0, row1);
}

int32_t kazUpscale4xF4Rows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1) {
  return Upscale4xPacked(4, src, dst, row0, row1);
}

int32_t kazUpscale4xFNVRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1) {
  if (!kazv1::TwoPlanesOk(src, dst)) return 3;
  if (!Upscale4xOk(1, src, dst) || !kazv1::RangeOk(row0, row1, dst->height)) return 3;
  if (!kazv1::Plane4Ok(src, 1, src->width) || !kazv1::Plane4Ok(dst, 1, dst->width)) return 3;
  // Rounding to multiples of 4 keeps whole groups made from one source row step. A range [5, 11)
  // becomes [4, 8), with rows 2 and 3 in plane 1; rows 8 to 10 fall to the range that starts at
  // 11. The full height is 4 times the source's, so it is never cut.
  const int32_t r0 = row0 & ~3, r1 = row1 & ~3;
  const int32_t sp = src->stride[0] / 4, dp = dst->stride[0] / 4;
  kazUpscale4xF1PlaneRows(PlaneF(dst, 0), PlaneF(src, 0), src->width, src->height, sp, dp, r0, r1);
  kazUpscale4xF2PlaneRows(PlaneF(dst, 1), PlaneF(src, 1), src->width / 2, src->height / 2, sp, dp,
                          r0 / 2, r1 / 2);
  return 0;
}

int32_t kazUpscale4xF2Rows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1) {
  if (!src || !dst || !src->data[0] || !kazv1::Even(src->width) || !dst->data[0] ||
      !kazv1::Even(dst->width) || !kazv1::Even(dst->height) || !kazv1::Even(src->height)) {
    return 3;
  }
  // Widths count floats; the destination has four times the pairs and rows.
  if (!Upscale4xOk(1, src, dst) || !kazv1::RangeOk(row0, row1, dst->height)) return 3;
  kazUpscale4xF2PlaneRows(PlaneF(dst, 0), PlaneF(src, 0), src->width / 2, src->height,
                          src->stride[0] / 4, dst->stride[0] / 4, row0 & ~3, row1 & ~3);
  return 0;
}

// Passes 1 as the first column, so blocks start at column 4x + 1 and are centred in their 4 x 4
// cell: output (0, 0) averages columns 1 and 2 of rows 1 and 2. There is no height argument; the
// source must reach row 4 * (row1 - 1) + 2.
void kazDownscale4xF1PlaneRows(float* dst, const float* src, int32_t srcW, int32_t srcPitch,
                               int32_t dstPitch, int32_t row0, int32_t row1) {
  for (int32_t y = row0; y < row1; ++y) {
    kazDownscale4xFRow(1, 1, kazv1::RowF(src, srcPitch, 4 * int64_t{y} + 1),
                       kazv1::RowF(src, srcPitch, 4 * int64_t{y} + 2),
                       kazv1::RowF(dst, dstPitch, y), srcW / 4);
  }
}

void kazDownscale4xF2PlaneRows(float* dst, const float* src, int32_t pairs, int32_t srcH,
                               int32_t srcPitch, int32_t dstPitch, int32_t row0, int32_t row1) {
  for (int32_t y = row0; y < row1; ++y) {
    // Only the lower row is clamped. With srcH = 6, output row 1 wants rows 5 and 6 and uses row 5
    // twice; the upper row 4y + 1 must exist.
    kazDownscale4xFRow(2, 1, kazv1::RowF(src, srcPitch, 4 * int64_t{y} + 1),
                       kazv1::RowF(src, srcPitch, std::min<int64_t>(4 * int64_t{y} + 2, srcH - 1)),
                       kazv1::RowF(dst, dstPitch, y), pairs / 4);
  }
}

// Doesn't go through Downscale4xPacked, since that one starts its blocks at column 4x rather than
// 4x + 1.
int32_t kazDownscale4xF1Rows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1) {
  if (!src || !dst || !src->data[0] || !dst->data[0]) return 3;
  if (!Downscale4xOk(1, src, dst) || !kazv1::RangeOk(row0, row1, dst->height)) return 3;
  kazDownscale4xF1PlaneRows(PlaneF(dst, 0), PlaneF(src, 0), src->width, src->stride[0] / 4,
                            dst->stride[0] / 4, row0, row1);
  return 0;
}

int32_t kazDownscale4xFNVRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1) {
  if (!kazv1::TwoPlanesOk(src, dst)) return 3;
  if (!Downscale4xOk(1, src, dst) || !kazv1::RangeOk(row0, row1, dst->height)) return 3;
  if (!kazv1::Plane4Ok(src, 1, src->width) || !kazv1::Plane4Ok(dst, 1, dst->width)) return 3;
  const int32_t sp = src->stride[0] / 4, dp = dst->stride[0] / 4;
  // Plane 0 rounds its bounds to even and plane 1 takes half of them, so both cover the same
  // picture rows: [3, 7) becomes [2, 6) here and [1, 3) in plane 1.
  kazDownscale4xF1PlaneRows(PlaneF(dst, 0), PlaneF(src, 0), src->width, sp, dp, row0 & ~1,
                            row1 & ~1);
  kazDownscale4xF2PlaneRows(PlaneF(dst, 1), PlaneF(src, 1), src->width / 2, src->height / 2, sp, dp,
                            row0 >> 1, row1 >> 1);
  return 0;
}

int32_t kazDownscale4xF2Rows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1) {
  if (!src || !dst || !src->data[0] || !dst->data[0] || !kazv1::AllEven(src, dst)) return 3;
  // Widths count floats: the destination holds a quarter of the source's pairs.
  const int64_t pairs = src->width / 2;
  // Downscale4xOk doesn't fit here, because the width must round down in whole pairs: 22 source
  // floats are 11 pairs, giving 2 pairs or 4 floats, where 22 / 4 would ask for 5.
  if (dst->width != 2 * (pairs / 4) || dst->height != src->height / 4) return 3;
  if (!kazv1::Plane4Ok(src, 0, src->width) || !kazv1::Plane4Ok(dst, 0, dst->width)) return 3;
  if (!kazv1::RangeOk(row0, row1, dst->height)) return 3;
  // The source height is passed for the clamp of the lower row, and the row bounds are rounded
  // down to even.
  kazDownscale4xF2PlaneRows(PlaneF(dst, 0), PlaneF(src, 0), src->width / 2, src->height,
                            src->stride[0] / 4, dst->stride[0] / 4, row0 & ~1, row1 & ~1);
  return 0;
}

int32_t kazDownscale4xF3Rows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1) {
  return Downscale4xPacked(3, src, dst, row0, row1);
}

int32_t kazDownscale4xF4Rows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1) {
  return Downscale4xPacked(4, src, dst, row0, row1);
}
