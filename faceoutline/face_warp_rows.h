// face_warp_rows.h: the row kernels of the face crop warp and its conversions, in a vector form
// (face_warp_simd.cpp) and a scalar reference under the same names in namespace ref
// (face_warp_ref.cpp) that gives the same bytes.
#ifndef KAZ_FACEOUTLINE_FACE_WARP_ROWS_H
#define KAZ_FACEOUTLINE_FACE_WARP_ROWS_H

#include <stdint.h>

#include "base/simd.h"
#include "kaz_luma_veil.h"

// The positions of n crop pixels of row i from column j0: xs[k], ys[k] for column j0 + k.
typedef void (*KazfoRowPositions)(const void* ctx, int32_t i, int32_t j0, int32_t n, float* xs,
                                  float* ys);

// An NV12 or NV21 source as the block kernel reads it.
struct KazfoNvSource {
  const uint8_t* luma;
  int64_t lumaStride;
  const uint8_t* chroma;  // interleaved pairs
  int64_t chromaStride;
  int32_t width, height;  // even, at least 2
  int32_t vFirst;         // 1 for NV21 (pairs V, U), 0 for NV12
};

// (1 - fy) ((1 - fx) a + fx b) + fy ((1 - fx) c + fx d), multiplies and adds one by one.
inline float kazfoBlend(float fx, float fy, float a, float b, float c, float d) {
  return (1.0f - fy) * ((1.0f - fx) * a + fx * b) + fy * ((1.0f - fx) * c + fx * d);
}

// The chroma pair of a 2 x 2 block from the cell (x0, y0) and fractions (fx, fy) of its top-right
// pixel: pair p = x0 with the low bit cleared blends with the next pair q = min(p + 2, width - 2)
// by fx / 2 and with the next chroma row (the last row stands for itself) by fy; each byte
// truncated toward zero, not clamped. pair[0] and pair[1] in stored order.
inline void kazfoNvChromaPair(const KazfoNvSource& src, int32_t x0, int32_t y0, float fx, float fy,
                              int32_t pair[2]) {
  const int32_t p = x0 & ~1;
  const int32_t q = p + 2 < src.width - 2 ? p + 2 : src.width - 2;
  const int32_t r0 = y0 / 2;
  const int32_t r1 = r0 + 1 < src.height / 2 - 1 ? r0 + 1 : src.height / 2 - 1;
  const float h = fx * 0.5f;
  const uint8_t* c0 = src.chroma + r0 * src.chromaStride;
  const uint8_t* c1 = src.chroma + r1 * src.chromaStride;
  for (int32_t k = 0; k < 2; ++k)
    pair[k] = kaz_fcvtzs_s32(kazfoBlend(h, fy, c0[p + k], c0[q + k], c1[p + k], c1[q + k]));
}

// One row pair of groups x 8 crop pixels at the positions xs[r][k], ys[r][k] of rows r = 0, 1,
// written as B, G, R bytes to d0 and d1. Positions are truncated and clamped into the valid area
// with their fractions kept unclamped; luma and chroma are not clamped before the 13-bit
// conversion, whose channels saturate. Each 2 x 2 block takes its chroma at the position of its
// top-right pixel.
void kazfoNvWarpGroups(const KazfoNvSource& src, const float* const xs[2], const float* const ys[2],
                       int32_t groups, uint8_t* d0, uint8_t* d1);
// (117 B + 601 G + 306 R) >> 10 for n pixels.
void kazfoBgrToGrayRow(const uint8_t* bgr, uint8_t* gray, int32_t n);
// One row pair of the 13-bit NV21 conversion without interpolation, width even.
void kazfoNv21ToBgr13RowPair(const uint8_t* y0, const uint8_t* y1, const uint8_t* vu, uint8_t* d0,
                             uint8_t* d1, int32_t width);

// The same for n (even) pixels one block at a time, for the columns after the groups: positions
// floored; outside the valid area luma 0, and chroma (128, 128) unless both right-hand pixels of
// the block are inside; luma and chroma clamped to 0..255.
void kazfoNvWarpBlocks(const KazfoNvSource& src, const float* const xs[2], const float* const ys[2],
                       int32_t n, uint8_t* d0, uint8_t* d1);

// The NV12/NV21 warp (grouped columns, then blocks) and the YV12 warp of a whole crop, with the
// positions of pos. 0; 3 for a missing plane, an odd crop side (NV) or a source side below 2;
// YV12: 3 for an odd side, 5 when its temporary cannot be made, else the release status.
int32_t kazfoWarpNv(const KAZ_IMAGE* src, KazfoRowPositions pos, const void* ctx, KAZ_IMAGE* dst);
int32_t kazfoWarpYv12(const KAZ_IMAGE* src, KazfoRowPositions pos, const void* ctx,
                      KAZ_IMAGE* dst);

namespace ref {
void kazfoNvWarpGroups(const KazfoNvSource& src, const float* const xs[2], const float* const ys[2],
                       int32_t groups, uint8_t* d0, uint8_t* d1);
void kazfoBgrToGrayRow(const uint8_t* bgr, uint8_t* gray, int32_t n);
void kazfoNv21ToBgr13RowPair(const uint8_t* y0, const uint8_t* y1, const uint8_t* vu, uint8_t* d0,
                             uint8_t* d1, int32_t width);
}  // namespace ref

#endif
