// guidedfilter.cpp: the single-thread guided filter entry (checks, copy fallback, dispatch by mode
// and guide format) and the float grey guided filter: strip-integral statistics on the reduced
// grid, single-precision coefficients, float window means and a float bilinear enlargement.
#include "src/imgproc/kaz_guidedfilter.h"

#include <stdint.h>

#include <algorithm>
#include <cmath>

#include "base/kaz_alloc.h"
#include "src/imgproc/guidedfilter_internal.h"
#include "src/imgproc/kaz_copy.h"

namespace {

// The float bilinear table of one direction: weight pairs and first taps.
void FloatAxis(int32_t src, int32_t dst, float* w, int32_t* idx) {
  for (int32_t x = 0; x < dst; ++x) {
    const kazGfTap t = kazGfBilinearTap(src, dst, x);
    float w1 = t.f;
    if (t.kind == kazGfTap::kFirstAlone) w1 = 0.0f;
    if (t.kind == kazGfTap::kLastAlone) w1 = src == 1 ? 0.0f : 1.0f;
    idx[x] = t.first;
    w[2 * x] = t.kind == kazGfTap::kPair ? 1.0f - t.f : 1.0f - w1;
    w[2 * x + 1] = w1;
  }
}

bool PlaneOk(const KAZ_IMAGE* img) { return img->data[0] && img->stride[0] >= img->width; }

}  // namespace

int32_t kazGuidedFilterFloat(const uint8_t* guidePlane, const uint8_t* inputPlane,
                             uint8_t* outputPlane, int32_t width, int32_t height,
                             int32_t guideStride, int32_t inputStride, int32_t outputStride,
                             int32_t radius, int32_t subsample, float e) {
  if (!guidePlane || !inputPlane || !outputPlane) return 3;
  if (guideStride < width || inputStride < width || outputStride < width) return 3;
  kazGfLayout z;
  if (!kazGfReducedLayout(width, height, radius, subsample, &z)) return 3;
  const int32_t W = width, H = height, sw = z.sw, sh = z.sh, sr = z.sr, half = z.half, P = z.P;
  const int64_t N = z.N, WH = int64_t{W} * H, M = std::max(W, H);
  const int64_t bytes = std::max(8 * WH, 26 * N) + 8 * N + 2048;
  const int64_t upBytes = (int64_t{sh} * W + 8 * M) * 4;
  if (bytes > INT32_MAX || upBytes > INT32_MAX) return 3;

  // F-G1 layout: A, B (floats), G, Q (bytes), SI, SII, Sp, SIp (int32), workspace from 26N.
  uint8_t* block = static_cast<uint8_t*>(iacMalloc(static_cast<int32_t>(bytes)));
  if (!block) return 5;
  uint8_t* base = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(block) + 31) & ~uintptr_t{31});
  float* A = reinterpret_cast<float*>(base);
  float* B = A + N;
  const int64_t floatOrigin = int64_t{sr + 1} * P + half + 1;
  uint8_t* G = base + 8 * N + floatOrigin;
  uint8_t* Q = base + 9 * N + floatOrigin;
  const int64_t k = int64_t{sw} * sh;
  int32_t* SI = reinterpret_cast<int32_t*>(base + 10 * N);
  int32_t* SII = SI + k;
  int32_t* Sp = SI + 2 * k;
  int32_t* SIp = SI + 3 * k;
  void* work = base + 26 * N;

  // F-G2 .. F-G4: reduce, mirror the borders, window sums.
  const uint8_t* src[2] = {guidePlane, inputPlane};
  uint8_t* dst[2] = {G, Q};
  const int32_t strides[2] = {guideStride, inputStride};
  int32_t st = kazResizePlanes8(src, 2, dst, W, H, strides, sw, sh, P);
  if (st == 0) st = kazMirrorPad8(G, sw, sh, P, half);
  if (st == 0) st = kazMirrorPad8(Q, sw, sh, P, half);
  if (st == 0) st = kazStripBoxSumSquares(G, sw, sh, P, sr, SI, z.strip);
  if (st == 0) st = kazStripBoxSum(Q, sw, sh, P, work, sr, Sp, sw, z.strip);
  if (st == 0) st = kazStripBoxSumProduct(G, Q, sw, sh, P, work, sr, SIp, z.strip);
  if (st != 0) {
    iacFree(block);
    return st;
  }

  // F-G5: coefficients.
  const float c0 = static_cast<float>(1.0 / z.n);
  const float c1 = static_cast<float>(z.n) * e;
  float* Ai = A + floatOrigin;
  float* Bi = B + floatOrigin;
  for (int32_t y = 0; y < sh; ++y) {
    const int64_t i = int64_t{y} * sw;
    kazGuidedFloatCoeffRow(SI + i, SII + i, Sp + i, SIp + i, Ai + int64_t{y} * P,
                           Bi + int64_t{y} * P, sw, c0, c1);
  }

  // F-G6, F-G7: mirrored borders, then the window means written from the planes' first element.
  kazMirrorPad32(reinterpret_cast<uint32_t*>(Ai), sw, sh, P, half);
  kazMirrorPad32(reinterpret_cast<uint32_t*>(Bi), sw, sh, P, half);
  st = kazStripBoxMeanF32(Ai, sw, sh, P, work, sr, z.n, A, P, z.strip);
  if (st == 0) st = kazStripBoxMeanF32(Bi, sw, sh, P, work, sr, z.n * z.n, B, P, z.strip);
  float* up = reinterpret_cast<float*>(st == 0 ? iacMalloc(static_cast<int32_t>(upBytes)) : nullptr);
  if (!up) {
    iacFree(block);
    return st != 0 ? st : 5;
  }

  // F-G8, F-G9: float tables, then the horizontal and vertical passes of both means.
  float* tmp = up;
  float* hw = tmp + int64_t{sh} * W;
  float* vw = hw + 2 * M;
  int32_t* hi = reinterpret_cast<int32_t*>(vw + 2 * M);
  int32_t* vi = hi + M;
  FloatAxis(sw, W, hw, hi);
  FloatAxis(sh, H, vw, vi);
  float* upA = reinterpret_cast<float*>(base + 8 * N);
  float* upB = upA + WH;
  const float* means[2] = {A, B};
  float* ups[2] = {upA, upB};
  for (int p = 0; p < 2; ++p) {
    for (int32_t y = 0; y < sh; ++y) {
      const float* m = means[p] + int64_t{y} * P;
      float* t = tmp + int64_t{y} * W;
      for (int32_t x = 0; x < W; ++x)
        t[x] = m[hi[x]] * hw[2 * x] + m[std::min(hi[x] + 1, sw - 1)] * hw[2 * x + 1];
    }
    for (int32_t y = 0; y < H; ++y) {
      const float* t0 = tmp + int64_t{vi[y]} * W;
      const float* t1 = tmp + int64_t{std::min(vi[y] + 1, sh - 1)} * W;
      kazGuidedBlendRowF32(t0, t1, vw[2 * y], vw[2 * y + 1], ups[p] + int64_t{y} * W, W);
    }
  }
  iacFree(up);

  // F-G10: apply at full resolution.
  for (int32_t y = 0; y < H; ++y)
    kazGuidedFloatApplyRow(upA + int64_t{y} * W, upB + int64_t{y} * W,
                           guidePlane + int64_t{y} * guideStride,
                           outputPlane + int64_t{y} * outputStride, W);
  iacFree(block);
  return 0;
}

bool kazGfReducedLayout(int32_t W, int32_t H, int32_t radius, int32_t s, kazGfLayout* z) {
  if (W < 1 || H < 1 || s < 1 || radius < 0) return false;
  z->sw = W / s;
  z->sh = H / s;
  z->sr = radius / s;
  if (z->sr < 1 || z->sw < 1 || z->sh < 8) return false;
  const int64_t strip = 32768 / (int64_t{z->sw} + z->sr + 1) - z->sr;
  if (strip < 1) return false;  // then sr < 182 and sw < 32768
  z->strip = static_cast<int32_t>(strip);
  z->half = z->sr / 2;
  z->n = z->sr * z->sr;
  z->P = (z->sw + 2 * z->half + 2 + 3) & ~3;
  z->N = int64_t{z->P} * (z->sh + 2 * (int64_t{z->sr} + 1));
  z->k = int64_t{z->sw} * z->sh;
  return true;
}

bool kazGuidedGreyFormat(int32_t f) { return f == 8 || f == 9 || f == 17 || f == 18 || f == 25; }
bool kazGuidedGreyInput(int32_t f) { return f == 8 || f == 9 || f == 17 || f == 18; }

int32_t kazGuidedCheckSizes(const KAZ_IMAGE* guide, const KAZ_IMAGE* input,
                            const KAZ_IMAGE* output) {
  const int32_t W = guide->width, H = guide->height;
  if (output->width != W || output->height != H || !PlaneOk(guide) || !PlaneOk(output)) return 3;
  if (!input) return 0;
  return input->width == W && input->height == H && PlaneOk(input) ? 0 : 3;
}

int32_t kazGuidedFloatImages(const KAZ_IMAGE* guide, const KAZ_IMAGE* input, KAZ_IMAGE* output,
                             int32_t radius, int32_t s, float e) {
  const int32_t st = kazGuidedCheckSizes(guide, input, output);
  if (st != 0) return st;
  return kazGuidedFilterFloat(guide->data[0], input->data[0], output->data[0], guide->width,
                              guide->height, guide->stride[0], input->stride[0],
                              output->stride[0], radius, s, e);
}

int32_t kazGuidedColorImages(const KAZ_IMAGE* guide, const KAZ_IMAGE* input, KAZ_IMAGE* output,
                             int32_t radius, int32_t s, float e) {
  if (!kazGuidedGreyInput(input->format)) return 4;
  const int32_t f = guide->format;
  if (f != 1 && f != 2 && f != 4 && f != 6 && f != 7) return 4;
  int32_t st = kazGuidedCheckSizes(guide, input, output);
  if (st != 0) return st;
  const int32_t W = guide->width, H = guide->height;
  const int64_t plane = int64_t{W} * H;
  if (3 * plane > INT32_MAX) return 3;
  uint8_t* planes = static_cast<uint8_t*>(iacMalloc(static_cast<int32_t>(3 * plane)));
  if (!planes) return 5;
  st = kazSplitGuidePlanes(guide, planes, planes + plane, planes + 2 * plane);
  // The input is read with the planes' row stride W, as the colour filter takes one stride.
  if (st == 0)
    st = kazGuidedFilterColor(planes, planes + plane, planes + 2 * plane, input->data[0],
                              output->data[0], W, H, W, output->stride[0], radius, s, e);
  iacFree(planes);
  return st;
}

int32_t kazGuidedFilter(const KAZ_IMAGE* guide, const KAZ_IMAGE* input, KAZ_IMAGE* output,
                        int32_t radius, int32_t subsample, int32_t mode, float eps) {
  if (!guide || !input || !output) return 3;
  if (guide->width < 1 || guide->height < 1 || input->width < 1 || input->height < 1 ||
      output->width < 1 || output->height < 1)
    return 0;
  const int32_t s = subsample;
  if (s < 1 || input->width < s || input->height / s <= 7) return kazImageCopy(output, input);
  const float e = eps * 65025.0f;
  if (!kazGuidedGreyFormat(guide->format) || !kazGuidedGreyFormat(input->format))
    return kazGuidedColorImages(guide, input, output, radius, s, e);
  if (mode == 1) return kazGuidedFloatImages(guide, input, output, radius, s, e);
  // The self-guided form never reads the input.
  const int32_t st = kazGuidedCheckSizes(guide, mode == 2 ? nullptr : input, output);
  if (st != 0) return st;
  return kazGuidedFilterFixed(guide->data[0], input->data[0], output->data[0], guide->width,
                              guide->height, guide->stride[0], input->stride[0],
                              output->stride[0], radius, s, mode == 2, e);
}
