// joint_bilateral.h: the fixed-point joint bilateral filter of an 8-bit plane under three 8-bit
// guide planes (pooled entry, row kernel and its scalar reference), and the group, offset-list
// and float variants beside it.
#ifndef KAZ_CPUFILTERS_JOINT_BILATERAL_H
#define KAZ_CPUFILTERS_JOINT_BILATERAL_H

#include <stdint.h>

#include "cpufilters/mat.h"

class kazBaseVer_1_1_91_kazThreadPool;

// Window geometry of the filter: dx and dy made odd, radii, grid width (window width rounded up to
// 8) and the padding of every plane (left L, right R, padded width Wp, a multiple of 16).
struct JointBilateralGeometry {
  int32_t rx, ry, gw;
  int32_t left, right, paddedWidth;
};
// False when dx or dy is negative or the padded width does not fit int32.
bool JointBilateralGeometryFor(int32_t w, int32_t dx, int32_t dy, JointBilateralGeometry* g);

// Q15 tables: colour[i] = min(exp(cc i^2) x 32768, limit) for i = 0 .. 767 and the spatial grid
// of (2ry + 1) rows x gw columns (row r, column c for the offset (r - ry, c - rx); 0 outside the
// disc of radius max(rx, ry) and in the columns beyond the window). limit is 32767 for the
// filter, 65535 for the offset-list variant.
void JointBilateralColourTable(double sigmaColor, float limit, uint16_t* colour);
void JointBilateralSpatialGrid(double sigmaSpace, int32_t rx, int32_t ry, int32_t gw, float limit,
                               int16_t* grid);

// Smooths src into dst under guide0..2 (all one-channel 8-bit, one size; dst its own buffer):
// each output pixel the rounded mean of the window's source pixels weighted by
// (colour[d] x spatial) >> 15, d the summed absolute guide difference to the centre. Pairs of
// source values both >= threshold (not both 0) and settled zero regions are copied; with an odd
// width the last column is 0. The work runs as a padding batch and a row-band batch on pool
// (null: the calling thread). Results depend on the band split: a band's first row tests its
// settled zeros against its own row instead of the row above, and each row below tests against
// the outputs of the row before it, so a changed output can change the rows under it in turn
// (a few rows deep in practice, not only the band's first row).
// 0; 3 when dx or dy is 0 (after a copy of src into dst), for a missing plane, planes of different
// sizes or types, a negative window, or a border code outside 1..4 (the margins would be left
// unwritten); 5 when a plane cannot be allocated; or the OR of the padding statuses.
int32_t jointBilateralFilter_8u_neon_rgb(kazBaseVer_1_1_91_kazThreadPool* pool, Mat& src,
                                         Mat guide0, Mat guide1, Mat guide2, Mat& dst, int32_t dx,
                                         int32_t dy, double sigmaColor, double sigmaSpace,
                                         int32_t borderType, int32_t threshold);

// Output rows [row0, row1) (row0 in the low, row1 in the high half of rows) of the filter into
// out (out.rows is the image height, w its width) from the padded planes (image pixel (y, x) at
// padded (y + ry, x + L)). spatial points at the grid entry of offset (0, 0). Reads up to 7
// columns past a padded row's window (zero-weight grid columns), within the Mat slack.
void JointBilateralRows(uint64_t rows, Mat out, int32_t w, Mat& paddedSrc, Mat paddedG0,
                        Mat paddedG1, Mat paddedG2, int32_t rx, int32_t ry, const int16_t* spatial,
                        const uint16_t* colour, int32_t threshold);

inline uint64_t JointBilateralRowRange(int32_t row0, int32_t row1) {
  return static_cast<uint32_t>(row0) | (static_cast<uint64_t>(static_cast<uint32_t>(row1)) << 32);
}

// ---- Variants beside the filter ----

// One band of JointBilateralRows for a kazTaskPool task.
struct JointBilateralBand {
  int32_t row0, row1;
  Mat out;
  int32_t w;
  Mat* paddedSrc;
  Mat paddedG0, paddedG1, paddedG2;
  int32_t rx, ry;
  const int16_t* spatial;
  const uint16_t* colour;
  int32_t threshold;
};
int32_t JointBilateralRowsTask(void* band);
// Rows [row0, row1) in 4 bands of ((row1 - row0) / 4 + 1) & ~1 rows (the fourth takes the rest,
// band ends kept inside the range) on a 4-thread kazTaskPool "kazBokeh_JointBilater"; a band that
// cannot be queued (no pool, refused submit) runs on the calling thread. 0, or 3 when a wait fails.
int32_t JointBilateralRowsGroup(int32_t row0, int32_t row1, Mat out, int32_t w, Mat& paddedSrc,
                                Mat paddedG0, Mat paddedG1, Mat paddedG2, int32_t rx, int32_t ry,
                                const int16_t* spatial, const uint16_t* colour, int32_t threshold);

// Scalar offset-list kernel: planes are views whose data is image pixel (0, 0) (one common step);
// offsets[k] and weights[k] describe window pixel k (byte offset, Q15 spatial weight). A pixel is
// copied when its left output neighbour (column 0: itself) and the output above it (the band's
// first row: itself) differ from the source by less than 8 and either its source value passes
// threshold1 or neither gradient |S(y, x+2) - S(y, x-2)|, |S(y+2, x) - S(y-2, x)| reaches
// threshold2 (full blocks of 8: "> threshold1", ">= threshold2", the 8 copied at once when all
// pass and the first pixel's neighbours agree; the columns after them: ">= threshold1",
// "> threshold2"). Otherwise (sumWS + sumW / 2) / sumW, clamped.
void JointBilateralOffsetRows(uint64_t rows, Mat out, int32_t w, Mat& src, Mat g0, Mat g1, Mat g2,
                              int32_t count, const int32_t* offsets, const uint16_t* weights,
                              const uint16_t* colour, int32_t threshold1, int32_t threshold2);
struct JointBilateralOffsetBand {
  int32_t row0, row1;
  Mat out;
  int32_t w;
  Mat* src;
  Mat g0, g1, g2;
  int32_t count;
  const int32_t* offsets;
  const uint16_t* weights;
  const uint16_t* colour;
  int32_t threshold1, threshold2;
};
int32_t JointBilateralOffsetTask(void* band);
// 4 bands of (row1 - row0) / 4 rows (the fourth takes the rest) on "kazBokeh_JointBila".
int32_t JointBilateralOffsetGroup(int32_t row0, int32_t row1, Mat out, int32_t w, Mat& src, Mat g0,
                                  Mat g1, Mat g2, int32_t count, const int32_t* offsets,
                                  const uint16_t* weights, const uint16_t* colour,
                                  int32_t threshold1, int32_t threshold2);
// The filter with the offset-list kernel: planes padded on the calling thread, Q15 tables limited
// to 65535 (centre weights 32768), rows on JointBilateralOffsetGroup. Statuses as the filter.
int32_t JointBilateralFilterOffsets(Mat& src, Mat guide0, Mat guide1, Mat guide2, Mat& dst,
                                    int32_t dx, int32_t dy, int32_t borderType, int32_t threshold1,
                                    int32_t threshold2, double sigmaColor, double sigmaSpace);

// Float kernel with one guide: weight = spatial x colour[|G(q) - G(p)|], output sumWS / sumW
// rounded half away from zero and clamped (0 when sumW is 0). Views as for the offset kernel.
void JointBilateralFloatRows(uint64_t rows, Mat out, Mat& src, Mat& guide, int32_t w, int32_t count,
                             const int32_t* srcOffsets, const int32_t* guideOffsets,
                             const float* spatial, const float* colour);
// Single-threaded float filter: radii dx >> 1, dy >> 1 (not made odd), planes padded by the radii,
// colour table exp(cc i^2) for i = 0 .. 255, spatial exp(cs r^2) inside the disc. dx or dy 0
// copies src's data into dst (3). 0; 3 for missing or mismatched planes, a negative window or a
// border code outside 1..4; 5 when a plane or table cannot be allocated.
int32_t JointBilateralFilterFloat(Mat& src, Mat& guide, Mat& dst, int32_t dx, int32_t dy,
                                  int32_t borderType, double sigmaColor, double sigmaSpace);

namespace ref {
// JointBilateralRows one pixel at a time over the window's own columns; the vector kernel equals
// it byte for byte.
void JointBilateralRows(uint64_t rows, Mat out, int32_t w, Mat& paddedSrc, Mat paddedG0,
                        Mat paddedG1, Mat paddedG2, int32_t rx, int32_t ry, const int16_t* spatial,
                        const uint16_t* colour, int32_t threshold);
}  // namespace ref

#endif
