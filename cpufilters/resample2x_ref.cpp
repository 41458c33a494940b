// resample2x_ref.cpp: scalar reference forms of the toolkit's own vector 2x kernels (three-channel
// box, corner-aligned upsamples), one pixel at a time; the vector forms finish their rows here.
#include <stddef.h>
#include <string.h>

#include "cpufilters/cpufilters_internal.h"

namespace ref {

namespace {

inline const uint8_t* Row(const uint8_t* p, ptrdiff_t y, int32_t step) { return p + y * step; }
inline uint8_t* Row(uint8_t* p, ptrdiff_t y, int32_t step) { return p + y * step; }

}  // namespace

void DownScale2AverageC3(uint8_t* dst, const uint8_t* src, int32_t srcWidthBytes,
                         int32_t srcHeight, int32_t srcStep, int32_t dstStep) {
  if (srcHeight < 2) return;
  const int32_t dw = srcWidthBytes / 6;  // output pixels
  const int32_t dh = srcHeight / 2;
  for (int32_t j = 0; j < dh; ++j) {
    const uint8_t* s0 = Row(src, 2 * j, srcStep);
    const uint8_t* s1 = Row(src, 2 * j + 1, srcStep);
    uint8_t* o = Row(dst, j, dstStep);
    for (int32_t x = 0; x < dw; ++x) {
      for (int32_t c = 0; c < 3; ++c) {
        const int32_t i = 6 * x + c;
        o[3 * x + c] = static_cast<uint8_t>((s0[i] + s0[i + 3] + s1[i] + s1[i + 3] + 2) >> 2);
      }
    }
  }
}

void UpScale2LinearC1Cols(const uint8_t* t, const uint8_t* b, uint8_t* o0, uint8_t* o1,
                          int32_t x0, int32_t width) {
  for (int32_t x = x0; x < width; ++x) {
    const int32_t xr = x + 1 < width ? x + 1 : width - 1;
    o0[2 * x] = t[x];
    o0[2 * x + 1] = static_cast<uint8_t>((t[x] + t[xr] + 1) >> 1);
    o1[2 * x] = static_cast<uint8_t>((t[x] + b[x] + 1) >> 1);
    o1[2 * x + 1] = static_cast<uint8_t>((t[x] + t[xr] + b[x] + b[xr] + 2) >> 2);
  }
}

void UpScale2LinearC3Cols(const uint8_t* t, const uint8_t* b, uint8_t* o0, uint8_t* o1,
                          int32_t x0, int32_t n) {
  for (int32_t p = x0; p < n; ++p) {
    const int32_t pr = p + 1 < n ? p + 1 : n - 1;
    for (int32_t c = 0; c < 3; ++c) {
      const int32_t tx = t[3 * p + c], tr = t[3 * pr + c];
      if (o0) {
        o0[6 * p + c] = static_cast<uint8_t>(tx);
        o0[6 * p + 3 + c] = static_cast<uint8_t>((tx + tr + 1) >> 1);
      }
      if (o1) {
        const int32_t bx = b[3 * p + c], br = b[3 * pr + c];
        o1[6 * p + c] = static_cast<uint8_t>((tx + bx + 1) >> 1);
        o1[6 * p + 3 + c] = static_cast<uint8_t>((tx + tr + bx + br + 2) >> 2);
      }
    }
  }
}

void UpScale2LinearC1(const uint8_t* src, uint8_t* dst, int32_t width, int32_t rows,
                      int32_t srcStep, int32_t dstStep) {
  if (width < 1) return;
  for (int32_t i = 0; i < rows; ++i) {
    UpScale2LinearC1Cols(Row(src, i, srcStep), Row(src, i + 1, srcStep), Row(dst, 2 * i, dstStep),
                         Row(dst, 2 * i + 1, dstStep), 0, width);
  }
}

void UpScale2LinearC3(const uint8_t* src, uint8_t* dst, int32_t widthBytes, int32_t rows,
                      int32_t srcStep, int32_t dstStep) {
  const int32_t n = widthBytes / 3;
  if (n < 1) return;
  for (int32_t i = 0; i < rows; ++i) {
    UpScale2LinearC3Cols(Row(src, i, srcStep), Row(src, i + 1, srcStep), Row(dst, 2 * i, dstStep),
                         Row(dst, 2 * i + 1, dstStep), 0, n);
  }
}

void UpScale2LinearC3LastRow(const uint8_t* src, uint8_t* dst, int32_t widthBytes,
                             int32_t unused, int32_t dstStep) {
  const int32_t n = widthBytes / 3;
  if (n < 1) return;
  UpScale2LinearC3Cols(src, nullptr, dst, nullptr, 0, n);
  memcpy(dst + dstStep, dst, 6 * static_cast<size_t>(n));
}

}  // namespace ref
