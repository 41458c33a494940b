// gauss_q7_ref.cpp: the Q7 Gaussian blur one sample at a time; GaussianBlurQ7 equals it.
#include <stdlib.h>

#include "cpufilters/edge_detect.h"
#include "cpufilters/edge_detect_internal.h"

namespace ref {

int32_t GaussianBlurQ7(const uint8_t* src, int32_t width, int32_t height, const uint8_t* kernel,
                       int32_t n, uint8_t* dst) {
  if (src == nullptr || dst == nullptr || kernel == nullptr || width < 1 || height < 1 || n < 1 ||
      n % 2 == 0)
    return 3;
  const int32_t r = n / 2;
  uint8_t* work = static_cast<uint8_t*>(malloc(static_cast<size_t>(width) * height));
  if (work == nullptr) return 5;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* s = src + static_cast<size_t>(y) * width;
    for (int32_t x = 0; x < width; ++x)
      work[static_cast<size_t>(y) * width + x] = edge::Q7IsBorder(x, width, r)
                                                     ? edge::Q7Border(s, 1, x, width, kernel, r)
                                                     : edge::Q7Inner(s, 1, x, kernel, r);
  }
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x)
      dst[static_cast<size_t>(y) * width + x] =
          edge::Q7IsBorder(y, height, r) ? edge::Q7Border(work + x, width, y, height, kernel, r)
                                         : edge::Q7Inner(work + x, width, y, kernel, r);
  }
  free(work);
  return 0;
}

}  // namespace ref
