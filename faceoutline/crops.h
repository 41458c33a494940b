// crops.h: part-region crops and transforms of the outline engine: the border rule of every
// sampler, the least-squares similarity, the eye-line angle, rotations about a crop centre, the
// similarity crop of the eye, nose and lips, the square eyebrow crop and its rotation, quarter
// turns, and the crop and warp variants that the capture path leaves unused. 
//
// Similarity T = a, b, tx, ty: x' = a x - b y + tx, y' = b x + a y + ty. Matrix m0..m5:
// x' = m0 x + m1 y + m2, y' = m3 x + m4 y + m5. Boxes: left, top, width, height.
#ifndef KAZ_FACEOUTLINE_CROPS_H
#define KAZ_FACEOUTLINE_CROPS_H

#include <stdint.h>

#include "faceoutline/outline_plane.h"
#include "kaz_luma_veil.h"

// Border codes of kazfoBorderIndex.
enum {
  KAZFO_BORDER_CONSTANT = 0,   // -1: the caller uses its constant
  KAZFO_BORDER_REPLICATE = 1,
  KAZFO_BORDER_REFLECT = 2,    // edge pixel repeated: -1 -> 0
  KAZFO_BORDER_WRAP = 3,
  KAZFO_BORDER_REFLECT101 = 4  // edge pixel not repeated: -1 -> 1, n -> n - 2 (the crops' rule)
};

// Index p of a row of n mapped by the border code into *out. 0; 1 (index passed through) for a
// code above 4; 1 with *out = -1 for n below 1.
int32_t kazfoBorderIndex(int32_t p, int32_t n, int32_t code, int32_t* out);

// Least-squares similarity T with A ~ T(B) over n pairs (destination frame first). T is always
// written; all 0 when the fit is degenerate (|determinant| <= 1e-6) or an array is missing.
void kazfoFitSimilarity(const float* a, const float* b, int32_t n, float t[4]);

// Eye-line angle (radians, y down) of the point groups chosen by n (5, 26, 29, 41, 95, 103; other
// counts give 0). 0; -1 (angle 0) for missing points or n below 1; -2 for a missing output.
int32_t kazfoPointSetAngle(const float* points, int32_t n, float* angle);

// Rotation by angle about (w / 2, h / 2). 0; -1 for a missing output.
int32_t kazfoRotationAboutCentre(int32_t width, int32_t height, float m[6], float angle);

// The 200 x 200 grey crop whose frame carries the n image points onto the n crop points (T of
// that fit written first). 0; 3 for a degenerate fit (crop untouched), an unsupported format
// (formats 1, 8, 9, 17, 18), a missing plane, a source narrower or lower than 2 pixels on the luma
// path, or a frame that samples beyond 65536 pixels from the origin.
int32_t kazfoCropBySimilarity(OutlinePlane* dst, const KAZ_IMAGE* src, const float* imagePoints,
                              const float* cropPoints, int32_t n, float t[4]);

// The square eyebrow crop around the box (origin, size) with 3 x 3 means; the 41 points are moved
// into the crop frame; side 0 mirrors the crop left to right. 0 (also for a side below 2, nothing
// changed); 2 for a luma source of which no computed column samples column 1 or beyond; 3 for an
// unsupported format (after points, box and scale are updated and dst is cleared) or missing
// arguments.
int32_t kazfoCropEyebrowSquare(OutlinePlane* dst, const KAZ_IMAGE* src, const int32_t origin[2],
                               const int32_t size[2], float* points41, int32_t boxOut[4],
                               float* scale, int32_t side);

// Rotation of src by angle (side 1) or -angle (side 0) about its centre after a shift by (dx, dy),
// in Q14, into dst; planes of different sizes go to kazfoRotatePlane. 0; 3 for missing planes or
// planes narrower or lower than 2.
int32_t kazfoRotatePlaneQ14(OutlinePlane* dst, const OutlinePlane* src, int32_t dx, int32_t dy,
                            int32_t side, float angle);
// The general rotation in Q11, any plane sizes. 0; 3 as above.
int32_t kazfoRotatePlane(OutlinePlane* dst, const OutlinePlane* src, int32_t dx, int32_t dy,
                         int32_t side, float angle);

// Quarter turn of a BGR24 image into one of the same size (codes 2, 3, 4; codes 2 and 3 need a
// square image; other codes write nothing). 0; 3 for records that do not fit.
int32_t kazfoRotateImageByCode(KAZ_IMAGE* dst, const KAZ_IMAGE* src, int32_t code);

// ---------------------------------------------------------------------------------------------
// Variants that nothing on the capture path calls.

// One-channel quarter turn (codes 2, 3, 4) into another plane. 0; 2 for other codes; 3 for planes
// that do not fit or coincide.
int32_t kazfoRotatePlaneByCode(OutlinePlane* dst, const OutlinePlane* src, int32_t code);
// Q16 bilinear warp by m (x from m2 + m0 c + m1 r, y from m5 - m1 c + m0 r); 0 outside.
// 0; -1 for missing planes.
int32_t kazfoWarpPlaneQ16(OutlinePlane* dst, const OutlinePlane* src, const float m[6]);
// Inverse of a 2 x 3 affine matrix. 0; 1 for missing arrays or a singular matrix.
int32_t kazfoInvertAffine(const float m[6], float out[6]);
// Square crop of a part box with 3 x 3 means and code-4 borders. 0; 2 for another size mode;
// 3 for another format, missing arguments or an enlargement f that takes the box beyond 2^24
// pixels (NaN included).
int32_t kazfoCropPartSquare(OutlinePlane* dst, const KAZ_IMAGE* src, const int32_t origin[2],
                            const int32_t size[2], int32_t mode, int32_t boxOut[4], float* scale,
                            int32_t noOffset, int32_t code, float f);
// The same from a grey plane; flag 3 keeps the centre and widens the side to 1.1 s. 0; 2 when w or
// h is below 2 or the mode is unknown; 3 for missing arguments or an f as above.
int32_t kazfoCropPartSquarePlane(OutlinePlane* dst, const OutlinePlane* src,
                                 const int32_t origin[2], const int32_t size[2], int32_t mode,
                                 int32_t boxOut[4], float* scale, int32_t flag, int32_t code,
                                 float f);
// 3 x 3-mean crop of the rectangle (origin, size) with code-4 borders. 0; 3 for missing arguments
// or an empty rectangle.
int32_t kazfoCropRegion(OutlinePlane* dst, const OutlinePlane* src, const int32_t origin[2],
                        const int32_t size[2], int32_t unused, int32_t boxOut[4], float* scale);
int32_t kazfoCropRegionToImage(KAZ_IMAGE* dst, const OutlinePlane* src, const int32_t origin[2],
                               const int32_t size[2], int32_t unused, int32_t boxOut[4],
                               float* scale);
// Similarity warp (m0, m1, m2, m5 as kazfoWarpPlaneQ16) in Q14 from the padded source record
// (three times the source on each side, the source in its middle); rowOffset is the row of the
// padded record where the source's first row sits. 0; 2 for missing planes or matrix.
int32_t kazfoWarpPlaneQ14(OutlinePlane* dst, const OutlinePlane* src, const OutlinePlane* padded,
                          int32_t rowOffset, const float m[6]);
// kazfoWarpPlaneQ14 over a zeroed padded copy of src. 0; 1 when the copy cannot be made; 2 as
// kazfoWarpPlaneQ14.
int32_t kazfoWarpPlanePadded(OutlinePlane* dst, const OutlinePlane* src, const float m[6]);

// ---------------------------------------------------------------------------------------------
// Row kernels of the Q14 samplers (crops_simd.cpp, scalar twins in crops_ref.cpp).

// One destination row of the Q14 bilinear sampler, groups of eight columns: positions start at
// (x, y) and advance by (sx, sy) per column; indices reflect at the far and near edge, then clamp
// to 0..w-2 (rows 0..h-2); the fractions are the low 14 bits of the positions. Writes count values
// (a multiple of 8) into out. Positions stay within +/-2^30 - 2^16.
void kazfoQ14GroupRow(const uint8_t* src, int32_t stride, int32_t w, int32_t h, int32_t x,
                      int32_t y, int32_t sx, int32_t sy, int32_t count, uint8_t* out);

namespace ref {
void kazfoQ14GroupRow(const uint8_t* src, int32_t stride, int32_t w, int32_t h, int32_t x,
                      int32_t y, int32_t sx, int32_t sy, int32_t count, uint8_t* out);
}  // namespace ref

#endif
