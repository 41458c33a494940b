// disc_blur.h: the disc half-width table and the disc blurs of the refocus pipelines: row-band
// kernels over row prefix sums (vector groups of eight equal radii, scalar pixels elsewhere), their
// scalar references, and the stage functions that split a plane into three bands.
//
// Planes (Mat records, read through data and step):
//   radius map, sharp planes, weight plane, unpadded outputs: uint8, W x H;
//   DiskBlurShineRows' output and the highlight plane: uint8, pixel (x, y) at (x + pad, y + pad);
//   integrals S, K: int32 row prefix sums padded by pad (row_integrals.cpp's layout), row stride
//   in elements = the first integral's column count (K, and S_V, use S's / S_U's stride).
// A disc of radius r at (x, y) sums I[y + pad + dy][x + pad + h] - I[y + pad + dy][x + pad - h - 1]
// over dy = -r..r with h = table[r][26 + dy], in wrapping 32-bit arithmetic. Radii above 26 use
// row 26 of the table; look-ups outside the integral plane read 0 left of it and the row's last
// column right of it, and rows outside it add nothing, so a radius larger than pad stays inside
// the buffers.
#ifndef KAZ_REFOCUS_DISC_BLUR_H
#define KAZ_REFOCUS_DISC_BLUR_H

#include <stdint.h>

#include "cpufilters/mat.h"

constexpr int32_t kDiscMaxRadius = 26;
constexpr int32_t kDiscTableWidth = 2 * kDiscMaxRadius + 1;

// Process-wide; the pipelines refill it at the start of every run, the kernels only read it.
extern int32_t DiscHalfWidthTable[kDiscMaxRadius + 1][kDiscTableWidth];

// T[r][k] = floor(sqrt(max(r^2 - dy^2, 0)) + 0.5) with dy = k - 26: the square root in single
// precision, the 0.5 added in double. Every entry, every call; only entries that differ are
// written, so a call while kernels read a correct table changes no byte. Null is ignored.
void InitDiscTable(int32_t (*table)[kDiscTableWidth]);

// The row kernels write only the output rows of the band [y0, y1) (clipped to the planes) and
// nothing at all when a plane is missing or narrower than the row width W.

// Highlight spread: r = (map + 2) >> 2, out = S / K on (x + pad, y + pad); W = map's columns.
// Vector groups: S x FRECPE(K), FCVTZU, low 16 bits, then saturated to 8 bits. Scalar pixels:
// S / K, FMIN with 255, negatives 0, truncated (NaN 0). K = 0 gives 0 on every path.
void DiskBlurShineRows(const Mat& map, Mat& out, const Mat& s, const Mat& k, int32_t y0,
                       int32_t y1, int32_t pad, const int32_t (*table)[kDiscTableWidth]);

// Luma: r = map, W = highlight's columns - 2 pad. r = 0 or a disc without weight (K = 0) keeps
// the sharp pixel; else v = min(S / K + highlight x gain, 255.9) through curve[trunc(v / 256 x
// 255 x 16)]. Vector groups: S x FRECPE(K), an 8 x 8-bit highlight product (gain's low byte) and
// FMIN; scalar pixels: S / K, a 32-bit product and FMINNM; the row tail adds the sharp pixel with
// weight 1 where the weight plane is 0. curve holds 4096 entries.
void DiscBlurRows(const Mat& map, Mat& out, int32_t y0, int32_t y1, int32_t pad, int32_t gain,
                  const Mat& sharp, const Mat& weight, const Mat& s, const Mat& k,
                  const Mat& highlight, const int32_t (*table)[kDiscTableWidth],
                  const uint8_t* curve);

// Both chroma planes from one radius r = map >> 1, W = S_U's columns - 2 pad. r = 0 or K = 0
// keeps the sharp pair; else U = S_U / K and V = S_V / K with DiskBlurShineRows' arithmetic per
// path and the row tail's zero-weight rule of DiscBlurRows.
void DiscBlurChromaRows(const Mat& map, Mat& outU, Mat& outV, int32_t y0, int32_t y1,
                        int32_t pad, const Mat& sharpU, const Mat& sharpV, const Mat& weight,
                        const Mat& sU, const Mat& sV, const Mat& k,
                        const int32_t (*table)[kDiscTableWidth]);

// DiscBlurRows, except that where map equals radius the sums are read from sR[y][x] and kR[y][x]
// (unpadded int32 planes holding the disc sums of that radius).
void DiscBlurConstRows(const Mat& sR, const Mat& kR, int32_t radius, const Mat& map, Mat& out,
                       int32_t y0, int32_t y1, int32_t pad, int32_t gain, const Mat& sharp,
                       const Mat& weight, const Mat& s, const Mat& k, const Mat& highlight,
                       const int32_t (*table)[kDiscTableWidth], const uint8_t* curve);

// Stage functions: bands [0, t), [t, 2t), [2t, h) with h = map's rows and t = h / 3, on a 3-thread
// kazTaskPool bound to the big cores and named after the function; a band whose pool or submit
// fails runs on the calling thread. The bands write disjoint rows, so the result does not depend
// on where they run.
void kazBokeh_DiskBlurShine(const Mat& map, Mat& out, const Mat& s, const Mat& k, int32_t pad,
                            const int32_t (*table)[kDiscTableWidth]);
void kazBokeh_DiscBlur(const Mat& map, Mat& out, int32_t pad, int32_t gain, const Mat& sharp,
                       const Mat& weight, const Mat& s, const Mat& k, const Mat& highlight,
                       const int32_t (*table)[kDiscTableWidth], const uint8_t* curve);
void kazBokeh_DiscBlurCONST(const Mat& sR, const Mat& kR, int32_t radius, const Mat& map,
                            Mat& out, int32_t pad, int32_t gain, const Mat& sharp,
                            const Mat& weight, const Mat& s, const Mat& k, const Mat& highlight,
                            const int32_t (*table)[kDiscTableWidth], const uint8_t* curve);
// The same three bands one after the other on the calling thread.
void DiscBlurChromaBands(const Mat& map, Mat& outU, Mat& outV, int32_t pad, const Mat& sharpU,
                         const Mat& sharpV, const Mat& weight, const Mat& sU, const Mat& sV,
                         const Mat& k, const int32_t (*table)[kDiscTableWidth]);

namespace ref {
// One pixel at a time in the kernels' own arithmetic order, the vector groups' arithmetic
// emulated lane by lane: which path a pixel takes depends on its column (groups of eight equal
// radii while x + 8 <= W, the row's last W mod 8 pixels are the tail), and so does its value.
void DiskBlurShineRows(const Mat& map, Mat& out, const Mat& s, const Mat& k, int32_t y0,
                       int32_t y1, int32_t pad, const int32_t (*table)[kDiscTableWidth]);
void DiscBlurRows(const Mat& map, Mat& out, int32_t y0, int32_t y1, int32_t pad, int32_t gain,
                  const Mat& sharp, const Mat& weight, const Mat& s, const Mat& k,
                  const Mat& highlight, const int32_t (*table)[kDiscTableWidth],
                  const uint8_t* curve);
void DiscBlurChromaRows(const Mat& map, Mat& outU, Mat& outV, int32_t y0, int32_t y1,
                        int32_t pad, const Mat& sharpU, const Mat& sharpV, const Mat& weight,
                        const Mat& sU, const Mat& sV, const Mat& k,
                        const int32_t (*table)[kDiscTableWidth]);
void DiscBlurConstRows(const Mat& sR, const Mat& kR, int32_t radius, const Mat& map, Mat& out,
                       int32_t y0, int32_t y1, int32_t pad, int32_t gain, const Mat& sharp,
                       const Mat& weight, const Mat& s, const Mat& k, const Mat& highlight,
                       const int32_t (*table)[kDiscTableWidth], const uint8_t* curve);
}  // namespace ref

#endif
