// edge_canny_ref.cpp: the Canny smoothing and magnitude one sample at a time; CannySmooth and
// CannyMagnitude equal these byte for byte.
#include <stdlib.h>

#include "cpufilters/edge_detect.h"
#include "cpufilters/edge_detect_internal.h"

namespace ref {

int32_t CannySmooth(const uint8_t* src, int32_t cols, int32_t rows, const uint16_t* kernel,
                    int32_t n, uint16_t* out) {
  if (src == nullptr || kernel == nullptr || out == nullptr || cols < 1 || rows < 1 || n < 1 ||
      n % 2 == 0)
    return 3;
  const int32_t r = n / 2;
  uint32_t total = 0;
  for (int32_t k = 0; k < n; ++k) total += kernel[k];
  const float inv = 1.0f / static_cast<float>(total);
  const float inv90 = inv * 90.0f;
  uint8_t* work = static_cast<uint8_t*>(malloc(static_cast<size_t>(rows) * cols));
  if (work == nullptr) return -1;
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* s = src + static_cast<size_t>(y) * cols;
    for (int32_t x = 0; x < cols; ++x) {
      uint8_t v;
      if (x < r || x >= cols - r) {
        uint32_t sum;
        uint16_t w;
        edge::CannyBorderSums(s, 1, x, cols, kernel, r, &sum, &w);
        v = edge::CannyHBorder(sum, w);
      } else {
        v = edge::CannyHInner(edge::CannyInnerSum(s, 1, x, kernel, r), inv);
      }
      work[static_cast<size_t>(y) * cols + x] = v;
    }
  }
  // The vector form takes whole blocks of 8 columns of an interior row in the order S x (inv x 90).
  const int32_t vectorCols = cols & ~7;
  for (int32_t y = 0; y < rows; ++y) {
    for (int32_t x = 0; x < cols; ++x) {
      uint16_t v;
      if (y < r || y >= rows - r) {
        uint32_t sum;
        uint16_t w;
        edge::CannyBorderSums(work + x, cols, y, rows, kernel, r, &sum, &w);
        v = edge::CannyVBorder(sum, w);
      } else {
        const uint32_t sum = edge::CannyInnerSum(work + x, cols, y, kernel, r);
        v = x < vectorCols ? edge::CannyVInnerVector(sum, inv90)
                           : edge::CannyVInnerScalar(sum, inv);
      }
      out[static_cast<size_t>(y) * cols + x] = v;
    }
  }
  free(work);
  return 0;
}

void CannyMagnitudeRows(const int16_t* dx, const int16_t* dy, int32_t count, uint16_t* mag) {
  for (int32_t i = 0; i < count; ++i) mag[i] = edge::CannyMagnitudeOf(dx[i], dy[i]);
}

}  // namespace ref
