// face_variants.h: face crops that the capture path leaves unused: similarity warps fitted to
// point pairs, the pixel-by-pixel twin of the normalised crop, square and rectangular grey crops
// with 3 x 3 means, the band eraser of 16-bit planes and the chroma sampler. Statuses: 0; 3 for
// an unsupported format, a degenerate fit (nothing written) or an odd crop side from an NV12 or
// NV21 source; 2 for an unknown size mode; the release status of a temporary image (5 when it
// cannot be made).
#ifndef KAZ_FACEOUTLINE_FACE_VARIANTS_H
#define KAZ_FACEOUTLINE_FACE_VARIANTS_H

#include <stdint.h>

#include "faceoutline/outline_plane.h"
#include "kaz_luma_veil.h"

// The BGR crop whose frame carries the n source points onto the n crop points (T = a, b, tx, ty
// with crop = (a x - b y + tx, b x + a y + ty), written first). BGR24 sources blend every pixel
// with code-4 reflection at the borders; NV12, NV21 and YV12 sources take the block kernel of
// the normalised crop (vector) or a pixel-by-pixel temporary of the source's format (Scalar).
int32_t WarpFaceBySimilarity(KAZ_IMAGE* dst, const KAZ_IMAGE* src, const float* srcPts,
                             const float* cropPts, int32_t n, float t[4]);
int32_t WarpFaceBySimilarityScalar(KAZ_IMAGE* dst, const KAZ_IMAGE* src, const float* srcPts,
                                   const float* cropPts, int32_t n, float t[4]);
// The grey crop of the same frame: the luma of formats 8, 9, 17, 18, 20, or 0.114 B + 0.587 G +
// 0.299 R of BGR24, truncated.
int32_t WarpFaceBySimilarityGray(OutlinePlane* dst, const KAZ_IMAGE* src, const float* srcPts,
                                 const float* cropPts, int32_t n, float t[4]);
// The normalised crop (as get_normface_bili) with the NV12 / NV21 source resampled pixel by
// pixel.
int32_t WarpNormFaceScalar(const KAZ_IMAGE* src, const float theta[6], const int32_t box[4],
                           int32_t code, KAZ_IMAGE* dst);
// Square grey crop of side 2 max(w, h) around the face box; the 41 points move into it; flag 0
// mirrors each written row.
int32_t CropFaceSquareGray(OutlinePlane* dst, const KAZ_IMAGE* src, int32_t x, int32_t y, int32_t w,
                           int32_t h, float* points, int32_t box[4], float* scale, int32_t flag);
// Square grey crop around a facial part, enlarged by f and shifted by the orientation code.
int32_t CropPartSquareGray(OutlinePlane* dst, const KAZ_IMAGE* src, int32_t x, int32_t y, int32_t w,
                           int32_t h, int32_t mode, int32_t box[4], float* scale, int32_t noOffset,
                           int32_t code, float f);
// Grey crop of the rectangle (x, y, w, h) of a grey plane.
int32_t CropRegionGray(OutlinePlane* dst, const OutlinePlane* src, int32_t x, int32_t y, int32_t w,
                       int32_t h, int32_t unused, int32_t box[4], float* scale);
// Clears a band of up to five elements along the whole line through (x0, y0) and (x1, y1) of a
// 16-bit plane: per row for a line steeper than 45 degrees, else per column. 0.
int32_t ClearLineBand(OutlinePlane* plane, float x0, float y0, float x1, float y1);
// The bands along the four edges p0-p1, p1-p2, p2-p3, p3-p0. 0; 1 for a missing plane.
int32_t ClearQuadEdgeBands(OutlinePlane* plane, const float points[8]);
// (117 B + 601 G + 306 R) >> 10 of a BGR crop, one pixel at a time (rows packed in the plane).
// 0; 3 for missing records or a plane too small.
int32_t ConvertBGRToGrayScalar(OutlinePlane* gray, const KAZ_IMAGE* bgr);
// One byte (0 or 1) of an interleaved 4:2:0 chroma plane at a luma position; 128 outside.
double SampleBilinearChroma(const uint8_t* chroma, int32_t stride, int32_t lumaHeight, int32_t byte,
                            float x, float y);

#endif
