// gauss_q7.cpp: the Q7 Gaussian blur: float taps of a given radius, the quantised tables of the
// sigma and radius entries, and the two passes with their interior in NEON: 16 outputs per step in
// 16-bit lanes (byte multiply-accumulates, or for a symmetric kernel the mirrored samples
// added first; both wrap as the 16-bit sums of the blur do), narrowed after the shift by 7.
// Blocks run while a whole block lies inside the interior; the rest of the interior and the border
// samples are done one at a time (gauss_q7_ref.cpp holds the all-scalar form). No load leaves the
// line.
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

// The taps as the interior blocks take them. All sums are modulo 2^16, so zero taps may be left
// out and mirrored taps of equal weight added before their multiply (q (a + b) = q a + q b) with
// the same result; a kernel that is not symmetric keeps every non-zero tap on its own.
constexpr int32_t kMaxBlockTaps = 255;
struct BlockTaps {
  bool symmetric = true;
  uint8_t centre = 0;
  int32_t count = 0;         // pairs (symmetric) or single taps
  int32_t offset[256] = {};  // k > 0 of the pair (-k, k), or the single tap's k in -r .. r
  uint8_t weight[256] = {};
};

BlockTaps PrepareTaps(const uint8_t* q, int32_t r) {
  BlockTaps t;
  for (int32_t k = 1; k <= r; ++k) t.symmetric = t.symmetric && q[r - k] == q[r + k];
  if (t.symmetric) {
    t.centre = q[r];
    for (int32_t k = 1; k <= r; ++k) {
      if (q[r + k] == 0) continue;
      t.offset[t.count] = k;
      t.weight[t.count++] = q[r + k];
    }
  } else {
    for (int32_t k = -r; k <= r; ++k) {
      if (q[r + k] == 0) continue;
      t.offset[t.count] = k;
      t.weight[t.count++] = q[r + k];
    }
  }
  return t;
}

// The taps of one line: byte distances (offset x the line's step) and weights in every lane.
struct LineTaps {
  int32_t count;
  ptrdiff_t distance[256];
  uint16x8_t weight[256];
  uint16x8_t centre;
  LineTaps(const BlockTaps& t, ptrdiff_t step) : count(t.count), centre(vdupq_n_u16(t.centre)) {
    for (int32_t i = 0; i < count; ++i) {
      distance[i] = t.offset[i] * step;
      weight[i] = vdupq_n_u16(t.weight[i]);
    }
  }
};

// Bytes widened to 16-bit lanes by interleaving with zero (zip with zero is UXTL on Arm and one
// unpack on other targets, where the 8-byte forms cost more).
inline uint16x8_t WidenLow(uint8x16_t v) {
  return vreinterpretq_u16_u8(vzip1q_u8(v, vdupq_n_u8(0)));
}
inline uint16x8_t WidenHigh(uint8x16_t v) {
  return vreinterpretq_u16_u8(vzip2q_u8(v, vdupq_n_u8(0)));
}

// Sixteen interior outputs whose window centres start at c: the two 8-lane halves of the 16-bit
// sums, then ((S mod 2^16) >> 7) mod 2^8 (the low bytes of the shifted lanes).
inline uint8x16_t Narrow7(uint16x8_t lo, uint16x8_t hi) {
  return vuzp1q_u8(vreinterpretq_u8_u16(vshrq_n_u16(lo, 7)),
                   vreinterpretq_u8_u16(vshrq_n_u16(hi, 7)));
}
inline uint8x16_t SymmetricBlock16(const uint8_t* c, const LineTaps& t) {
  const uint8x16_t m = vld1q_u8(c);
  uint16x8_t lo = vmulq_u16(WidenLow(m), t.centre), hi = vmulq_u16(WidenHigh(m), t.centre);
  for (int32_t i = 0; i < t.count; ++i) {
    const uint8x16_t a = vld1q_u8(c - t.distance[i]), b = vld1q_u8(c + t.distance[i]);
    lo = vmlaq_u16(lo, vaddq_u16(WidenLow(a), WidenLow(b)), t.weight[i]);
    hi = vmlaq_u16(hi, vaddq_u16(WidenHigh(a), WidenHigh(b)), t.weight[i]);
  }
  return Narrow7(lo, hi);
}
inline uint8x16_t GeneralBlock16(const uint8_t* c, const LineTaps& t) {
  uint16x8_t lo = vdupq_n_u16(0), hi = vdupq_n_u16(0);
  for (int32_t i = 0; i < t.count; ++i) {
    const uint8x16_t a = vld1q_u8(c + t.distance[i]);
    lo = vmlaq_u16(lo, WidenLow(a), t.weight[i]);
    hi = vmlaq_u16(hi, WidenHigh(a), t.weight[i]);
  }
  return Narrow7(lo, hi);
}

// Interior outputs [x0, x1) of one line (window centres at line + x, taps step bytes apart): 16 at
// a time, the rest one by one.
void InteriorRun(const uint8_t* line, ptrdiff_t step, int32_t x0, int32_t x1, const BlockTaps& t,
                 const uint8_t* q, int32_t r, uint8_t* out) {
  const LineTaps lt(t, step);
  int32_t x = x0;
  if (t.symmetric) {
    for (; x + 16 <= x1; x += 16) vst1q_u8(out + x, SymmetricBlock16(line + x, lt));
  } else {
    for (; x + 16 <= x1; x += 16) vst1q_u8(out + x, GeneralBlock16(line + x, lt));
  }
  for (; x < x1; ++x) out[x] = edge::Q7Inner(line + x, step, 0, q, r);
}

// Rows [y0, y1) of the horizontal pass, source to work plane.
void HorizontalRows(const uint8_t* src, int32_t width, int32_t y0, int32_t y1, const uint8_t* q,
                    int32_t r, const BlockTaps& t, uint8_t* work) {
  // Columns r .. width - r - 1 are interior; the others take the renormalised form.
  const int32_t x0 = r < width ? r : width;
  const int32_t x1 = width - r > x0 ? width - r : x0;
  for (int32_t y = y0; y < y1; ++y) {
    const uint8_t* s = src + static_cast<size_t>(y) * width;
    uint8_t* o = work + static_cast<size_t>(y) * width;
    for (int32_t x = 0; x < x0; ++x) o[x] = edge::Q7Border(s, 1, x, width, q, r);
    InteriorRun(s, 1, x0, x1, t, q, r, o);
    for (int32_t x = x1; x < width; ++x) o[x] = edge::Q7Border(s, 1, x, width, q, r);
  }
}

// Rows [y0, y1) of the vertical pass, work plane to destination.
void VerticalRows(const uint8_t* work, int32_t width, int32_t height, int32_t y0, int32_t y1,
                  const uint8_t* q, int32_t r, const BlockTaps& t, uint8_t* dst) {
  for (int32_t y = y0; y < y1; ++y) {
    uint8_t* o = dst + static_cast<size_t>(y) * width;
    if (edge::Q7IsBorder(y, height, r)) {
      for (int32_t x = 0; x < width; ++x) o[x] = edge::Q7Border(work + x, width, y, height, q, r);
      continue;
    }
    InteriorRun(work + static_cast<size_t>(y) * width, width, 0, width, t, q, r, o);
  }
}

// Both passes in bands of rows, so that the work rows a band needs are still in cache when the
// vertical pass reads them. Destination row y is written once the work rows up to y + r exist,
// that is after source rows up to y + r were read; later bands read only rows below: source and
// destination may be the same plane.
void BlurBands(const uint8_t* src, int32_t width, int32_t height, const uint8_t* q, int32_t r,
               uint8_t* work, uint8_t* dst) {
  const BlockTaps t = PrepareTaps(q, r);
  // About 128 KiB of work rows per band, at least 8 rows.
  const int32_t band = width >= 16384 ? 8 : 131072 / width;
  int32_t done = 0;  // work rows [0, done) are computed
  for (int32_t y0 = 0; y0 < height; y0 += band) {
    const int32_t y1 = y0 + band < height ? y0 + band : height;
    const int32_t need = static_cast<int32_t>(
        static_cast<int64_t>(y1) + r < height ? static_cast<int64_t>(y1) + r : height);
    if (need > done) {
      HorizontalRows(src, width, done, need, q, r, t, work);
      done = need;
    }
    VerticalRows(work, width, height, y0, y1, q, r, t, dst);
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
  // The vector passes hold at most 256 taps in their tables; a longer caller's kernel takes the
  // scalar passes, which give the same bytes.
  if (n > kMaxBlockTaps) return ref::GaussianBlurQ7(src, width, height, kernel, n, dst);
  const int32_t r = n / 2;
  uint8_t* work = static_cast<uint8_t*>(malloc(static_cast<size_t>(width) * height));
  if (work == nullptr) return 5;
  BlurBands(src, width, height, kernel, r, work, dst);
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
