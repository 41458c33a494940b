// edge_gradient.cpp: the gradient edge detector: Q7 smoothing, central differences, rounded
// magnitude, suppression by interpolation between the two neighbours nearest to the gradient
// direction, histogram thresholds and single-path chain tracing. Double precision where the
// results are defined in it; everything else in int32.
#include <math.h>
#include <stdlib.h>
#include <stdint.h>
#include <string.h>

#include "cpufilters/edge_detect.h"

namespace {

constexpr uint8_t kCandidate = 128;
constexpr uint8_t kEdge = 255;
constexpr int32_t kBins = 1024;

bool PlaneArgs(const void* a, const void* b, int32_t width, int32_t height) {
  return a != nullptr && b != nullptr && width >= 1 && height >= 1;
}

inline size_t At(int32_t x, int32_t y, int32_t width) {
  return static_cast<size_t>(y) * width + x;
}

// (1 - w) a + w b in double precision.
inline double Lerp(double w, int32_t a, int32_t b) { return (1.0 - w) * a + w * b; }

// Steps 5a-5d over the candidates; magnitudes beyond the histogram count at its nearer end.
void Thresholds(const int32_t* mag, int32_t width, int32_t height, const uint8_t* marks,
                double thigh, double tlow, int32_t* high, int32_t* low) {
  uint32_t hist[kBins];
  memset(hist, 0, sizeof hist);
  const size_t count = static_cast<size_t>(width) * height;
  for (size_t i = 0; i < count; ++i) {
    if (marks[i] != kCandidate) continue;
    const int32_t m = mag[i];
    ++hist[m < 0 ? 0 : (m >= kBins ? kBins - 1 : m)];
  }
  uint64_t total = 0;
  int32_t maxIndex = 0;
  for (int32_t i = 0; i < kBins; ++i) {
    total += hist[i];
    if (i >= 1 && hist[i] != 0) maxIndex = i;
  }
  int32_t h = 1;
  if (maxIndex - 1 > 1) {
    const double wanted = trunc(static_cast<double>(total) * thigh + 0.5);
    uint64_t cumulative = hist[1];
    if (static_cast<double>(cumulative) < wanted) {
      h = 2;
      for (;; ++h) {
        cumulative += hist[h];
        if (h >= maxIndex - 1 || static_cast<double>(cumulative) >= wanted) break;
      }
    }
  }
  *high = h;
  const double l = trunc(h * tlow + 0.5);
  *low = l >= 2147483647.0 ? INT32_MAX : (l <= -2147483648.0 || l != l ? INT32_MIN : static_cast<int32_t>(l));
}

// One chain from (x, y): the first qualifying neighbour in the fixed order becomes the current
// pixel, until none qualifies. Neighbours outside the plane are never looked at, so candidates
// on the border ring of a caller's marks end their chain there.
void Trace(int32_t x, int32_t y, int32_t low, uint8_t* marks, const int32_t* mag, int32_t width,
           int32_t height) {
  static const int32_t kDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
  static const int32_t kDy[8] = {0, 1, 1, 1, 0, -1, -1, -1};
  for (;;) {
    bool moved = false;
    for (int d = 0; d < 8; ++d) {
      const int32_t nx = x + kDx[d], ny = y + kDy[d];
      if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
      const size_t i = At(nx, ny, width);
      if (marks[i] == kCandidate && mag[i] >= low) {
        marks[i] = kEdge;
        x = nx;
        y = ny;
        moved = true;
        break;
      }
    }
    if (!moved) return;
  }
}

}  // namespace

void CentralGradients(const uint8_t* src, int32_t width, int32_t height, int32_t* gx,
                      int32_t* gy) {
  if (!PlaneArgs(src, gx, width, height) || gy == nullptr) return;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 1; x < width - 1; ++x)
      gx[At(x, y, width)] = int32_t{src[At(x + 1, y, width)]} - src[At(x - 1, y, width)];
  for (int32_t y = 1; y < height - 1; ++y)
    for (int32_t x = 0; x < width; ++x)
      gy[At(x, y, width)] = int32_t{src[At(x, y + 1, width)]} - src[At(x, y - 1, width)];
}

void GradientMagnitude(const int32_t* gx, const int32_t* gy, int32_t width, int32_t height,
                       int32_t* mag) {
  if (!PlaneArgs(gx, gy, width, height) || mag == nullptr) return;
  const size_t count = static_cast<size_t>(width) * height;
  for (size_t i = 0; i < count; ++i) {
    // The squares of 8-bit differences fit 32 bits; 64-bit products keep wider input defined.
    const double sum = static_cast<double>(int64_t{gx[i]} * gx[i]) +
                       static_cast<double>(int64_t{gy[i]} * gy[i]);
    mag[i] = static_cast<int32_t>(sqrt(sum) + 0.5);
  }
}

void SuppressNonMaxima(const int32_t* mag, const int32_t* gx, const int32_t* gy, int32_t width,
                       int32_t height, uint8_t* dst) {
  if (!PlaneArgs(mag, gx, width, height) || gy == nullptr || dst == nullptr) return;
  for (int32_t x = 0; x < width; ++x) {
    dst[At(x, 0, width)] = 0;
    dst[At(x, height - 1, width)] = 0;
  }
  for (int32_t y = 0; y < height; ++y) {
    dst[At(0, y, width)] = 0;
    dst[At(width - 1, y, width)] = 0;
  }
  for (int32_t y = 1; y < height - 1; ++y) {
    for (int32_t x = 1; x < width - 1; ++x) {
      const size_t i = At(x, y, width);
      const int32_t m = mag[i];
      if (m == 0) {
        dst[i] = 0;
        continue;
      }
      const int32_t ax = abs(gx[i]), ay = abs(gy[i]);
      const bool positive = static_cast<int64_t>(gx[i]) * gy[i] > 0;
      auto M = [&](int32_t cx, int32_t cy) { return mag[At(cx, cy, width)]; };
      double first, second;
      if (ay > ax) {
        const double w = static_cast<double>(ax) / ay;
        first = Lerp(w, M(x, y - 1), positive ? M(x - 1, y - 1) : M(x + 1, y - 1));
        second = Lerp(w, M(x, y + 1), positive ? M(x + 1, y + 1) : M(x - 1, y + 1));
      } else {
        const double w = static_cast<double>(ay) / ax;
        first = Lerp(w, M(x + 1, y), positive ? M(x + 1, y + 1) : M(x + 1, y - 1));
        second = Lerp(w, M(x - 1, y), positive ? M(x - 1, y - 1) : M(x - 1, y + 1));
      }
      dst[i] = first <= m && second <= m ? kCandidate : 0;
    }
  }
}

void HysteresisThresholds(const int32_t* mag, int32_t width, int32_t height, int32_t* high,
                          int32_t* low, const uint8_t* marks, double thigh, double tlow) {
  if (!PlaneArgs(mag, marks, width, height) || high == nullptr || low == nullptr) return;
  Thresholds(mag, width, height, marks, thigh, tlow, high, low);
}

void TraceEdgeChain(int32_t row, int32_t column, int32_t low, uint8_t* marks, const int32_t* mag,
                    int32_t width) {
  if (marks == nullptr || mag == nullptr || width < 1 || row < 0 || column < 0 || column >= width)
    return;
  // The tracer is given no height: the marks below the seed's rows must end before the plane's
  // last row (as the suppression leaves them).
  Trace(column, row, low, marks, mag, width, INT32_MAX);
}

void ApplyHysteresis(const int32_t* mag, int32_t width, int32_t height, uint8_t* dst, double tlow,
                     double thigh) {
  if (!PlaneArgs(mag, dst, width, height)) return;
  int32_t high = 1, low = 1;
  Thresholds(mag, width, height, dst, thigh, tlow, &high, &low);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const size_t i = At(x, y, width);
      if (dst[i] != kCandidate || mag[i] < high) continue;
      dst[i] = kEdge;
      Trace(x, y, low, dst, mag, width, height);
    }
  }
  const size_t count = static_cast<size_t>(width) * height;
  for (size_t i = 0; i < count; ++i)
    if (dst[i] != kEdge) dst[i] = 0;
}

void GradientEdgeDetector(const uint8_t* src, int32_t width, int32_t height, uint8_t* dst,
                          double sigma, double tlow, double thigh) {
  if (!PlaneArgs(src, dst, width, height)) return;
  const size_t count = static_cast<size_t>(width) * height;
  // Zeroed work images: the difference steps leave gx's first and last column and gy's first and
  // last row at 0, and a failed smoothing leaves the smoothed plane 0.
  uint8_t* smoothed = static_cast<uint8_t*>(calloc(count, 1));
  int32_t* gx = static_cast<int32_t*>(calloc(count, sizeof(int32_t)));
  int32_t* gy = static_cast<int32_t*>(calloc(count, sizeof(int32_t)));
  int32_t* mag = static_cast<int32_t*>(calloc(count, sizeof(int32_t)));
  if (smoothed != nullptr && gx != nullptr && gy != nullptr && mag != nullptr) {
    GaussianBlurQ7Sigma(src, width, height, smoothed, sigma);
    CentralGradients(smoothed, width, height, gx, gy);
    GradientMagnitude(gx, gy, width, height, mag);
    SuppressNonMaxima(mag, gx, gy, width, height, dst);
    ApplyHysteresis(mag, width, height, dst, tlow, thigh);
  }
  free(smoothed);
  free(gx);
  free(gy);
  free(mag);
}
