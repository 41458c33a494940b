// kaz_resize_uv.h: the bilinear row resize of interleaved two-channel (chroma) planes, and the
// conventions that every second-generation resampler shares: coordinate mapping, 8-bit weights,
// the rounded vertical combine, and the report of a missing working block.
#ifndef KAZ_IMGPROC_RESIZE_UV_H
#define KAZ_IMGPROC_RESIZE_UV_H

#include <stdint.h>

#include "kaz_luma_veil.h"

#ifdef __cplusplus
extern "C" {
#endif

// Resizes destination rows [row0, row1) of a format-41 plane (width in pixel pairs, stride in
// bytes) from the whole source; both channels stay in their stored order. 0 success (also when
// row0 >= row1 or the destination width is 0: nothing written); 3 null record or plane, negative
// row0, row1 beyond the destination, a side below 1, or a source beyond the tables' 16-bit limits
// (32768 pairs, 65535 rows); 5 working memory missing (logged). Nothing is written unless 0.
int32_t kazResizeUVRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1);

#ifdef __cplusplus
}
#endif

// Row kernel behind kazResizeUVRows; the caller has checked sizes and range. 0, or 5 when a working
// block cannot be had (reported, nothing written).
int32_t kazResizeUVPlaneRows(uint8_t* dst, const uint8_t* src, int32_t srcW, int32_t srcH,
                             int32_t srcStride, int32_t dstW, int32_t dstH, int32_t dstStride,
                             int32_t row0, int32_t row1);

// Horizontal pass: out[2i + c] = src[x0[i] + c] * ((1 << shift) - w[i]) + src[x1[i] + c] * w[i];
// 8 pixels per vector step, the rest one at a time. x0 and x1 are byte offsets of pixel pairs.
void kazBilinearRowUV(const uint8_t* src, uint16_t* out, int32_t dstW, const uint16_t* x0,
                      const uint16_t* x1, const uint16_t* w, int32_t shift);

// Vertical combine of two horizontally interpolated rows (values scaled by 256):
// out[k] = (a[k] * (256 - wy) + b[k] * wy + 32768) >> 16; 16 bytes per step, then 8, then single.
void kazBilinearCombineRows(const uint16_t* a, const uint16_t* b, uint8_t* out, int32_t n,
                            int32_t wy);

// Coordinate mapping of the bilinear families, in single precision exactly as written:
// r = S / D, f = (i + 0.5) * r - 0.5, i0 = trunc(f), i1 = min(trunc(f + 1), S - 1),
// w = trunc(|f - i0| * 256) (weight of i1). i0 is not limited; callers that need it limit it.
struct kazBilinearTap {
  int32_t i0;
  int32_t i1;
  int32_t w;
};
kazBilinearTap kazBilinearMap(int32_t srcSize, int32_t dstSize, int32_t i);

// Rounded combine of two 16-bit horizontal samples with an 8-bit vertical weight.
inline uint8_t kazBilinearCombine(uint32_t a, uint32_t b, uint32_t wy) {
  return static_cast<uint8_t>((a * (256u - wy) + b * wy + 32768u) >> 16);
}

// The report of a missing working block or context: "%s %d ptr=%p\n" with the file name the
// second-generation resamplers report under, the given line and the null pointer.
void kazResizeV1LogMissing(int32_t line, const void* ptr);

namespace ref {
// One pixel, one byte at a time; the readable form of the two passes.
void kazBilinearRowUV(const uint8_t* src, uint16_t* out, int32_t dstW, const uint16_t* x0,
                      const uint16_t* x1, const uint16_t* w, int32_t shift);
void kazBilinearCombineRows(const uint16_t* a, const uint16_t* b, uint8_t* out, int32_t n,
                            int32_t wy);
}  // namespace ref

#endif
