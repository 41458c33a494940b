// guidedfilter_internal.h: what the guided-filter files share: the window sums and means (running
// window and strip integral), the bilinear tables, multi-plane resizers and mirror pads, the row
// kernels of coefficients, enlargement and apply, and the record checks. The plain row kernels use
// NEON through base/simd.h; namespace ref holds scalar references with the same results.
#ifndef KAZ_IMGPROC_GUIDEDFILTER_INTERNAL_H
#define KAZ_IMGPROC_GUIDEDFILTER_INTERNAL_H

#include <stdint.h>

#include <algorithm>
#include <cmath>

#include "base/kaz_mem_pool.h"
#include "base/kaz_thread_pool.h"
#include "base/simd.h"
#include "kaz_luma_veil.h"

// ---- Running-window sums and means over (2r+1) x (2r+1) windows ----
//
// A prefix row P holds W + 2r + 1 uint32 entries; a row is padded to W + 2r samples (r mirrored
// samples v[r] .. v[1], the row, r copies of v[W - 1]) and adding it adds the running sum of the
// first k padded samples to P[k], k = 1 .. W + 2r. The window sum of column x is
// D = P[x + 2r + 1] - P[x] modulo 2^32. Rows above the image mirror (row -k reads row k); below it
// the means repeat the edge row (row H - 1 + k reads H - k), the sums do not (it reads H - 1 - k).
// A window wider or taller than the image folds these mirrors again (a mirrored column that passes
// the right edge takes the last sample), so no radius reads outside the image.
//
// Each kernel writes destination rows [row0, row1) of the whole source; source and destination
// have one size. Statuses in this order: 3 null record; the format and size checks (4 for
// kazBoxMean16 and kazBoxSum16, 3 for the product kernels); 3 a null plane, a side below 1, a
// stride below the row or not a multiple of the sample size, a negative radius or one whose
// prefix row would not fit, rows outside the destination; 5 no prefix row (logged by the product
// kernels); else 0.

// Format 9 -> 24: (D * floor(2^22 / n) + 2^14) >> 15, 128 x the mean.
int32_t kazBoxMean16(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t r, int32_t row0, int32_t row1);
// 9, 9 -> 23: (D * (floor(2^22 / n) * 128) + 2^21) >> 22 of the sums of srcA * srcB.
int32_t kazBoxMeanProduct32(const KAZ_IMAGE* srcA, const KAZ_IMAGE* srcB, KAZ_IMAGE* dst,
                            int32_t r, int32_t row0, int32_t row1);
// 9, 9 -> 24: (D * floor(2^31 / n) + 2^30) >> 31 of the sums of srcA * srcB.
int32_t kazBoxMeanProduct16(const KAZ_IMAGE* srcA, const KAZ_IMAGE* srcB, KAZ_IMAGE* dst,
                            int32_t r, int32_t row0, int32_t row1);
// 9 -> 24: min(D, 65535).
int32_t kazBoxSum16(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t r, int32_t row0, int32_t row1);

// Signed 16-bit plane (strides in elements), window of side 2h + 1 with h = (side - 1) / 2 (0 for
// side < 1), edges replicated on all four sides: (D * floor(2^31 / (2h+1)^2) + 2^30) >> 31 in 64
// bits. dst may be the same plane as src when it starts at least h + 1 rows above src (the
// leaving rows are read before they are overwritten). 0; 3 null plane, a side below 1 or a stride
// below the width; 5 without memory (logged, nothing written).
int32_t kazBoxMeanS16(const int16_t* src, int32_t width, int32_t height, int32_t srcStride,
                      int32_t side, int16_t* dst, int32_t dstStride);

// Prefix-row operations on one 8-bit row of W samples.
void kazBoxAddRow(uint32_t* P, const uint8_t* row, int32_t W, int32_t r);
void kazBoxAddRowProduct(uint32_t* P, const uint8_t* rowA, const uint8_t* rowB, int32_t W,
                         int32_t r);
void kazBoxSwapRow(uint32_t* P, const uint8_t* newRow, const uint8_t* oldRow, int32_t W,
                   int32_t r);
// Clears P and adds rows row0 - r - 1 .. row0 + r - 1 of an image of H rows (mirrored as for the
// sums): the window of row row0 - 1.
void kazBoxSumInit(uint32_t* P, int32_t W, int32_t H, int32_t stride, int32_t r, int32_t row0,
                   const uint8_t* data);

// Streaming window sums of a grey image, one row at a time.
typedef struct kazBoxSumContext {
  const KAZ_IMAGE* image;
  int32_t radius;
  int32_t row0;
  int32_t row1;
  uint32_t* prefix;
} kazBoxSumContext;

// Null for a null or non-grey image, a plane or size the window cannot serve, or missing memory.
kazBoxSumContext* kazBoxSumCreate(const KAZ_IMAGE* image, int32_t r, int32_t row0, int32_t row1);
// Moves the window to row y and writes W values min(max(D, 0), 65535); 3 for a null context.
int32_t kazBoxSumStep(kazBoxSumContext* ctx, uint16_t* outRow, int32_t y);
// The move alone (all-zero groups of 8 samples only carry the running sum); null for a null ctx.
uint32_t* kazBoxSumUpdate(kazBoxSumContext* ctx, int32_t y);
int32_t kazBoxSumEmit(kazBoxSumContext* ctx, uint16_t* outRow);
// Steps rows [row0, row1) into plane 0 of dst (format 24 of the image's size, else 3).
int32_t kazBoxSumRun(kazBoxSumContext* ctx, KAZ_IMAGE* dst);
int32_t kazBoxSumDestroy(kazBoxSumContext* ctx);

// ---- Strip-integral sums over sr x sr windows ----
//
// The reduced plane (sw x sh, row stride in elements, pointer at the interior) carries a mirrored
// border of half = sr / 2 samples. The window of (x, y) covers rows y - half .. y + h1 and columns
// x - half .. x + h1, h1 = (sr - 1) / 2. Rows go in strips of t = min(sh / 8, stripLimit). The
// workspace holds kazStripWorkspaceBytes. 0; 3 when sr < 1 or t < 1; 5 (squares: no integral
// buffer).
int64_t kazStripWorkspaceBytes(int32_t sw, int32_t sh, int32_t stride, int32_t sr,
                               int32_t stripLimit);
// Sums, then sums of squares: two int32 planes of sw * sh, row stride sw.
int32_t kazStripBoxSumSquares(const uint8_t* plane, int32_t sw, int32_t sh, int32_t stride,
                              int32_t sr, int32_t* out, int32_t stripLimit);
int32_t kazStripBoxSum(const uint8_t* plane, int32_t sw, int32_t sh, int32_t stride,
                       void* workspace, int32_t sr, int32_t* out, int32_t outStride,
                       int32_t stripLimit);
int32_t kazStripBoxSumProduct(const uint8_t* planeA, const uint8_t* planeB, int32_t sw,
                              int32_t sh, int32_t stride, void* workspace, int32_t sr,
                              int32_t* out, int32_t stripLimit);
// Window sum of float samples divided by float(divisor). out may be the start of the plane that
// holds the interior at row >= sr + 1 (strips read their rows before the outputs reach them).
int32_t kazStripBoxMeanF32(const float* plane, int32_t sw, int32_t sh, int32_t stride,
                           void* workspace, int32_t sr, int32_t divisor, float* out,
                           int32_t outStride, int32_t stripLimit);

// ---- Bilinear tables, multi-plane resizers, mirror pads ----

// Taps of destination sample x of a src -> dst axis: pos = float(float(src) / float(dst) (x + 0.5)
// - 0.5) with the product and sums in double, first = floor(pos), f = pos - first. Before the
// first sample the first sample stands alone; from src - 1 on the last one does, stored as the
// pair (src - 2, src - 1) with all weight on the second, or (0, 0) for a one-sample source.
struct kazGfTap {
  int32_t first;
  float f;
  enum Kind { kPair, kFirstAlone, kLastAlone } kind;
};
inline kazGfTap kazGfBilinearTap(int32_t src, int32_t dst, int32_t x) {
  const float scale = static_cast<float>(src) / static_cast<float>(dst);
  const float pos = static_cast<float>(static_cast<double>(scale) * (x + 0.5) - 0.5);
  const int32_t i = static_cast<int32_t>(std::floor(pos));
  const float f = pos - static_cast<float>(i);
  if (i < 0) return {0, f, kazGfTap::kFirstAlone};
  if (i >= src - 1) return {src == 1 ? 0 : src - 2, f, kazGfTap::kLastAlone};
  return {i, f, kazGfTap::kPair};
}

// 6 * max(dstW, dstH) uint16: horizontal weight pairs, vertical weight pairs, horizontal first
// taps, vertical first taps; each pair sums to 256.
void kazBuildBilinearTable(int32_t srcW, int32_t srcH, int32_t dstW, int32_t dstH,
                           uint16_t* table);
// Horizontal pass over every source row, then the vertical pass, each (w0 a + w1 b + 128) >> 8.
// Equal sizes copy. 0; 3 sides below 1 or above 65536; 5 no working memory (nothing written).
int32_t kazResizePlanes8(const uint8_t* const* sources, int32_t n, uint8_t* const* destinations,
                         int32_t srcW, int32_t srcH, const int32_t* sourceStrides, int32_t dstW,
                         int32_t dstH, int32_t dstStride);
// Signed 16-bit planes, strides in elements.
int32_t kazResizePlanes16(const int16_t* const* sources, int32_t n,
                          int16_t* const* destinations, int32_t srcW, int32_t srcH,
                          int32_t srcStride, int32_t dstW, int32_t dstH, int32_t dstStride);
// Fills a border of pad samples around a w x h interior (stride in elements) by mirroring at the
// edge sample, which is not repeated; corners too. A border wider than the interior folds the
// mirror again. 0, or 3 (nothing written) for a null plane, w or h below 1 or a negative pad.
int32_t kazMirrorPad8(uint8_t* interior, int32_t w, int32_t h, int32_t stride, int32_t pad);
int32_t kazMirrorPad16(int16_t* interior, int32_t w, int32_t h, int32_t stride, int32_t pad);
int32_t kazMirrorPad32(uint32_t* interior, int32_t w, int32_t h, int32_t stride, int32_t pad);

// ---- Row kernels of the running-window sums (guidedfilter_sums_simd.cpp / _ref.cpp) ----

// P[k] += running sum of the padded (add - sub) samples; sub may be null.
void kazGfAccumulateRow(uint32_t* P, const uint8_t* add, const uint8_t* sub, int32_t w,
                        int32_t r);
// The same for products addA * addB minus subA * subB (sub rows may be null).
void kazGfAccumulateProductRow(uint32_t* P, const uint8_t* addA, const uint8_t* addB,
                               const uint8_t* subA, const uint8_t* subB, int32_t w, int32_t r);
// Outputs from D = P[x + 2r + 1] - P[x]:
void kazGfMean16Row(const uint32_t* P, uint16_t* out, int32_t w, int32_t r, uint32_t m);
void kazGfMeanProduct32Row(const uint32_t* P, uint32_t* out, int32_t w, int32_t r, uint32_t m);
void kazGfMeanProduct16Row(const uint32_t* P, uint16_t* out, int32_t w, int32_t r, uint32_t m);
void kazGfSum16Row(const uint32_t* P, uint16_t* out, int32_t w, int32_t r);

// ---- Row kernels of the strip integrals (guidedfilter_sums_simd.cpp / _ref.cpp) ----

// row[c] = up[c] + the sum of src[0 .. c] (or of the squares, or of a[k] * b[k]), c < n, modulo
// 2^32.
void kazGfIntegralRow(const uint8_t* src, const uint32_t* up, uint32_t* row, int32_t n);
void kazGfIntegralRowProduct(const uint8_t* a, const uint8_t* b, const uint32_t* up,
                             uint32_t* row, int32_t n);
// The float integral keeps the running sum one sample at a time, run = run + src[c], and adds it:
// row[c] = up[c] + run.
void kazGfIntegralRowF32(const float* src, const float* up, float* row, int32_t n);
// out[x] = hi[x + span] - lo[x + span] - hi[x] + lo[x] modulo 2^32, x < n.
void kazGfWindowSumRow(const uint32_t* hi, const uint32_t* lo, int32_t* out, int32_t n,
                       int32_t span);
// out[x] = (((hi[x + span] + lo[x]) - lo[x + span]) - hi[x]) * inv.
void kazGfWindowMeanRowF32(const float* hi, const float* lo, float* out, int32_t n, int32_t span,
                           float inv);

// ---- Coefficient, enlargement and apply rows (guidedfilter_rows_simd.cpp / _ref.cpp) ----

// One reduced row of the 8-bit coefficients: var' = mII - ((mI^2 + 64) >> 7), cov' likewise
// (self-guided: cov' = var', mP = mI), den = var' + e128, a_f = cov' * 2048 / den,
// a = sat16(trunc(a_f + 0.5)), b = sat16(trunc((mP * 2048 - mI * a_f) * 2^-18 + 0.5)).
// The columns go in groups of four with the reciprocal estimate refined by two Newton-Raphson
// steps, the columns left over divide, so a value depends on its column's place (the pool form);
// kazGuidedCoeffRowDivide divides in every column (the single-thread form).
void kazGuidedCoeffRow(const uint16_t* mI, const uint32_t* mII, const uint16_t* mP,
                       const uint32_t* mIP, int16_t* a, int16_t* b, int32_t w, float e128,
                       int32_t selfGuided);
void kazGuidedCoeffRowDivide(const uint16_t* mI, const uint32_t* mII, const uint16_t* mP,
                             const uint32_t* mIP, int16_t* a, int16_t* b, int32_t w, float e128,
                             int32_t selfGuided);
// out = clamp(b + ((a * I + 1024) >> 11), 0, 255).
void kazGuidedApplyRow(const int16_t* a, const int16_t* b, const uint8_t* guide, uint8_t* out,
                       int32_t n);
// One row of the 4x enlargement: out[4x + 2 + j] for x = -1 .. w - 1 (columns -2 .. 4w + 1, the
// out pointer at column 0 with two writable columns on each side) from
// (wj * v[x] + (8 - wj) * v[x + 1] + 4) >> 3, wj = 7, 5, 3, 1, columns clamped into 0 .. w - 1.
void kazGuidedUp4HRow(const int16_t* v, int16_t* out, int32_t w);
// Rows 0, 1, 2 of a band (n samples from the pointer, stride in elements) hold the enlarged rows
// k - 1, k, k + 1; they become the four output rows (3 h0 + 5 h1 + 4) >> 3, (h0 + 7 h1 + 4) >> 3,
// (7 h1 + h2 + 4) >> 3, (5 h1 + 3 h2 + 4) >> 3, column by column in place.
void kazGuidedUp4VRows(int16_t* band, int32_t stride, int32_t n);

// The float filter's coefficients of one reduced row from the int32 window sums:
// den = SII + c1 - SI (SI c0), num = SIp - (SI c0) Sp, a = num (1 / den) with the reciprocal
// correctly rounded, b' = Sp - SI a.
void kazGuidedFloatCoeffRow(const int32_t* SI, const int32_t* SII, const int32_t* Sp,
                            const int32_t* SIp, float* a, float* b, int32_t w, float c0,
                            float c1);
// out = clamp(trunc(a I + b + 0.5), 0, 255); NaN gives 0.
void kazGuidedFloatApplyRow(const float* a, const float* b, const uint8_t* guide, uint8_t* out,
                            int32_t n);
// out = t0 g0 + t1 g1.
void kazGuidedBlendRowF32(const float* t0, const float* t1, float g0, float g1, float* out,
                          int32_t n);
// The colour filter's coefficients of one reduced row from its thirteen int32 window sums (in the
// order S0, S00, S01, S1, S11, S12, S2, S22, S20, Sp, Sp0, Sp1, Sp2): n-scaled covariances,
// cofactors, r = 1024 (1 / D) with the reciprocal correctly rounded, Q10 slopes and the Q2
// offset, truncated and saturated to int16 (NaN gives 0).
void kazGuidedColorCoeffRow(const int32_t* const sums[13], int16_t* a0, int16_t* a1, int16_t* a2,
                            int16_t* bq, int32_t w, float c0, float c1, float bScale);
// out = clamp((256 b + a0 I0 + a1 I1 + a2 I2 + 512) >> 10, 0, 255).
void kazGuidedColorApplyRow(const int16_t* a0, const int16_t* a1, const int16_t* a2,
                            const int16_t* b, const uint8_t* i0, const uint8_t* i1,
                            const uint8_t* i2, uint8_t* out, int32_t n);

// 16-bit coefficients of one reduced row; groups of four use the reciprocal estimate with one
// Newton-Raphson step, the columns left over divide.
void kazGuidedCoeff16Row(const uint32_t* mI, const float* cII, const uint32_t* mP,
                         const float* cIP, int32_t* slope, int32_t* offset, int32_t w,
                         float eps);
// out = clamp(b + trunc((a * I + 1024) / 2048), 0, 65535), in 64 bits.
void kazGuidedApply16Row(const int32_t* a, const int32_t* b, const uint16_t* guide, uint16_t* out,
                         int32_t n);

namespace ref {
void kazGfAccumulateRow(uint32_t* P, const uint8_t* add, const uint8_t* sub, int32_t w,
                        int32_t r);
void kazGfAccumulateProductRow(uint32_t* P, const uint8_t* addA, const uint8_t* addB,
                               const uint8_t* subA, const uint8_t* subB, int32_t w, int32_t r);
void kazGfMean16Row(const uint32_t* P, uint16_t* out, int32_t w, int32_t r, uint32_t m);
void kazGfMeanProduct32Row(const uint32_t* P, uint32_t* out, int32_t w, int32_t r, uint32_t m);
void kazGfMeanProduct16Row(const uint32_t* P, uint16_t* out, int32_t w, int32_t r, uint32_t m);
void kazGfSum16Row(const uint32_t* P, uint16_t* out, int32_t w, int32_t r);
void kazGfIntegralRow(const uint8_t* src, const uint32_t* up, uint32_t* row, int32_t n);
void kazGfIntegralRowProduct(const uint8_t* a, const uint8_t* b, const uint32_t* up,
                             uint32_t* row, int32_t n);
void kazGfIntegralRowF32(const float* src, const float* up, float* row, int32_t n);
void kazGfWindowSumRow(const uint32_t* hi, const uint32_t* lo, int32_t* out, int32_t n,
                       int32_t span);
void kazGfWindowMeanRowF32(const float* hi, const float* lo, float* out, int32_t n, int32_t span,
                           float inv);
void kazGuidedCoeffRow(const uint16_t* mI, const uint32_t* mII, const uint16_t* mP,
                       const uint32_t* mIP, int16_t* a, int16_t* b, int32_t w, float e128,
                       int32_t selfGuided);
void kazGuidedCoeffRowDivide(const uint16_t* mI, const uint32_t* mII, const uint16_t* mP,
                             const uint32_t* mIP, int16_t* a, int16_t* b, int32_t w, float e128,
                             int32_t selfGuided);
void kazGuidedApplyRow(const int16_t* a, const int16_t* b, const uint8_t* guide, uint8_t* out,
                       int32_t n);
void kazGuidedUp4HRow(const int16_t* v, int16_t* out, int32_t w);
void kazGuidedUp4VRows(int16_t* band, int32_t stride, int32_t n);
void kazGuidedCoeff16Row(const uint32_t* mI, const float* cII, const uint32_t* mP,
                         const float* cIP, int32_t* slope, int32_t* offset, int32_t w,
                         float eps);
void kazGuidedApply16Row(const int32_t* a, const int32_t* b, const uint16_t* guide, uint16_t* out,
                         int32_t n);
void kazGuidedFloatCoeffRow(const int32_t* SI, const int32_t* SII, const int32_t* Sp,
                            const int32_t* SIp, float* a, float* b, int32_t w, float c0,
                            float c1);
void kazGuidedFloatApplyRow(const float* a, const float* b, const uint8_t* guide, uint8_t* out,
                            int32_t n);
void kazGuidedBlendRowF32(const float* t0, const float* t1, float g0, float g1, float* out,
                          int32_t n);
void kazGuidedColorCoeffRow(const int32_t* const sums[13], int16_t* a0, int16_t* a1, int16_t* a2,
                            int16_t* bq, int32_t w, float c0, float c1, float bScale);
void kazGuidedColorApplyRow(const int16_t* a0, const int16_t* a1, const int16_t* a2,
                            const int16_t* b, const uint8_t* i0, const uint8_t* i1,
                            const uint8_t* i2, uint8_t* out, int32_t n);
}  // namespace ref

// ---- Lane helpers of the NEON rows ----

// a + b * c in wrapping uint32 lanes. SIMDe forms 32-bit lane products in signed int, whose
// overflow is undefined; the widening product gives the same low bits. Arm wraps by itself.
inline uint32x4_t kazGfMulAddLo(uint32x4_t a, uint32x4_t b, uint32x4_t c) {
#if KAZ_HAVE_NEON
  return vmlaq_u32(a, b, c);
#else
  const uint32x4_t lo = vcombine_u32(vmovn_u64(vmull_u32(vget_low_u32(b), vget_low_u32(c))),
                                     vmovn_u64(vmull_u32(vget_high_u32(b), vget_high_u32(c))));
  return vaddq_u32(a, lo);
#endif
}

// a / b in four lanes, correctly rounded as the scalar division. AArch64 divides in one
// instruction; SIMDe has no vector division, so the emulated form divides lane by lane.
inline float32x4_t kazGfDivq(float32x4_t a, float32x4_t b) {
#if KAZ_HAVE_NEON
  return vdivq_f32(a, b);
#else
  float x[4], y[4];
  vst1q_f32(x, a);
  vst1q_f32(y, b);
  for (int i = 0; i < 4; ++i) x[i] = x[i] / y[i];
  return vld1q_f32(x);
#endif
}

// ---- Per-pixel forms shared by the row kernels and their tails ----
namespace kazgf {

// Index i folded into 0 .. n - 1 by mirrors at both edges that do not repeat the edge sample
// (-k reads k, n - 1 + k reads n - 1 - k), repeated as often as a wide window needs.
inline int32_t FoldMirror(int64_t i, int32_t n) {
  if (n <= 1) return 0;
  const int64_t p = 2 * (int64_t{n} - 1);
  int64_t m = i % p;
  if (m < 0) m += p;
  return static_cast<int32_t>(m < n ? m : p - m);
}

// The same with the lower edge repeated (n - 1 + k reads n - k): the row rule of the means.
inline int32_t FoldMirrorRepeatEnd(int64_t i, int32_t n) {
  const int64_t p = 2 * int64_t{n} - 1;
  int64_t m = i % p;
  if (m < 0) m += p;
  return static_cast<int32_t>(m < n ? m : p - m);
}

// Column of padded sample k of a running-window row: r mirrored samples v[r] .. v[1], the row,
// r copies of the last; a mirror that passes the right edge takes the last sample.
inline int32_t PadColumn(int32_t k, int32_t w, int32_t r) {
  const int32_t x = k - r;
  return std::min(x < 0 ? -x : x, w - 1);
}

// Truncation toward zero saturated to int16 (NaN gives 0), as FCVTZS then a saturating narrow.
inline int16_t SatTrunc16(float v) {
  return static_cast<int16_t>(std::clamp<int32_t>(kaz_fcvtzs_s32(v), -32768, 32767));
}

// trunc(v) saturated to int32, NaN gives 0.
inline int32_t SatTrunc32(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// 1 / d as the estimate refined by `steps` Newton-Raphson steps (Arm FRECPE / FRECPS).
inline float RecipSteps(float d, int steps) {
  float r = kaz_frecpe_f32(d);
  for (int i = 0; i < steps; ++i) r = r * kaz_frecps_f32(d, r);
  return r;
}

// The 8-bit coefficients of one pixel; recipSteps < 0 divides.
inline void Coeff8(uint16_t mI, uint32_t mII, uint16_t mP, uint32_t mIP, float e128,
                   int32_t selfGuided, int recipSteps, int16_t* a, int16_t* b) {
  const int32_t var = static_cast<int32_t>(mII - ((uint32_t{mI} * mI + 64) >> 7));
  int32_t cov = var;
  if (selfGuided)
    mP = mI;
  else
    cov = static_cast<int32_t>(mIP - ((uint32_t{mI} * mP + 64) >> 7));
  const float den = static_cast<float>(var) + e128;
  const float num = static_cast<float>(cov) * 2048.0f;
  const float af = recipSteps < 0 ? num / den : num * RecipSteps(den, recipSteps);
  *a = SatTrunc16(af + 0.5f);
  const float bf = static_cast<float>(static_cast<int32_t>(mP) * 2048) -
                   static_cast<float>(mI) * af;
  *b = SatTrunc16(bf * (1.0f / 262144.0f) + 0.5f);
}

// The 16-bit coefficients of one pixel; recipSteps < 0 divides.
inline void Coeff16(uint32_t mI, float cII, uint32_t mP, float cIP, float eps, int recipSteps,
                    int32_t* slope, int32_t* offset) {
  const float e = eps * 128.0f;
  const float var = cII - static_cast<float>((uint64_t{mI} * mI + 16384) >> 15);
  float den = e + var;
  if (den == 0.0f) den = e;
  const float cov = cIP - static_cast<float>((uint64_t{mI} * mP + 16384) >> 15);
  const float num = cov * 2048.0f;
  const float a = recipSteps < 0 ? num / den : num * RecipSteps(den, recipSteps);
  const float b = (static_cast<float>(mP) * 2048.0f - static_cast<float>(mI) * a) *
                  (1.0f / 4194304.0f);
  *slope = SatTrunc32(static_cast<double>(a) + 0.5);
  *offset = SatTrunc32(static_cast<double>(b) + 0.5);
}

// The float filter's coefficients of one pixel.
inline void CoeffF(int32_t si, int32_t sii, int32_t sp, int32_t sip, float c0, float c1, float* a,
                   float* b) {
  const float fi = static_cast<float>(si), fp = static_cast<float>(sp);
  const float den = static_cast<float>(sii) + c1 - fi * (fi * c0);
  const float num = static_cast<float>(sip) - (fi * c0) * fp;
  *a = num * (1.0f / den);
  *b = fp - fi * *a;
}

inline uint8_t ApplyF(float a, float b, uint8_t I) {
  const float v = a * static_cast<float>(I) + b + 0.5f;
  return static_cast<uint8_t>(std::clamp(kaz_fcvtzs_s32(v), 0, 255));
}

// The colour filter's coefficients of one pixel from its thirteen window sums.
inline void CoeffColor(const int32_t s[13], float c0, float c1, float bScale, int16_t* a0,
                       int16_t* a1, int16_t* a2, int16_t* bq) {
  const float s0 = static_cast<float>(s[0]), s1 = static_cast<float>(s[3]);
  const float s2 = static_cast<float>(s[6]), sp = static_cast<float>(s[9]);
  const float V00 = static_cast<float>(s[1]) + c1 - s0 * (c0 * s0);
  const float V11 = static_cast<float>(s[4]) + c1 - s1 * (c0 * s1);
  const float V22 = static_cast<float>(s[7]) + c1 - s2 * (c0 * s2);
  const float C01 = static_cast<float>(s[2]) - c0 * s0 * s1;
  const float C12 = static_cast<float>(s[5]) - c0 * s1 * s2;
  const float C20 = static_cast<float>(s[8]) - c0 * s2 * s0;
  const float Cp0 = static_cast<float>(s[10]) - c0 * sp * s0;
  const float Cp1 = static_cast<float>(s[11]) - c0 * sp * s1;
  const float Cp2 = static_cast<float>(s[12]) - c0 * sp * s2;
  const float K00 = V11 * V22 - C12 * C12, K11 = V00 * V22 - C20 * C20;
  const float K22 = V00 * V11 - C01 * C01, K01 = C20 * C12 - C01 * V22;
  const float K02 = C01 * C12 - C20 * V11, K12 = C01 * C20 - V00 * C12;
  const float D = V00 * K00 + C01 * K01 + C20 * K02;
  const float r = 1024.0f * (1.0f / D);
  const float x0 = r * (K00 * Cp0 + K01 * Cp1 + K02 * Cp2);
  const float x1 = r * (K01 * Cp0 + K11 * Cp1 + K12 * Cp2);
  const float x2 = r * (K02 * Cp0 + K12 * Cp1 + K22 * Cp2);
  const float b = (1024.0f * sp - x0 * s0 - x1 * s1 - x2 * s2) * bScale;
  *a0 = SatTrunc16(x0);
  *a1 = SatTrunc16(x1);
  *a2 = SatTrunc16(x2);
  *bq = SatTrunc16(b);
}

// The same for column x of the thirteen rows of sums.
inline void CoeffColorAt(const int32_t* const sums[13], int32_t x, float c0, float c1,
                         float bScale, int16_t* a0, int16_t* a1, int16_t* a2, int16_t* bq) {
  int32_t s[13];
  for (int k = 0; k < 13; ++k) s[k] = sums[k][x];
  CoeffColor(s, c0, c1, bScale, a0 + x, a1 + x, a2 + x, bq + x);
}

inline uint8_t ApplyColor(int16_t a0, int16_t a1, int16_t a2, int16_t b, uint8_t i0, uint8_t i1,
                          uint8_t i2) {
  const int32_t v = 256 * int32_t{b} + a0 * int32_t{i0} + a1 * int32_t{i1} + a2 * int32_t{i2} + 512;
  return static_cast<uint8_t>(std::clamp(v >> 10, 0, 255));
}

inline uint8_t Apply8(int16_t a, int16_t b, uint8_t I) {
  return static_cast<uint8_t>(std::clamp(b + ((a * int32_t{I} + 1024) >> 11), 0, 255));
}

inline uint16_t Apply16(int32_t a, int32_t b, uint16_t I) {
  const int64_t v = b + (int64_t{a} * I + 1024) / 2048;
  return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535));
}

}  // namespace kazgf

// ---- Shared helpers ----

// Formats of the working images.
enum : int32_t {
  kGfGrey = 9,
  kGfS32 = 21,
  kGfS16 = 22,
  kGfU32 = 23,
  kGfU16 = 24,
  kGfF32 = 25,
};
// Bytes of one image record in the record arrays of the pool forms.
constexpr int32_t kGfRecordBytes = 64;

// Row y of plane 0 as samples of T.
template <typename T>
T* kazGfRow(const KAZ_IMAGE& img, int32_t y) {
  return reinterpret_cast<T*>(img.data[0] + static_cast<int64_t>(y) * img.stride[0]);
}

// A record allocated at allocW x allocH (memPool, no margin) whose logical size is w x h; the
// larger row stride stays.
KAZ_IMAGE kazGfCreateLogical(kazMemPool* memPool, int32_t allocW, int32_t allocH, int32_t w,
                             int32_t h, int32_t format);

// Where the guided filters report a failed record check.
extern const char kazGuidedFilterPath[];
// A record is usable when data[0] is set, its sides are not negative and stride[0] is at least
// its width. A failed check reports the record's data[0] with line.
bool kazGuidedRecordOk(const KAZ_IMAGE& img, int32_t line);
// A one-plane view of plane 0 of img (format, width, height, data[0], stride[0] set).
KAZ_IMAGE kazGuidedView(int32_t format, int32_t width, int32_t height, void* data,
                        int32_t stride);

// Enlarges reduced row k of an int16 plane (h rows, w columns, stride in elements) into the 4
// rows of a band (bandStride elements, pointer at column 0, columns -2 .. 4w + 1 writable); rows
// k - 1 and k + 1 clamp into 0 .. h - 1.
void kazGuidedUp4Band(const int16_t* plane, int32_t w, int32_t h, int32_t stride, int32_t k,
                      int16_t* band, int32_t bandStride);
// kazGuidedUpscale4ApplyRows on planes: reduced rows [row0, row1) of the mean slope and offset
// (strides in elements) through the two bands, applied to output rows 4 row0 .. 4 row1 - 1 over
// W = 4w columns.
void kazGuidedUp4ApplyPlanes(const int16_t* meanA, int32_t strideA, const int16_t* meanB,
                             int32_t strideB, int16_t* bandA, int16_t* bandB, int32_t bandStride,
                             const uint8_t* guide, int32_t guideStride, uint8_t* out,
                             int32_t outStride, int32_t h, int32_t w, int32_t row0, int32_t row1);


// ---- Entry pieces shared by the single-thread and pool entries (guidedfilter.cpp) ----

// The reduced grid of the float and colour filters: sw = W / s, sh = H / s, sr = radius / s,
// half = sr / 2, n = sr^2, row pitch P = sw + 2 half + 2 rounded up to 4, N = P (sh + 2 (sr + 1))
// samples per padded plane, k = sw sh, strip = 32768 / (sw + sr + 1) - sr. False (nothing the
// window sums can serve) unless sr >= 1, sw >= 1, sh >= 8 and strip >= 1, which also keeps every
// product here inside int32.
struct kazGfLayout {
  int32_t sw, sh, sr, half, n, P, strip;
  int64_t N, k;
};
bool kazGfReducedLayout(int32_t W, int32_t H, int32_t radius, int32_t s, kazGfLayout* z);

// The first working images of the fixed-point and pool forms are allocated at
// (w + 2 (rs / 2) + 2) x (h + 2 rs + 2) samples of the given size: true when that block fits an
// int32 byte count (a radius beyond it is refused rather than reported as missing memory).
inline bool kazGfPaddedFits(int32_t w, int32_t h, int32_t rs, int32_t bytesPerSample) {
  const int64_t aw = int64_t{w} + 2 * int64_t{rs / 2} + 2, ah = int64_t{h} + 2 * int64_t{rs} + 2;
  return aw <= INT32_MAX / bytesPerSample && ah <= INT32_MAX / bytesPerSample &&
         aw * ah * bytesPerSample <= INT32_MAX;
}

// Grey formats of guide and input that the grey filters take; grey inputs of the colour filter.
bool kazGuidedGreyFormat(int32_t format);
bool kazGuidedGreyInput(int32_t format);
// Output (and input, unless null) of the guide's size with usable first planes: 0, else 3.
int32_t kazGuidedCheckSizes(const KAZ_IMAGE* guide, const KAZ_IMAGE* input,
                            const KAZ_IMAGE* output);
// The float filter on the first planes of three checked records.
int32_t kazGuidedFloatImages(const KAZ_IMAGE* guide, const KAZ_IMAGE* input, KAZ_IMAGE* output,
                             int32_t radius, int32_t s, float e);
// The colour road of the entry: input format, guide format, three guide planes, colour filter.
int32_t kazGuidedColorImages(const KAZ_IMAGE* guide, const KAZ_IMAGE* input, KAZ_IMAGE* output,
                             int32_t radius, int32_t s, float e);

// ---- Batches on the task-queue pool ----

// Tasks per batch: the pool's parallel count, 1 without a pool.
inline int32_t kazGuidedParallelNum(kazBaseVer_1_1_91_kazThreadPool* pool) {
  return pool ? std::max(pool->kazGetParallelNum(), 1) : 1;
}

// One batch: empties the futures list, clears the allow flag (only the mask workers take
// tasks), submits task i = 0 .. n - 1 for rows [rows * i / n, rows * (i + 1) / n), waits for
// every future in order and answers the OR of the results. fn(i, row0, row1) -> int. Without a
// pool the calling thread runs the tasks in order, so the work is done all the same.
template <typename Fn>
int32_t kazGuidedBatch(kazBaseVer_1_1_91_kazThreadPool* pool, int32_t n, int32_t rows, Fn fn) {
  if (!pool) {
    int32_t status = 0;
    for (int32_t i = 0; i < n; ++i)
      status |= fn(i, static_cast<int32_t>(int64_t{rows} * i / n),
                   static_cast<int32_t>(int64_t{rows} * (i + 1) / n));
    return status;
  }
  pool->futures.clear();
  pool->allowFlag = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t r0 = static_cast<int32_t>(int64_t{rows} * i / n);
    const int32_t r1 = static_cast<int32_t>(int64_t{rows} * (i + 1) / n);
    pool->futures.push_back(pool->kazAddTask([fn, i, r0, r1]() -> int { return fn(i, r0, r1); }));
  }
  int32_t status = 0;
  for (auto& f : pool->futures) status |= f.get();
  pool->futures.clear();
  return status;
}

// ---- Drivers and phases of the pool forms ----

// The 8-bit driver: variant 0 = mode 0, 1 = mode 2 (self-guided), 2 = mode 3 (input reduced);
// eps is already scaled by 65025.
int32_t kazGuidedFilterGrayPool(kazBaseVer_1_1_91_kazThreadPool* pool, const KAZ_IMAGE* guide,
                                const KAZ_IMAGE* input, KAZ_IMAGE* output, int32_t r, int32_t s,
                                int32_t variant, kazMemPool* memPool, float eps);
// The 16-bit coefficient phase: means of the w x h guide and input planes (strides in bytes),
// slope and offset, their window means into the pixels of meanA and meanB. mode is not used.
int32_t kazGuidedCoeff16Pool(kazBaseVer_1_1_91_kazThreadPool* pool, const uint16_t* guide,
                             const uint16_t* input, int32_t w, int32_t h, int32_t guideStride,
                             int32_t inputStride, KAZ_IMAGE meanA, KAZ_IMAGE meanB, int32_t rs,
                             int32_t mode, kazMemPool* memPool, float eps);
// The 16-bit output phase: the 4x band route when s = 4 and every side is a multiple of 4, else
// the general route over the guide given (or W x H when the guide given is the reduced one).
int32_t kazGuidedApply16Pool(kazBaseVer_1_1_91_kazThreadPool* pool, int32_t guideH,
                             int32_t guideW, int32_t s, int32_t rs, const KAZ_IMAGE* meanA,
                             const KAZ_IMAGE* meanB, const uint16_t* guide, int32_t guideStride,
                             uint16_t* output, int32_t outputStride, kazMemPool* memPool);
// The general route: kazResizeInt32Rows of meanA and meanB into upA and upB, then the apply over
// columns x rows, each one batch over upA's rows; the OR of the two batches.
int32_t kazGuidedResampleApply16Pool(kazBaseVer_1_1_91_kazThreadPool* pool,
                                     const KAZ_IMAGE* meanA, const KAZ_IMAGE* meanB,
                                     KAZ_IMAGE* upA, KAZ_IMAGE* upB, const uint16_t* guide,
                                     uint16_t* output, int32_t columns, int32_t rows,
                                     int32_t guideStride, int32_t outputStride);

// ---- Strip kernels of the pool forms ----

// X-6 on rows [row0, row1): variant 1 is self-guided and reads meanI and corrII only.
void kazGuidedCoeffRows(KAZ_IMAGE meanI, KAZ_IMAGE corrII, KAZ_IMAGE meanP, KAZ_IMAGE corrIP,
                        KAZ_IMAGE* slope, KAZ_IMAGE* offset, int32_t w, int32_t variant,
                        int32_t row0, int32_t row1, float eps);
// The 4x enlargement of reduced rows [row0, row1) through this task's bands, applied to output
// rows 4 row0 .. 4 row1 - 1 over W = 4w columns.
void kazGuidedUpscale4ApplyRows(const KAZ_IMAGE* meanA, const KAZ_IMAGE* meanB, KAZ_IMAGE* bufA,
                                KAZ_IMAGE* bufB, const uint8_t* guide, uint8_t* output,
                                int32_t h, int32_t w, int32_t W, int32_t guideStride,
                                int32_t outputStride, int32_t row0, int32_t row1);
void kazGuidedCoeff16Rows(KAZ_IMAGE meanI, KAZ_IMAGE corrII, KAZ_IMAGE meanP, KAZ_IMAGE corrIP,
                          KAZ_IMAGE* slope, KAZ_IMAGE* offset, int32_t w, int32_t row0,
                          int32_t row1, float eps);
// meanB is read with meanA's stride, like the band buffers with bufA's.
void kazGuidedUpscale4Apply16Rows(const int32_t* meanA, const int32_t* meanB, KAZ_IMAGE bufA,
                                  KAZ_IMAGE bufB, const uint16_t* guide, uint16_t* output,
                                  int32_t h, int32_t w, int32_t W, int32_t meanStride,
                                  int32_t guideStride, int32_t outputStride, int32_t row0,
                                  int32_t row1);

#endif
