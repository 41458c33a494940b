// guidedfilter_color.cpp: the guided filter under a three-channel guide: thirteen strip-integral
// sums on the reduced planes, per-pixel inversion of the regularised 3 x 3 covariance by
// cofactors, Q10 slopes and a Q2 offset averaged with replicated edges, enlarged and applied.
// Also the split of interleaved guides into planes and the entry over three grey records.
#include <stdint.h>
#include <string.h>

#include <algorithm>

#include "base/kaz_alloc.h"
#include "src/imgproc/guidedfilter_internal.h"
#include "src/imgproc/kaz_guidedfilter.h"

int32_t kazSplitGuidePlanes(const KAZ_IMAGE* guide, uint8_t* plane0, uint8_t* plane1,
                            uint8_t* plane2) {
  if (!guide || !guide->data[0] || !plane0 || !plane1 || !plane2) return 3;
  int32_t bytes = 0, first = 0;
  switch (guide->format) {
    case 1: case 2: bytes = 3; break;
    case 4: case 7: bytes = 4; break;
    case 6: bytes = 4; first = 1; break;
    default: return 4;
  }
  const int32_t W = guide->width, H = guide->height;
  if (W < 0 || H < 0 || guide->stride[0] < int64_t{bytes} * W) return 3;
  uint8_t* planes[3] = {plane0, plane1, plane2};
  for (int32_t y = 0; y < H; ++y) {
    const uint8_t* src = guide->data[0] + static_cast<int64_t>(y) * guide->stride[0] + first;
    for (int32_t c = 0; c < 3; ++c) {
      uint8_t* d = planes[c] + static_cast<int64_t>(y) * W;
      for (int32_t x = 0; x < W; ++x) d[x] = src[x * bytes + c];
    }
  }
  return 0;
}

int32_t kazGuidedFilterColor(const uint8_t* plane0, const uint8_t* plane1, const uint8_t* plane2,
                             const uint8_t* inputPlane, uint8_t* outputPlane, int32_t width,
                             int32_t height, int32_t planeStride, int32_t outputStride,
                             int32_t radius, int32_t subsample, float e) {
  if (!plane0 || !plane1 || !plane2 || !inputPlane || !outputPlane) return 3;
  if (planeStride < width || outputStride < width) return 3;
  kazGfLayout z;
  if (!kazGfReducedLayout(width, height, radius, subsample, &z)) return 3;
  const int32_t W = width, H = height, sw = z.sw, sh = z.sh, P = z.P, half = z.half;
  const int64_t N = z.N, k = z.k, WH = int64_t{W} * H;
  const int64_t bytes = std::max(8 * WH, 12 * N + 52 * k) + 8 * N + 4096;
  if (bytes > INT32_MAX) return 3;
  uint8_t* block = static_cast<uint8_t*>(iacMalloc(static_cast<int32_t>(bytes)));
  if (!block) return 5;
  uint8_t* base = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(block) + 31) & ~uintptr_t{31});

  // C-1 layout: slopes and offset (int16), reduced planes (8-bit), workspace, thirteen sums.
  int16_t* coef[4];
  for (int c = 0; c < 4; ++c) coef[c] = reinterpret_cast<int16_t*>(base) + c * N;
  const int64_t coefOrigin = int64_t{z.sr + 1} * P + half + 1;
  const int64_t gOrigin = int64_t{half + 1} * P + half + 1;
  uint8_t* g[4];
  for (int c = 0; c < 4; ++c) g[c] = base + 8 * N + c * N + gOrigin;
  void* work = base + 12 * N;
  int32_t* S = reinterpret_cast<int32_t*>(base + 20 * N);
  const auto plane = [&](int i) { return S + i * k; };
  enum { S0, S00, S01, S1, S11, S12, S2, S22, S20, Sp, Sp0, Sp1, Sp2 };

  // C-2, C-3: reduce the three guide channels and the input, then mirror their borders.
  const uint8_t* src[4] = {plane0, plane1, plane2, inputPlane};
  const int32_t strides[4] = {planeStride, planeStride, planeStride, planeStride};
  int32_t st = kazResizePlanes8(src, 4, g, W, H, strides, sw, sh, P);
  for (int c = 0; c < 4 && st == 0; ++c) st = kazMirrorPad8(g[c], sw, sh, P, half);

  // C-4: thirteen window sums.
  const int32_t sr = z.sr, lim = z.strip;
  if (st == 0) st = kazStripBoxSumSquares(g[0], sw, sh, P, sr, plane(S0), lim);
  if (st == 0) st = kazStripBoxSumProduct(g[0], g[1], sw, sh, P, work, sr, plane(S01), lim);
  if (st == 0) st = kazStripBoxSumSquares(g[1], sw, sh, P, sr, plane(S1), lim);
  if (st == 0) st = kazStripBoxSumProduct(g[1], g[2], sw, sh, P, work, sr, plane(S12), lim);
  if (st == 0) st = kazStripBoxSumSquares(g[2], sw, sh, P, sr, plane(S2), lim);
  if (st == 0) st = kazStripBoxSumProduct(g[2], g[0], sw, sh, P, work, sr, plane(S20), lim);
  if (st == 0) st = kazStripBoxSum(g[3], sw, sh, P, work, sr, plane(Sp), sw, lim);
  if (st == 0) st = kazStripBoxSumProduct(g[3], g[0], sw, sh, P, work, sr, plane(Sp0), lim);
  if (st == 0) st = kazStripBoxSumProduct(g[3], g[1], sw, sh, P, work, sr, plane(Sp1), lim);
  if (st == 0) st = kazStripBoxSumProduct(g[3], g[2], sw, sh, P, work, sr, plane(Sp2), lim);
  if (st != 0) {
    iacFree(block);
    return st;
  }

  // C-5, C-6: n-scaled covariances, cofactor inversion; slopes in Q10, the offset in quarter
  // levels, into the interiors of the coefficient planes.
  const float c0 = static_cast<float>(1.0 / z.n);
  const float c1 = static_cast<float>(z.n) * e;
  const float bScale = static_cast<float>(1.0 / (256.0 * z.n));
  for (int32_t y = 0; y < sh; ++y) {
    const int32_t* rows[13];
    for (int i = 0; i < 13; ++i) rows[i] = plane(i) + int64_t{y} * sw;
    const int64_t o = coefOrigin + int64_t{y} * P;
    kazGuidedColorCoeffRow(rows, coef[0] + o, coef[1] + o, coef[2] + o, coef[3] + o, sw, c0, c1,
                           bScale);
  }

  // C-7: window means with replicated edges, written from the first element of each plane.
  for (int c = 0; c < 4 && st == 0; ++c)
    st = kazBoxMeanS16(coef[c] + coefOrigin, sw, sh, P, sr, coef[c], P);

  // C-8: enlarge the four means to full size from byte 8N.
  int16_t* up[4];
  for (int c = 0; c < 4; ++c) up[c] = reinterpret_cast<int16_t*>(base + 8 * N) + c * WH;
  const int16_t* means[4] = {coef[0], coef[1], coef[2], coef[3]};
  if (st == 0) st = kazResizePlanes16(means, 4, up, sw, sh, P, W, H, W);
  if (st != 0) {
    iacFree(block);
    return st;
  }

  // C-9: apply.
  for (int32_t y = 0; y < H; ++y) {
    const int64_t row = int64_t{y} * W, in = int64_t{y} * planeStride;
    kazGuidedColorApplyRow(up[0] + row, up[1] + row, up[2] + row, up[3] + row, plane0 + in,
                           plane1 + in, plane2 + in, outputPlane + int64_t{y} * outputStride, W);
  }
  iacFree(block);
  return 0;
}

int32_t kazGuidedFilterColorPlanes(const KAZ_IMAGE* guide0, const KAZ_IMAGE* guide1,
                                   const KAZ_IMAGE* guide2, const KAZ_IMAGE* input,
                                   KAZ_IMAGE* output, int32_t radius, int32_t subsample,
                                   float eps) {
  if (!guide0 || !guide1 || !guide2 || !input || !output) return 3;
  const int32_t f = input->format;
  if (f != 8 && f != 9 && f != 17 && f != 18) return 4;
  const int32_t W = guide0->width, H = guide0->height;
  // Rows are read packed at guide0's width: every record must hold W x H samples that way.
  for (const KAZ_IMAGE* img : {guide0, guide1, guide2, input}) {
    if (!img->data[0] || img->width != W || img->height != H || img->stride[0] < W) return 3;
  }
  if (!output->data[0] || output->width != W || output->height != H || output->stride[0] < W)
    return 3;
  return kazGuidedFilterColor(guide0->data[0], guide1->data[0], guide2->data[0], input->data[0],
                              output->data[0], W, H, W, output->stride[0], radius, subsample,
                              eps * 65025.0f);
}
