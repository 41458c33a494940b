// shine_map.h: the highlight (shine) maps of the refocus pipelines: the highlight curve, the
// spread table, the per-pixel highlight values and flags, the highlight sum and count integrals
// that DiskBlurShineRows averages, the removal of highlight blobs too large to be point lights,
// and the three-band stage functions.
//
// Planes are Mat records read through data and step. L (luma) and D (defocus: 0 on the subject,
// larger away from it) are unpadded uint8 W x H; HV (highlight values), F (flags 0/1), S and K
// (int32 row prefix sums) hold pixel (x, y) at (x + pad, y + pad).
#ifndef KAZ_REFOCUS_SHINE_MAP_H
#define KAZ_REFOCUS_SHINE_MAP_H

#include <stdint.h>

#include "cpufilters/mat.h"

// [A][h] = 1 + floor(h x s_A) in double, s_A the slope of focus-side weight A (rows from 19 on
// are all 1). Values 1..90. A constant built at compile time.
extern const uint8_t (&HighlightSpreadTable)[128][256];

// curve[i]: 0 up to 255 - t, then rising quadratically over the top t levels to 2 min(cap, 128)
// (255 where the square reaches 2^21); t from the mean of the plane's even rows (5 for a mean of
// 100 or less, 20 for 255 when k1 = 2). 0; 3 for a plane without data or a null curve.
int32_t BuildShineLut(const Mat& plane, int32_t k1, int32_t cap, uint8_t* curve);

// Rows [y0, y1) of HV and F: HV = curve[L] where that is at least 12, scaled by the defocus of D
// against focus; F = 1 where the spread of the scaled value times the defocus is large enough.
// Groups of eight pixels (x + 8 <= W) and the row's last W mod 8 pixels round differently (on
// purpose). 0; 3 when a plane is missing, L and D differ in size or HV and F cannot hold
// them with pad; 5 when the temporary planes cannot be had (nothing written then).
int32_t ShineMapRows(const Mat& L, const Mat& D, int32_t focus, int32_t pad, Mat& HV, Mat& F,
                     const uint8_t* curve, int32_t y0, int32_t y1);

// Rows [y0, y1) of S and K: K counts, and S sums HV over, the pixels with F set and D above 245
// (refineDepth) or 80, column by column; the right pad repeats the row's totals. The left pad and
// the pad rows are not written. W = HV's columns - 2 pad; nothing when a plane is missing or too
// small.
void ComputeShinMapRows(int32_t pad, const Mat& D, const Mat& HV, const Mat& F, Mat& S, Mat& K,
                        int32_t y0, int32_t y1, bool refineDepth);

// Stage functions over D's rows on a 3-thread kazTaskPool named after the function (a band whose
// pool or submit fails runs on the calling thread). ShineMap: bands [0, t), [t, 2t), [2t, h),
// t = h / 3; the bands' statuses ORed, else 0. ComputeShinMap: bands of q rows, q the smallest
// multiple of 4 not below h / 3, each end limited to h.
int32_t kazBokeh_ShineMap(const Mat& L, const Mat& D, int32_t focus, int32_t pad, Mat& HV, Mat& F,
                          const uint8_t* curve);
void kazBokeh_ComputeShinMap(int32_t pad, const Mat& D, const Mat& HV, const Mat& F, Mat& S,
                             Mat& K, bool refineDepth);

// Clears every 8-connected region of non-zero pixels whose bounding box (x1 - x0) x (y1 - y0)
// exceeds trunc(r x pi x r x 3). 0; 3 for a plane without data or not 8-bit; 5 when memory runs
// out or the labelling fails (plane unchanged then).
int32_t RemoveLargeHighlightBlobs(Mat& plane, int32_t r);

namespace ref {
// One pixel at a time in the kernels' arithmetic order, with the arithmetic of the path
// that the pixel's column takes.
int32_t ShineMapRows(const Mat& L, const Mat& D, int32_t focus, int32_t pad, Mat& HV, Mat& F,
                     const uint8_t* curve, int32_t y0, int32_t y1);
void ComputeShinMapRows(int32_t pad, const Mat& D, const Mat& HV, const Mat& F, Mat& S, Mat& K,
                        int32_t y0, int32_t y1, bool refineDepth);
}  // namespace ref

#endif
