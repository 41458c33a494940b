// colour_kernels.h: row-loop converters between 8-bit YUV layouts and packed B, G, R pixels in
// Q14 fixed point (full-range BT.601, no 16..235 scaling), the merge of three planes into one
// packed three-byte plane and its split, and mask binarisation with a count. Raw planes (pointer
// plus byte stride); nothing is allocated, no state is kept.
#ifndef KAZ_CPUFILTERS_COLOUR_KERNELS_H
#define KAZ_CPUFILTERS_COLOUR_KERNELS_H

#include <stdint.h>

// Nothing happens for a null pointer or height < 1 (height < 2 for the two NV21 kernels); rows
// narrower than one pixel are skipped. Output pixels are the bytes B, G, R.

// Three full-size planes that share srcStride. 16 pixels per vector step when width >= 16 and the
// output row overlaps none of the row's three input rows; the rest (and rows that fail the test)
// scalar, with the same results.
void Yuv444ToBgr(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t srcStride,
                 int32_t width, int32_t height, uint8_t* dst, int32_t dstStride);
// Half-size chroma planes whose stride is yStride >> 1; chroma of (row, col) at
// (row >> 1) x (yStride >> 1) + (col >> 1).
void I420ToBgr(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t yStride,
               int32_t width, int32_t height, uint8_t* dst, int32_t dstStride);
// One interleaved chroma row (V, U) per two luma rows; height / 2 row pairs and width / 2 column
// pairs are converted (an odd last row or column is not written).
void NV21ToBgr(const uint8_t* y, int32_t yStride, const uint8_t* vu, int32_t vuStride,
               int32_t width, int32_t height, uint8_t* dst, int32_t dstStride);
// Per 2x2 block: four Y bytes and one V, U pair, each chroma value the block average (rounded
// down) of four separately rounded terms, plus 128 and clamped.
void BgrToNV21(const uint8_t* src, int32_t width, int32_t height, int32_t srcStride, uint8_t* y,
               int32_t yStride, uint8_t* vu, int32_t vuStride);
// dst[3x + k] = pk[x]; 16 pixels per vector step when width >= 16 and no plane overlaps another.
void MergePlanesToC3(const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, int32_t srcStride,
                     int32_t width, int32_t height, uint8_t* dst, int32_t dstStride);
// pk[x] = src[3x + k]; vector steps under the same conditions.
void SplitC3ToPlanes(uint8_t* p0, uint8_t* p1, uint8_t* p2, int32_t planeStride, int32_t width,
                     int32_t height, const uint8_t* src, int32_t srcStride);
// *count = 0 (also for an empty area); then every non-zero byte becomes 255 and is counted.
void BinarizeAndCount(uint32_t* count, uint8_t* plane, int32_t width, int32_t height,
                      int32_t stride);

// The per-pixel Q14 conversion shared by the three YUV converters (>> is arithmetic).
inline uint8_t ClampQ14(int32_t v) {
  v >>= 14;
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}
inline void YuvQ14ToBgr(int32_t y, int32_t u, int32_t v, uint8_t* bgr) {
  const int32_t yy = 16384 * y + 8192;
  const int32_t du = u - 128;
  const int32_t dv = v - 128;
  bgr[0] = ClampQ14(yy + 29049 * du);
  bgr[1] = ClampQ14(yy - 11698 * dv - 5636 * du);
  bgr[2] = ClampQ14(yy + 22987 * dv);
}

namespace ref {

// Scalar forms of the three vector kernels, pixel by pixel in the order the vector paths fall
// back to.
void Yuv444ToBgr(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t srcStride,
                 int32_t width, int32_t height, uint8_t* dst, int32_t dstStride);
void MergePlanesToC3(const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, int32_t srcStride,
                     int32_t width, int32_t height, uint8_t* dst, int32_t dstStride);
void SplitC3ToPlanes(uint8_t* p0, uint8_t* p1, uint8_t* p2, int32_t planeStride, int32_t width,
                     int32_t height, const uint8_t* src, int32_t srcStride);

}  // namespace ref

#endif
