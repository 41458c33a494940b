// disc_sobel_ref.cpp: the Sobel magnitude one pixel at a time; SobelMagnitude equals it.
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "cpufilters/disc_sobel.h"

void CopySobelBorder(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height) {
  memcpy(dst, src, static_cast<size_t>(width));
  memcpy(dst + static_cast<size_t>(height - 1) * width,
         src + static_cast<size_t>(height - 1) * width, static_cast<size_t>(width));
  for (int32_t y = 1; y < height - 1; ++y) {
    const size_t row = static_cast<size_t>(y) * width;
    dst[row] = src[row];
    dst[row + width - 1] = src[row + width - 1];
  }
}

namespace ref {

void SobelMagnitudeRow(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* out,
                       int32_t x0, int32_t width) {
  for (int32_t x = x0; x < width - 1; ++x) {
    int32_t gx, gy;
    SobelGradient(a, b, c, x, &gx, &gy);
    out[x] = static_cast<uint8_t>(std::min((abs(gx) + abs(gy)) >> 1, 255));
  }
}

int32_t SobelMagnitude(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height) {
  if (src == nullptr || dst == nullptr || width < 2 || height < 2) return -1;
  CopySobelBorder(src, dst, width, height);
  for (int32_t y = 1; y < height - 1; ++y) {
    const uint8_t* a = src + static_cast<size_t>(y - 1) * width;
    SobelMagnitudeRow(a, a + width, a + 2 * static_cast<size_t>(width),
                      dst + static_cast<size_t>(y) * width, 1, width);
  }
  return 0;
}

}  // namespace ref
