// colour_kernels_ref.cpp: scalar forms of the vectorised colour kernels, one pixel at a time.
#include <stddef.h>

#include "cpufilters/colour_kernels.h"

namespace ref {

void Yuv444ToBgr(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t srcStride,
                 int32_t width, int32_t height, uint8_t* dst, int32_t dstStride) {
  if (!y || !u || !v || !dst) return;
  for (int32_t row = 0; row < height; ++row) {
    const ptrdiff_t s = static_cast<ptrdiff_t>(row) * srcStride;
    uint8_t* d = dst + static_cast<ptrdiff_t>(row) * dstStride;
    for (int32_t x = 0; x < width; ++x) YuvQ14ToBgr(y[s + x], u[s + x], v[s + x], d + 3 * x);
  }
}

void MergePlanesToC3(const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, int32_t srcStride,
                     int32_t width, int32_t height, uint8_t* dst, int32_t dstStride) {
  if (!p0 || !p1 || !p2 || !dst) return;
  const uint8_t* planes[3] = {p0, p1, p2};
  for (int32_t row = 0; row < height; ++row) {
    uint8_t* d = dst + static_cast<ptrdiff_t>(row) * dstStride;
    for (int32_t x = 0; x < width; ++x) {
      for (int k = 0; k < 3; ++k) d[3 * x + k] = planes[k][static_cast<ptrdiff_t>(row) * srcStride + x];
    }
  }
}

void SplitC3ToPlanes(uint8_t* p0, uint8_t* p1, uint8_t* p2, int32_t planeStride, int32_t width,
                     int32_t height, const uint8_t* src, int32_t srcStride) {
  if (!p0 || !p1 || !p2 || !src) return;
  uint8_t* planes[3] = {p0, p1, p2};
  for (int32_t row = 0; row < height; ++row) {
    const uint8_t* s = src + static_cast<ptrdiff_t>(row) * srcStride;
    for (int32_t x = 0; x < width; ++x) {
      for (int k = 0; k < 3; ++k) planes[k][static_cast<ptrdiff_t>(row) * planeStride + x] = s[3 * x + k];
    }
  }
}

}  // namespace ref
