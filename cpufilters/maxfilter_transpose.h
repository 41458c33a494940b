// maxfilter_transpose.h: the 3x3 maximum filter (grey dilation) of an 8-bit plane, the byte-plane
// transpose in 8x8 blocks, and NEON register-block routines that transpose small blocks of 8-,
// 16- and 32-bit values, some fused with running row sums of pixels or pixel products (the
// building blocks of integral images).
#ifndef KAZ_CPUFILTERS_MAXFILTER_TRANSPOSE_H
#define KAZ_CPUFILTERS_MAXFILTER_TRANSPOSE_H

#include <stdint.h>

#include "base/simd.h"

// Each output the maximum of the 3x3 window clipped to the image. Rows 0 .. height-2 go to the
// same dst rows and the last row to dst row dstHeight-1 (the last row for equal heights). 0; -1
// when the scratch row cannot be allocated, for a null plane, a side below 2, or a dstHeight
// below height - 1 (rows would land outside dst). dstWidth is not read.
int32_t MaxFilter3x3(const uint8_t* src, int32_t width, int32_t height, int32_t srcStride,
                     uint8_t* dst, int32_t dstWidth, int32_t dstHeight, int32_t dstStride);

// dst(x, y) = src(y, x): dst has width rows of height bytes. Whole 8x8 blocks only: a side that
// is not a multiple of 8 is rounded up, so the caller passes multiples of 8 or buffers with room
// for the rounded-up blocks on both sides.
void TransposePlaneU8(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height,
                      int32_t srcStride, int32_t dstStride);
// The same; the fourth argument is not read.
void TransposePlaneU8Twin(uint8_t* dst, const uint8_t* src, int32_t width, int32_t ignored,
                          int32_t height, int32_t srcStride, int32_t dstStride);

// Register blocks. A row of 8 bytes travels as one 8-byte vector, element c in byte c.

// Four rows of 8 x u16 in place: row k becomes (a[k], a[k+4], b[k], b[k+4], c[k], c[k+4], d[k],
// d[k+4]).
void Transpose4x4PairsU16(uint16_t* a, uint16_t* b, uint16_t* c, uint16_t* d);
// p = rows R0, R1 and q = rows R2, R3 (8 bytes each) in place: byte 4c + r of p then q = Rr[c].
void Transpose4x8U8(uint8_t* p, uint8_t* q);
// P(c) = the four rows' running sums up to column c (u16); out0 = (P(0), P(1)), out1 = (P(2),
// P(3)), out2 = (P(4), P(5)), out3 = (P(6), P(7)), each P four u16 in row order.
void RowPrefixSums4x8U16(uint8x8_t r0, uint8x8_t r1, uint8x8_t r2, uint8x8_t r3, uint16_t* out0,
                         uint16_t* out1, uint16_t* out2, uint16_t* out3);
// table[r x stride + c] = carry[r] + rr[0] + ... + rr[c] (stride in elements); then carry[r] =
// table[r x stride + 7]. Consecutive 8-column blocks with the carry zeroed per row make
// integral-table rows.
void RowPrefixSums4x8U32(uint32_t* table, int32_t stride, uint32_t* carry, uint8x8_t r0,
                         uint8x8_t r1, uint8x8_t r2, uint8x8_t r3);
// outc (four u32) = a_r[0] x b_r[0] + ... + a_r[c] x b_r[c] for rows r = 0..3.
void RowProductPrefix4x8U32(uint32_t* out0, uint32_t* out1, uint32_t* out2, uint32_t* out3,
                            uint32_t* out4, uint32_t* out5, uint32_t* out6, uint32_t* out7,
                            uint8x8_t a0, uint8x8_t a1, uint8x8_t a2, uint8x8_t a3, uint8x8_t b0,
                            uint8x8_t b1, uint8x8_t b2, uint8x8_t b3);
// Eight rows of four u32 in place: p0/p1 = column 0 of rows 0..3 / 4..7, p2/p3 column 2, p4/p5
// column 1, p6/p7 column 3 (columns in the order 0, 2, 1, 3).
void Transpose8x4U32(uint32_t* p0, uint32_t* p1, uint32_t* p2, uint32_t* p3, uint32_t* p4,
                     uint32_t* p5, uint32_t* p6, uint32_t* p7);
// As RowPrefixSums4x8U32 over products, table row r taking the pair (a_m, b_m) with m = 0, 2, 1, 3
// for r = 0, 1, 2, 3.
void RowProductPrefixSums4x8U32(uint32_t* table, int32_t stride, uint32_t* carry, uint8x8_t a0,
                                uint8x8_t a1, uint8x8_t a2, uint8x8_t a3, uint8x8_t b0,
                                uint8x8_t b1, uint8x8_t b2, uint8x8_t b3);

namespace ref {

// Scalar forms with the same arguments and results.
int32_t MaxFilter3x3(const uint8_t* src, int32_t width, int32_t height, int32_t srcStride,
                     uint8_t* dst, int32_t dstWidth, int32_t dstHeight, int32_t dstStride);
void TransposePlaneU8(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height,
                      int32_t srcStride, int32_t dstStride);
void Transpose4x4PairsU16(uint16_t* a, uint16_t* b, uint16_t* c, uint16_t* d);
void Transpose4x8U8(uint8_t* p, uint8_t* q);
void RowPrefixSums4x8U16(uint8x8_t r0, uint8x8_t r1, uint8x8_t r2, uint8x8_t r3, uint16_t* out0,
                         uint16_t* out1, uint16_t* out2, uint16_t* out3);
void RowPrefixSums4x8U32(uint32_t* table, int32_t stride, uint32_t* carry, uint8x8_t r0,
                         uint8x8_t r1, uint8x8_t r2, uint8x8_t r3);
void RowProductPrefix4x8U32(uint32_t* out0, uint32_t* out1, uint32_t* out2, uint32_t* out3,
                            uint32_t* out4, uint32_t* out5, uint32_t* out6, uint32_t* out7,
                            uint8x8_t a0, uint8x8_t a1, uint8x8_t a2, uint8x8_t a3, uint8x8_t b0,
                            uint8x8_t b1, uint8x8_t b2, uint8x8_t b3);
void Transpose8x4U32(uint32_t* p0, uint32_t* p1, uint32_t* p2, uint32_t* p3, uint32_t* p4,
                     uint32_t* p5, uint32_t* p6, uint32_t* p7);
void RowProductPrefixSums4x8U32(uint32_t* table, int32_t stride, uint32_t* carry, uint8x8_t a0,
                                uint8x8_t a1, uint8x8_t a2, uint8x8_t a3, uint8x8_t b0,
                                uint8x8_t b1, uint8x8_t b2, uint8x8_t b3);

}  // namespace ref

#endif
