// gauss_q7.cpp: the Q7 Gaussian blur: float taps of a given radius, the quantised tables of the
// sigma and radius entries, and the two passes with their interior in NEON: 8 outputs per step in
// 16-bit lanes (u8 x u8 multiply-accumulate, which wraps as the 16-bit sums of the design do),
// narrowed after the shift by 7. Blocks run while a whole block lies inside the interior; the rest
// of the interior and the border samples are done one at a time (gauss_q7_ref.cpp holds the
// all-scalar form). No load leaves the line.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "base/simd.h"
#include "cpufilters/edge_detect.h"
#include "cpufilters/edge_detect_internal.h"

namespace {

// The taps of the three builders: exp(-0.5 k k / s2) / (sigma sqrt(2 pi)) in double precision with
// k and s2 from single precision, stored single, then divided by their double sum.
void FillGaussianTaps(float* taps, int32_t r, float sigma) {
  const double s2 = static_cast<double>(sigma * sigma);
  const double norm = static_cast<double>(sigma) * 2.5066282532517663;
  double sum = 0.0;
  for (int32_t k = -r; k <= r; ++k) {
    const double kk = static_cast<double>(static_cast<float>(k));
    const double g = exp(-0.5 * kk * kk / s2) / norm;
    taps[k + r] = static_cast<float>(g);
    sum += g;
  }
  for (int32_t i = 0; i < 2 * r + 1; ++i)
    taps[i] = static_cast<float>(static_cast<double>(taps[i]) / sum);
}

// trunc(128 x tap) as the Arm conversion gives it (a NaN tap of sigma 0 becomes 0), optionally
// clamped to 0..255, then the truncation loss added to the centre tap modulo 256.
void QuantiseQ7(const float* taps, int32_t n, bool clamp, uint8_t* q) {
  uint32_t total = 0;
  for (int32_t i = 0; i < n; ++i) {
    int32_t v = kaz_fcvtzs_s32(128.0f * taps[i]);
    if (clamp) v = v < 0 ? 0 : (v > 255 ? 255 : v);
    q[i] = static_cast<uint8_t>(v);
    total += q[i];
  }
  q[n / 2] = static_cast<uint8_t>(q[n / 2] + 128u - total);
}

bool PlanesOk(const uint8_t* src, int32_t width, int32_t height, const uint8_t* dst) {
  return src != nullptr && dst != nullptr && width >= 1 && height >= 1;
}

// Eight interior outputs: tap k multiplies the 8 bytes at first + k x tapStep (first is the
// window's first sample of the block's first output).
inline uint8x8_t Q7Block(const uint8_t* first, ptrdiff_t tapStep, const uint8_t* q, int32_t n) {
  uint16x8_t acc = vdupq_n_u16(0);
  for (int32_t k = 0; k < n; ++k)
    acc = vmlal_u8(acc, vld1_u8(first + k * tapStep), vdup_n_u8(q[k]));
  return vshrn_n_u16(acc, 7);
}

void HorizontalPass(const uint8_t* src, int32_t width, int32_t height, const uint8_t* q, int32_t r,
                    uint8_t* work) {
  const int32_t n = 2 * r + 1;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* s = src + static_cast<size_t>(y) * width;
    uint8_t* o = work + static_cast<size_t>(y) * width;
    int32_t x = 0;
    while (x < width) {
      if (edge::Q7IsBorder(x, width, r)) {
        o[x] = edge::Q7Border(s, 1, x, width, q, r);
        ++x;
      } else if (x + 8 <= width - r) {
        vst1_u8(o + x, Q7Block(s + x - r, 1, q, n));
        x += 8;
      } else {
        o[x] = edge::Q7Inner(s, 1, x, q, r);
        ++x;
      }
    }
  }
}

void VerticalPass(const uint8_t* work, int32_t width, int32_t height, const uint8_t* q, int32_t r,
                  uint8_t* dst) {
  const int32_t n = 2 * r + 1;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* o = dst + static_cast<size_t>(y) * width;
    if (edge::Q7IsBorder(y, height, r)) {
      for (int32_t x = 0; x < width; ++x) o[x] = edge::Q7Border(work + x, width, y, height, q, r);
      continue;
    }
    const uint8_t* first = work + static_cast<size_t>(y - r) * width;
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) vst1_u8(o + x, Q7Block(first + x, width, q, n));
    for (; x < width; ++x) o[x] = edge::Q7Inner(work + x, width, y, q, r);
  }
}

}  // namespace

int32_t MakeGaussianKernelRadius(int32_t r, float** kernel, int32_t* n, float sigma) {
  if (kernel == nullptr || n == nullptr) return 3;
  *kernel = nullptr;
  if (r < 0 || r >= (1 << 30)) return 3;
  *n = 2 * r + 1;
  float* taps = static_cast<float*>(malloc(sizeof(float) * static_cast<size_t>(*n)));
  if (taps == nullptr) return 5;
  FillGaussianTaps(taps, r, sigma);
  *kernel = taps;
  return 0;
}

int32_t GaussianBlurQ7(const uint8_t* src, int32_t width, int32_t height, const uint8_t* kernel,
                       int32_t n, uint8_t* dst) {
  if (!PlanesOk(src, width, height, dst) || kernel == nullptr || n < 1 || n % 2 == 0) return 3;
  const int32_t r = n / 2;
  uint8_t* work = static_cast<uint8_t*>(malloc(static_cast<size_t>(width) * height));
  if (work == nullptr) return 5;
  HorizontalPass(src, width, height, kernel, r, work);
  VerticalPass(work, width, height, kernel, r, dst);
  free(work);
  return 0;
}

void GaussianBlurQ7Sigma(const uint8_t* src, int32_t width, int32_t height, uint8_t* dst,
                         double sigma) {
  const float s = static_cast<float>(sigma);
  if (!PlanesOk(src, width, height, dst) || !(s >= 0.0f)) return;
  const float r = ceilf(3.0f * s);
  const float count = 2.0f * r + 1.0f;
  if (!(count <= 255.0f)) return;  // the 256-byte tap table
  const int32_t n = static_cast<int32_t>(count);
  float* taps = static_cast<float*>(malloc(sizeof(float) * static_cast<size_t>(n)));
  if (taps == nullptr) return;
  FillGaussianTaps(taps, n / 2, s);
  uint8_t q[256];
  QuantiseQ7(taps, n, true, q);
  free(taps);
  (void)GaussianBlurQ7(src, width, height, q, n, dst);
}

int32_t GaussianBlurQ7Radius(const uint8_t* src, int32_t width, int32_t height, int32_t radius,
                             uint8_t* dst, double sigma) {
  if (!PlanesOk(src, width, height, dst) || radius < 0 || radius > 127 || !(sigma >= 0.0))
    return 3;
  float* taps = nullptr;
  int32_t n = 0;
  const int32_t st = MakeGaussianKernelRadius(radius, &taps, &n, static_cast<float>(sigma));
  if (st != 0) return st;
  uint8_t q[256];
  memset(q, 0, sizeof q);
  QuantiseQ7(taps, n, false, q);
  const int32_t blurred = GaussianBlurQ7(src, width, height, q, n, dst);
  free(taps);
  return blurred;
}
