// gauss_smooth_ref.cpp: the Gaussian passes one sample at a time; the vector passes equal them.
#include "cpufilters/gauss_smooth.h"
#include "cpufilters/gauss_smooth_rows.h"

namespace ref {

void GaussRowsH(const uint8_t* src, int32_t width, int32_t rows, const uint16_t* kernel,
                int32_t taps, uint8_t* dst, float scale) {
  const int32_t half = taps / 2;
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* s = src + static_cast<size_t>(width) * y;
    uint8_t* o = dst + static_cast<size_t>(width) * y;
    GaussRowEdges(s, width, kernel, taps, o);
    for (int32_t x = half; x < width - half; ++x)
      o[x] = GaussMiddleSample(s, x, kernel, taps, scale);
  }
}

void GaussRowsVDirect(const uint8_t* src, int32_t width, int32_t rows, const uint16_t* kernel,
                      int32_t taps, uint8_t* dst, float scale) {
  for (int32_t r = 0; r < rows; ++r) {
    uint8_t* o = dst + static_cast<size_t>(width) * r;
    for (int32_t x = 0; x < width; ++x)
      o[x] = GaussVerticalSample(src, width, r, x, kernel, taps, scale);
  }
}

}  // namespace ref
