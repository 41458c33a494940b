// edge_canny.cpp: the fixed-point Canny edge detector: smoothing with a 7-tap kernel and a boost
// of 90, derivatives, the magnitude from the FRSQRTE and FRECPE estimates, Q10 suppression in eight
// direction cases, hysteresis from a 32768-bin histogram with depth-first following, and the slope
// marks. Read edge_canny_ref.cpp first for the smoothing and magnitude one sample at a time.
//
// Vector passes (NEON through base/simd.h, the estimates through its kaz_ helpers): the smoothing
// takes 8 interior samples per step with 32-bit lane sums (horizontal: while a block lies inside the
// interior columns; vertical: blocks from column 0 while 8 columns remain, the other columns one at
// a time in the scalar order, whose results may differ from the blocks'); the magnitude takes 4
// pixels per step.
// No load leaves a line.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/simd.h"
#include "cpufilters/edge_detect.h"
#include "cpufilters/edge_detect_internal.h"
#include "cpufilters/mat.h"

namespace {

constexpr uint8_t kCandidate = 128;
constexpr uint8_t kEdge = 16;
constexpr uint16_t kFixedKernel[7] = {1, 38, 244, 453, 244, 38, 1};
constexpr int32_t kBins = 32768;

inline size_t Count(int32_t rows, int32_t cols) { return static_cast<size_t>(rows) * cols; }

template <class T>
T* NewImage(int32_t rows, int32_t cols) {
  return static_cast<T*>(AlignedMalloc(Count(rows, cols) * sizeof(T), 64));
}

// Eight sums of tap k times the 8 bytes at first + k x tapStep, in two 32-bit halves.
inline void TapSums8(const uint8_t* first, ptrdiff_t tapStep, const uint16_t* taps, int32_t n,
                     uint32x4_t* lo, uint32x4_t* hi) {
  uint32x4_t l = vdupq_n_u32(0), h = vdupq_n_u32(0);
  for (int32_t k = 0; k < n; ++k) {
    const uint16x8_t v = vmovl_u8(vld1_u8(first + k * tapStep));
    l = vmlal_n_u16(l, vget_low_u16(v), taps[k]);
    h = vmlal_n_u16(h, vget_high_u16(v), taps[k]);
  }
  *lo = l;
  *hi = h;
}

inline uint32x4_t Scaled(uint32x4_t s, float factor) {
  return kaz_vcvtq_u32_f32(vmulq_n_f32(vcvtq_f32_u32(s), factor));
}

void SmoothHorizontal(const uint8_t* src, int32_t cols, int32_t rows, const uint16_t* taps,
                      int32_t r, float inv, uint8_t* work) {
  const int32_t n = 2 * r + 1;
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* s = src + Count(y, cols);
    uint8_t* o = work + Count(y, cols);
    int32_t x = 0;
    while (x < cols) {
      if (x < r || x >= cols - r) {
        uint32_t sum;
        uint16_t w;
        edge::CannyBorderSums(s, 1, x, cols, taps, r, &sum, &w);
        o[x++] = edge::CannyHBorder(sum, w);
      } else if (x + 8 <= cols - r) {
        uint32x4_t lo, hi;
        TapSums8(s + x - r, 1, taps, n, &lo, &hi);
        const uint16x8_t v = vcombine_u16(vqmovn_u32(Scaled(lo, inv)), vqmovn_u32(Scaled(hi, inv)));
        vst1_u8(o + x, vqmovn_u16(v));
        x += 8;
      } else {
        o[x] = edge::CannyHInner(edge::CannyInnerSum(s, 1, x, taps, r), inv);
        ++x;
      }
    }
  }
}

void SmoothVertical(const uint8_t* work, int32_t cols, int32_t rows, const uint16_t* taps,
                    int32_t r, float inv, uint16_t* out) {
  const int32_t n = 2 * r + 1;
  const float inv90 = inv * 90.0f;
  for (int32_t y = 0; y < rows; ++y) {
    uint16_t* o = out + Count(y, cols);
    if (y < r || y >= rows - r) {
      for (int32_t x = 0; x < cols; ++x) {
        uint32_t sum;
        uint16_t w;
        edge::CannyBorderSums(work + x, cols, y, rows, taps, r, &sum, &w);
        o[x] = edge::CannyVBorder(sum, w);
      }
      continue;
    }
    const uint8_t* first = work + Count(y - r, cols);
    int32_t x = 0;
    for (; x + 8 <= cols; x += 8) {
      uint32x4_t lo, hi;
      TapSums8(first + x, cols, taps, n, &lo, &hi);
      // The low 16 bits of the truncated products.
      vst1q_u16(o + x, vcombine_u16(vmovn_u32(Scaled(lo, inv90)), vmovn_u32(Scaled(hi, inv90))));
    }
    for (; x < cols; ++x)
      o[x] = edge::CannyVInnerScalar(edge::CannyInnerSum(work + x, cols, y, taps, r), inv);
  }
}

void MagnitudeRows(const int16_t* dx, const int16_t* dy, size_t count, uint16_t* mag) {
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const int16x4_t a = vld1_s16(dx + i), b = vld1_s16(dy + i);
    const uint32x4_t v = vaddq_u32(vreinterpretq_u32_s32(vmull_s16(a, a)),
                                   vreinterpretq_u32_s32(vmull_s16(b, b)));
    const float32x4_t e = kaz_vrecpeq_f32(kaz_vrsqrteq_f32(vcvtq_f32_u32(v)));
    vst1_u16(mag + i, vqmovn_u32(kaz_vcvtq_u32_f32(vaddq_f32(e, vdupq_n_f32(0.5f)))));
  }
  for (; i < count; ++i) mag[i] = edge::CannyMagnitudeOf(dx[i], dy[i]);
}

// A side's value: the 32-bit sum shifted right by 10 and kept as a signed 16-bit value.
inline int16_t Side(int32_t a, int32_t xperp, int32_t b, int32_t yperp) {
  const int64_t v = int64_t{a} * xperp + int64_t{b} * yperp;
  return static_cast<int16_t>(static_cast<int32_t>(static_cast<uint32_t>(v)) >> 10);
}

// Pixels that are in progress while CannyFollowEdges walks: 32 + 9 x (direction from the parent,
// 8 for the seed) + (next neighbour to test, 0..8). None of these is 0, 16 or 128.
constexpr int32_t kWalkBase = 32;
constexpr int32_t kSeedDirection = 8;
inline uint8_t WalkCode(int32_t from, int32_t next) {
  return static_cast<uint8_t>(kWalkBase + 9 * from + next);
}

}  // namespace

int32_t CannySmooth(const uint8_t* src, int32_t cols, int32_t rows, const uint16_t* kernel,
                    int32_t n, uint16_t* out) {
  if (src == nullptr || kernel == nullptr || out == nullptr || cols < 1 || rows < 1 || n < 1 ||
      n % 2 == 0)
    return 3;
  const int32_t r = n / 2;
  uint32_t total = 0;
  for (int32_t k = 0; k < n; ++k) total += kernel[k];
  const float inv = 1.0f / static_cast<float>(total);
  uint8_t* work = static_cast<uint8_t*>(malloc(Count(rows, cols)));
  if (work == nullptr) return -1;
  SmoothHorizontal(src, cols, rows, kernel, r, inv, work);
  SmoothVertical(work, cols, rows, kernel, r, inv, out);
  free(work);
  return 0;
}

int32_t CannySmoothImage(const uint8_t* src, int32_t rows, int32_t cols, uint16_t** out) {
  if (out == nullptr) return 3;
  *out = nullptr;
  if (src == nullptr || rows < 1 || cols < 1) return 3;
  uint16_t* img = NewImage<uint16_t>(rows, cols);
  if (img == nullptr) {
    fputs("Error allocating the smoothed image.\n", stderr);
    return -1;
  }
  const int32_t st = CannySmooth(src, cols, rows, kFixedKernel, 7, img);
  if (st != 0) {
    AlignedFree(img);
    return st;
  }
  *out = img;
  return 0;
}

void CannyDerivatives(const uint16_t* smoothed, int32_t rows, int32_t cols, int16_t** dx,
                      int16_t** dy) {
  if (dx == nullptr || dy == nullptr) return;
  *dx = nullptr;
  *dy = nullptr;
  if (smoothed == nullptr || rows < 1 || cols < 1) return;
  int16_t* gx = NewImage<int16_t>(rows, cols);
  *dx = gx;
  if (gx == nullptr) return;
  int16_t* gy = NewImage<int16_t>(rows, cols);
  *dy = gy;
  if (gy == nullptr) return;
  auto s = [&](int32_t y, int32_t x) { return int32_t{smoothed[Count(y, cols) + x]}; };
  for (int32_t y = 0; y < rows; ++y) {
    int16_t* o = gx + Count(y, cols);
    if (cols < 2) {
      o[0] = 0;
      continue;
    }
    o[0] = static_cast<int16_t>(s(y, 1) - s(y, 0));
    for (int32_t x = 1; x < cols - 1; ++x) o[x] = static_cast<int16_t>(s(y, x + 1) - s(y, x - 1));
    o[cols - 1] = static_cast<int16_t>(s(y, cols - 1) - s(y, cols - 2));
  }
  for (int32_t x = 0; x < cols; ++x) {
    if (rows < 2) {
      gy[x] = 0;
      continue;
    }
    gy[x] = static_cast<int16_t>(s(1, x) - s(0, x));
    for (int32_t y = 1; y < rows - 1; ++y)
      gy[Count(y, cols) + x] = static_cast<int16_t>(s(y + 1, x) - s(y - 1, x));
    gy[Count(rows - 1, cols) + x] = static_cast<int16_t>(s(rows - 1, x) - s(rows - 2, x));
  }
}

uint16_t* CannyMagnitude(const int16_t* dx, const int16_t* dy, int32_t rows, int32_t cols,
                         uint16_t** magnitude) {
  if (magnitude == nullptr) return nullptr;
  *magnitude = nullptr;
  if (dx == nullptr || dy == nullptr || rows < 1 || cols < 1) return nullptr;
  uint16_t* mag = NewImage<uint16_t>(rows, cols);
  if (mag == nullptr) {
    fputs("Error allocating the magnitude image.\n", stderr);
    return nullptr;
  }
  MagnitudeRows(dx, dy, Count(rows, cols), mag);
  *magnitude = mag;
  return mag;
}

void CannyNonMaxSuppression(const uint16_t* magnitude, const int16_t* dx, const int16_t* dy,
                            int32_t rows, int32_t cols, uint8_t* edge) {
  if (magnitude == nullptr || dx == nullptr || dy == nullptr || edge == nullptr || rows < 1 ||
      cols < 1)
    return;
  memset(edge, 0, static_cast<size_t>(cols));
  memset(edge + Count(rows - 1, cols), 0, static_cast<size_t>(cols));
  for (int32_t y = 0; y < rows; ++y) {
    edge[Count(y, cols)] = 0;
    edge[Count(y, cols) + cols - 1] = 0;
  }
  for (int32_t y = 1; y < rows - 1; ++y) {
    for (int32_t x = 1; x < cols - 1; ++x) {
      const size_t i = Count(y, cols) + x;
      // N(dr, dc): the magnitude dr rows below and dc columns to the right, as signed 16 bits.
      auto N = [&](int32_t dr, int32_t dc) {
        return int32_t{static_cast<int16_t>(magnitude[i + dr * static_cast<ptrdiff_t>(cols) + dc])};
      };
      const int32_t m = N(0, 0);
      if (m == 0) {
        edge[i] = 0;
        continue;
      }
      const int32_t gx = dx[i], gy = dy[i];
      const int32_t xperp = static_cast<int16_t>(-((gx * 1024) / m));
      const int32_t yperp = static_cast<int16_t>((gy * 1024) / m);
      int16_t first, second;
      if (gx >= 0) {
        if (gy >= 0) {
          if (gx >= gy) {  // case 1
            int32_t z1 = N(0, -1), z2 = N(-1, -1);
            first = Side(m - z1, xperp, z2 - z1, yperp);
            z1 = N(0, 1), z2 = N(1, 1);
            second = Side(m - z1, xperp, z2 - z1, yperp);
          } else {  // case 2
            int32_t z1 = N(-1, 0), z2 = N(-1, -1);
            first = Side(z1 - z2, xperp, z1 - m, yperp);
            z1 = N(1, 0), z2 = N(1, 1);
            second = Side(z1 - z2, xperp, z1 - m, yperp);
          }
        } else if (gx >= -gy) {  // case 3
          int32_t z1 = N(0, -1), z2 = N(1, -1);
          first = Side(m - z1, xperp, z1 - z2, yperp);
          z1 = N(0, 1), z2 = N(-1, 1);
          second = Side(m - z1, xperp, z1 - z2, yperp);
        } else {  // case 4
          int32_t z1 = N(1, 0), z2 = N(1, -1);
          first = Side(z1 - z2, xperp, m - z1, yperp);
          z1 = N(-1, 0), z2 = N(-1, 1);
          second = Side(z1 - z2, xperp, m - z1, yperp);
        }
      } else if (gy >= 0) {
        if (-gx >= gy) {  // case 5
          int32_t z1 = N(0, 1), z2 = N(-1, 1);
          first = Side(z1 - m, xperp, z2 - z1, yperp);
          z1 = N(0, -1), z2 = N(1, -1);
          second = Side(z1 - m, xperp, z2 - z1, yperp);
        } else {  // case 6
          int32_t z1 = N(-1, 0), z2 = N(-1, 1);
          first = Side(z2 - z1, xperp, z1 - m, yperp);
          z1 = N(1, 0), z2 = N(1, -1);
          second = Side(z2 - z1, xperp, z1 - m, yperp);
        }
      } else if (-gx > -gy) {  // case 7
        int32_t z1 = N(0, 1), z2 = N(1, 1);
        first = Side(z1 - m, xperp, z1 - z2, yperp);
        z1 = N(0, -1), z2 = N(-1, -1);
        second = Side(z1 - m, xperp, z1 - z2, yperp);
      } else {  // case 8
        int32_t z1 = N(1, 0), z2 = N(1, 1);
        first = Side(z2 - z1, xperp, m - z1, yperp);
        z1 = N(-1, 0), z2 = N(-1, -1);
        second = Side(z2 - z1, xperp, m - z1, yperp);
      }
      edge[i] = first <= 0 && second < 0 ? kCandidate : 0;
    }
  }
}

void CannyFollowEdges(uint8_t* edgeAt, const uint16_t* magnitudeAt, int32_t low, int32_t cols) {
  if (edgeAt == nullptr || magnitudeAt == nullptr || cols < 1) return;
  const ptrdiff_t c = cols;
  const ptrdiff_t offsets[8] = {1, -c + 1, -c, -c - 1, -1, c - 1, c, c + 1};
  const int16_t threshold = static_cast<int16_t>(low);
  // Depth first without a stack: each pixel on the current path holds, in place of its mark,
  // where it was entered from and which neighbour it tests next.
  const uint8_t seedMark = edgeAt[0];
  ptrdiff_t pos = 0;
  edgeAt[0] = WalkCode(kSeedDirection, 0);
  for (;;) {
    const int32_t code = edgeAt[pos] - kWalkBase;
    const int32_t from = code / 9, next = code % 9;
    if (next == 8) {
      if (from == kSeedDirection) break;
      edgeAt[pos] = kEdge;
      pos -= offsets[from];
      continue;
    }
    edgeAt[pos] = WalkCode(from, next + 1);
    const ptrdiff_t nb = pos + offsets[next];
    if (edgeAt[nb] == kCandidate && static_cast<int16_t>(magnitudeAt[nb]) > threshold) {
      edgeAt[nb] = WalkCode(next, 0);
      pos = nb;
    }
  }
  edgeAt[0] = seedMark;
}

int32_t CannyHysteresis(const uint16_t* magnitude, uint8_t* edge, int32_t rows, int32_t cols,
                        int32_t lowQ10, int32_t highQ10) {
  if (magnitude == nullptr || edge == nullptr || rows < 1 || cols < 1) return 3;
  for (int32_t y = 0; y < rows; ++y) {
    edge[Count(y, cols)] = 0;
    edge[Count(y, cols) + cols - 1] = 0;
  }
  memset(edge, 0, static_cast<size_t>(cols));
  memset(edge + Count(rows - 1, cols), 0, static_cast<size_t>(cols));
  const size_t count = Count(rows, cols);
  uint32_t* hist = static_cast<uint32_t*>(calloc(kBins, sizeof(uint32_t)));
  if (hist == nullptr) {
    memset(edge, 0, count);
    return -1;
  }
  // Candidates of negative (signed 16-bit) magnitude can never seed or join: not counted.
  for (size_t i = 0; i < count; ++i) {
    const int16_t m = static_cast<int16_t>(magnitude[i]);
    if (edge[i] == kCandidate && m >= 0) ++hist[m];
  }
  uint32_t total = 0;
  int32_t maxIndex = 0;
  for (int32_t i = 1; i < kBins; ++i) {
    total += hist[i];
    if (hist[i] != 0) maxIndex = i;
  }
  // The product stays in 32 bits, as the threshold rule has it (two million candidates at 1024
  // stay below 2^31).
  const int32_t wanted =
      static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(total) * highQ10)) >> 10;
  int32_t high = 1;
  uint32_t cumulative = hist[1];
  if (!(static_cast<int64_t>(cumulative) >= wanted || maxIndex - 1 <= 1)) {
    for (high = 2;; ++high) {
      cumulative += hist[high];
      if (static_cast<int64_t>(cumulative) >= wanted || high >= maxIndex - 1) break;
    }
  }
  free(hist);
  const int32_t low = static_cast<int32_t>((static_cast<uint32_t>(high) *
                                            static_cast<uint32_t>(lowQ10)) >> 10);
  for (size_t i = 0; i < count; ++i) {
    if (edge[i] != kCandidate || static_cast<int16_t>(magnitude[i]) < high) continue;
    edge[i] = kEdge;
    CannyFollowEdges(edge + i, magnitude + i, low, cols);
  }
  for (size_t i = 0; i < count; ++i)
    if (edge[i] != kEdge) edge[i] = 0;
  return 0;
}

uint8_t EdgeDirectionMark(int16_t x, int16_t y) {
  if (x == 0) return y == 0 ? 255 : 0;
  const int32_t s = (int32_t{y} * 1000) / x;
  return s >= -2747 && s <= 2748 ? 255 : 0;
}

void CannyEdgeDirections(const uint8_t* edge, const int16_t* dx, const int16_t* dy, int32_t rows,
                         int32_t cols, uint8_t* dirs, int32_t xtag, int32_t ytag) {
  if (edge == nullptr || dx == nullptr || dy == nullptr || dirs == nullptr || rows < 1 || cols < 1)
    return;
  const size_t count = Count(rows, cols);
  for (size_t i = 0; i < count; ++i) {
    if (edge[i] == 0) continue;
    const int16_t x = static_cast<int16_t>(xtag == 1 ? -dx[i] : dx[i]);
    const int16_t y = static_cast<int16_t>(ytag == -1 ? -dy[i] : dy[i]);
    dirs[i] = EdgeDirectionMark(x, y);
  }
}

int32_t CannyEdgeDetector(const uint8_t* image, int32_t rows, int32_t cols, int32_t lowQ10,
                          int32_t highQ10, uint8_t* edge, uint8_t* dirs) {
  if (image == nullptr || edge == nullptr || rows < 1 || cols < 1) return 3;
  uint16_t* smoothed = nullptr;
  int16_t* dx = nullptr;
  int16_t* dy = nullptr;
  uint16_t* mag = nullptr;
  // Unlike the detector this was built from, a failed step reports -1 instead of ending the
  // process, and nothing goes on with an image that is missing or was left unwritten.
  int32_t st = CannySmoothImage(image, rows, cols, &smoothed);
  if (st == 0) {
    CannyDerivatives(smoothed, rows, cols, &dx, &dy);
    if (dx == nullptr || dy == nullptr) st = -1;
  }
  if (st == 0 && CannyMagnitude(dx, dy, rows, cols, &mag) == nullptr) st = -1;
  if (st == 0) {
    CannyNonMaxSuppression(mag, dx, dy, rows, cols, edge);
    st = CannyHysteresis(mag, edge, rows, cols, lowQ10, highQ10);
  }
  if (st == 0 && dirs != nullptr) CannyEdgeDirections(edge, dx, dy, rows, cols, dirs, -1, -1);
  AlignedFree(smoothed);
  AlignedFree(dx);
  AlignedFree(dy);
  AlignedFree(mag);
  return st;
}

int32_t MakeGaussianKernelCanny(float** kernel, int32_t* n, float sigma) {
  if (kernel == nullptr || n == nullptr) return 3;
  *kernel = nullptr;
  const double count = 2.0 * ceil(2.5 * static_cast<double>(sigma)) + 1.0;
  if (!(count >= 1.0) || count > 2147483647.0) return 3;
  *n = static_cast<int32_t>(count);
  float* taps = static_cast<float*>(AlignedMalloc(sizeof(float) * static_cast<size_t>(*n), 64));
  if (taps == nullptr) {
    fputs("Error callocing the gaussian kernel array.\n", stderr);
    return -1;
  }
  const float s2 = sigma * sigma;
  const double norm = static_cast<double>(sigma) * 2.5066282731988805;
  float sum = 0.0f;
  for (int32_t i = 0; i < *n; ++i) {
    const double x = i - *n / 2;
    taps[i] = static_cast<float>(pow(2.71828, -0.5 * x * x / s2) / norm);
    sum += taps[i];
  }
  for (int32_t i = 0; i < *n; ++i) taps[i] /= sum;
  *kernel = taps;
  return 0;
}

double AngleRadians(double x, double y) {
  if (x == 0.0 && y == 0.0) return 0.0;
  const double a = atan(fabs(y) / fabs(x));
  if (x >= 0.0) return y >= 0.0 ? a : 6.283185307178 - a;
  return y >= 0.0 ? 3.141592653589 - a : 3.141592653589 + a;
}

uint32_t IntegerSqrt(uint32_t v) {
  uint32_t result = 0;
  for (uint32_t bit = 1u << 30; bit != 0; bit >>= 2) {
    if (v >= result + bit) {
      v -= result + bit;
      result = (result >> 1) + bit;
    } else {
      result >>= 1;
    }
  }
  return result;
}
