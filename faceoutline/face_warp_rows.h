// face_warp_rows.h: the row kernels of the face crop warp and its conversions, in a vector form
// (face_warp_simd.cpp) and a scalar reference under the same names in namespace ref
// (face_warp_ref.cpp) that gives the same bytes.
#ifndef KAZ_FACEOUTLINE_FACE_WARP_ROWS_H
#define KAZ_FACEOUTLINE_FACE_WARP_ROWS_H

#include <stdint.h>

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
