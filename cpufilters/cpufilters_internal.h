// cpufilters_internal.h: what the toolkit's files share: the aligned-block constants, the
// same-size plane copy, and the scalar reference forms of the vector kernels (namespace ref,
// same names and arguments; the tests hold the vector forms to them byte for byte).
#ifndef KAZ_CPUFILTERS_INTERNAL_H
#define KAZ_CPUFILTERS_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "cpufilters/mat.h"

// Aligned block: request = round_up(size, align) + align + 8199, data = the largest multiple of
// align not above raw + align + 4103 (so >= 4104 bytes in front, >= 4096 behind the size).
constexpr size_t kAlignedSlackExtra = 8199;
constexpr size_t kAlignedFrontOffset = 4103;
constexpr size_t kMatAlign = 64;

// Bytes AlignedMalloc asks the system allocator for; 0 when align is not a power of two or the
// request does not fit.
size_t AlignedRequestSize(size_t size, size_t align);

// The equal-size copy of the plane operations: one block when the steps agree, else cols bytes
// per row at each record's own step.
void CopySameSizePlane(const Mat& src, const Mat& dst);

// The fixed-point YUV to B, G, R of the plane operations (shifts are arithmetic).
inline uint8_t ClampU8(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }
inline void YuvPixelToBgr(int32_t y, int32_t u, int32_t v, uint8_t* b, uint8_t* g, uint8_t* r) {
  const int32_t du = u - 128;
  const int32_t dv = v - 128;
  *b = ClampU8(y + ((57 * du) >> 5));
  *g = ClampU8(y - ((11 * du) >> 5) - ((23 * dv) >> 5));
  *r = ClampU8(y + ((45 * dv) >> 5));
}

// Vector rows that end with an overlapping block: blocks of 8 outputs from 0 while 8 more fit,
// then the last 8 once more (the outputs written twice get equal values). Needs n >= 8.
template <class Block>
inline void OverlappedBlocks8(int32_t n, Block block) {
  int32_t x = 0;
  for (; x + 8 <= n; x += 8) block(x);
  if (x < n) block(n - 8);
}

namespace ref {

void MatScaleU8(Mat& dst, const Mat& src, int32_t k);
void YuvToBgrPlanes(const Mat& y, const Mat& u, const Mat& v, Mat& b, Mat& g, Mat& r,
                    int32_t row0, int32_t row1);

int32_t BoxFilter3x3Rows(const uint8_t* src, int32_t width, int32_t height, int32_t srcStride,
                         uint8_t* dst, int32_t dstStride, int32_t row0, int32_t row1);
// Row y of the first/last-row rule into dst row y; one middle row (1 <= y <= height-2) into dstRow.
void BoxFilter3x3BorderRow(const uint8_t* src, int32_t width, int32_t height, int32_t srcStride,
                           uint8_t* dst, int32_t dstStride, int32_t y);
void BoxFilter3x3MiddleRow(const uint8_t* src, int32_t width, int32_t srcStride, uint8_t* dstRow,
                           int32_t y);

// Source columns [x0, width) of one corner-aligned row (top row o0 from t, lower row o1 from t and
// b); the three-channel form counts pixels and skips a null output row.
void UpScale2LinearC1Cols(const uint8_t* t, const uint8_t* b, uint8_t* o0, uint8_t* o1,
                          int32_t x0, int32_t width);
void UpScale2LinearC3Cols(const uint8_t* t, const uint8_t* b, uint8_t* o0, uint8_t* o1,
                          int32_t x0, int32_t n);
void DownScale2AverageC3(uint8_t* dst, const uint8_t* src, int32_t srcWidthBytes,
                         int32_t srcHeight, int32_t srcStep, int32_t dstStep);
void UpScale2LinearC1(const uint8_t* src, uint8_t* dst, int32_t width, int32_t rows,
                      int32_t srcStep, int32_t dstStep);
void UpScale2LinearC3(const uint8_t* src, uint8_t* dst, int32_t widthBytes, int32_t rows,
                      int32_t srcStep, int32_t dstStep);
void UpScale2LinearC3LastRow(const uint8_t* src, uint8_t* dst, int32_t widthBytes,
                             int32_t unused, int32_t dstStep);

int32_t MedianFilter3x3(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height);

}  // namespace ref

#endif
