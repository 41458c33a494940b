// geometry.h: point-set geometry of the outline engine: roll codes, landmark checks and repairs,
// pose, the point and box routines of the part steps, the lips contour check, the face-following
// routines that the capture path leaves unused, and the mapping of crop points into the image.
// Point arrays are (x, y) pairs, x first; boxes are left, top, width, height. Read kazfo_internal.h
// first.
#ifndef KAZ_FACEOUTLINE_GEOMETRY_H
#define KAZ_FACEOUTLINE_GEOMETRY_H

#include <stdint.h>

#include "faceoutline/kazfo_internal.h"

// Face states of kazfoLandmarkCheck.
enum {
  KAZFO_FACE_NEUTRAL = 0,
  KAZFO_FACE_MOUTH_OPEN = 2,
  KAZFO_FACE_POSE2_LOW = 3,
  KAZFO_FACE_POSE2_HIGH = 4,
  KAZFO_FACE_POSE1_LOW = 5,
  KAZFO_FACE_POSE1_HIGH = 6
};

// Roll in degrees to orientation code 1..4 (order 1, 2, 4, 3 by quarter) and the residual angle.
// Always 0.
int32_t kazfoQuantizeRoll(int32_t roll, int32_t* code, int32_t* residual);

// 1 when the box of the points is too flat ((max y - min y) / (max x - min x) below 0.3, or both
// spans 0), else 0. Also 1 for null points or n below 1.
int32_t kazfoSpreadCheck(const float* points, int32_t n);

// Merges crossed or coincident upper/lower point pairs into their midpoints (pairs by n). 0.
int32_t kazfoFixPointPairs(float* points, int32_t n);

// Moves contour x coordinates that crossed the inner features back outside them (n = 51, 41, 33;
// other counts unchanged). 0.
int32_t kazfoFixContour(float* points, int32_t n);

// pose[0]: in-plane angle in degrees in (0, 360]; pose[1], pose[2]: the linear pose projections of
// the levelled, centred, normalised shape (n = 95, 41, 29; 0 for other n, and for a shape whose
// points all coincide). 0; 1 for n below 1 or a missing array.
int32_t kazfoEstimatePose(const float* points, int32_t width, int32_t height, int32_t n,
                          float pose[3]);

// Face state (KAZFO_FACE_*) of n = 51, 41, 29 or 95 points; the pose goes to pose, the inner lip
// gap and the mouth height (n = 51, 41) to the two outputs. Other counts: 0, nothing written.
int32_t kazfoLandmarkCheck(const float* points, int32_t width, int32_t height, int32_t n,
                           float pose[3], float* lipGap, float* mouthHeight);

// points[i] -= offsets[i] for n points. 0; -1 for a missing array or n below 1.
int32_t kazfoSubtractOffsets(float* points, const float* offsets, int32_t n);

// dst = (m0 x + m1 y + m2, m3 x + m4 y + m5), fused; dst may be src. 0; -1 as above.
int32_t kazfoAffinePoints(float* dst, const float* src, int32_t n, const float m[6]);

// dst = (x / scale + tx, y / scale + ty), as x * (1 / scale) + tx; dst may be src. 0; -1 as above.
int32_t kazfoUnscalePoints(const float* src, float* dst, int32_t n, int32_t tx, int32_t ty,
                           float scale);

// The eyebrow frame: a square of side 2 max(w, h) centred on boxIn, scale = cropGray width / side;
// the slot's 41 cropPoints are moved into it. 0 (a side below 1 leaves the points and gives
// scale 0).
int32_t kazfoSquareCropPoints(int32_t boxOut[4], OutlineFaceContext* slot, const int32_t boxIn[4],
                              float* scale);

// Integer bounding box of the slot's cropPoints first .. last - 1 (the first point and size 0 x 0
// when first >= last). 0; -1 for a missing slot or box or a range outside the buffer.
int32_t kazfoKeyPointsBox(const OutlineFaceContext* slot, const void* unused, int32_t first,
                          int32_t last, int32_t box[4]);

// Offset (dx, dy) from the centre of the box (origin, size) to the centre of meanBox; moves rect
// by -(dx, dy) / scale and copies the n points into the slot's cropPoints. 0; -1 for a missing
// array or n outside 0..103.
int32_t kazfoAlignMeanBox(OutlineFaceContext* slot, const int32_t origin[2], const int32_t size[2],
                          int32_t rect[4], const int32_t meanBox[4], const float* points,
                          int32_t n, int32_t* dx, int32_t* dy, float scale);
// The same offset, and a copy of n points from src to dst. 0; -1 for a missing array.
int32_t kazfoPlaceMeanShape(int32_t n, const int32_t meanBox[4], const float* src, float* dst,
                            const int32_t origin[2], const int32_t size[2], int32_t* dx,
                            int32_t* dy);

// Lips points (20) that left the 13-point face contour by more than margin are snapped to the ten
// reference points; flags receive the outside marks; *useCandidate is only ever set to 1 (when the
// candidate lips are the better choice). Always 0.
int32_t kazfoLipsContourCheck(float lips[40], const float reference[20], const float candidate[40],
                              const float contour[26], int32_t flags[20], int32_t* useCandidate,
                              float margin);

// ---------------------------------------------------------------------------------------------
// Face following from frame to frame; nothing on the capture path calls these.

// Boxes of these routines are x, y, width, height.
int32_t kazfoBoxesMatch(const int32_t a[4], const int32_t b[4]);
// 1 for fewer than 3 points.
int32_t kazfoSquareBoxOfPoints(const float* points, int32_t n, int32_t box[4]);
// faceBoxes: count boxes of left, top, right, bottom (at most 5 used); slotOut: the slot per face.
int32_t kazfoAssignFaces(int32_t count, const int32_t* faceBoxes, OutlineFaceContext* slots[5],
                         int32_t* slotOut);
// -1 when the similarity from b to a is degenerate (scale below 1e-5).
int32_t kazfoTrackBoxFromShape(const float* a, const float* b, const OutlineFaceContext* slot,
                               int32_t box[4]);
int32_t kazfoBoxFrom5Points(const float points[10], int32_t box[4]);
int32_t kazfoBoxFromShape(const float* points, const OutlineFaceContext* slot, int32_t box[4]);
int32_t kazfoBoxFrom103Points(const float points[206], int32_t box[4]);
float kazfoBoxOverlap(const int32_t a[4], const int32_t b[4]);
// -1 for f below 0.
int32_t kazfoScaleBox(const int32_t origin[2], const int32_t size[2], int32_t width, int32_t height,
                      int32_t box[4], float f);
int32_t kazfoPointsOutsideBounds(const int32_t points[40], const int32_t bounds[12],
                                 int32_t flags[20]);
// The 95 dense points of the slot's 41 tracked points (shapes[0]) and their pose.
int32_t kazfoDenseFromKeyPoints(OutlineFaceContext* slot, int32_t width, int32_t height,
                                float pose[3]);
int32_t kazfoTrackingDistance(const OutlineFaceContext* slot, float* distance);
// 1 for n below 2 or missing arrays.
int32_t kazfoEyeCentres(const float* points, int32_t n, float out[4]);
float kazfoShapeDistance(const float* a, const float* b, const float* reference, int32_t n,
                         int32_t align);
int32_t kazfoMirrorLipsCrop(OutlineFaceContext* slot, float lips[40]);
int32_t kazfoCopyPoints(float* dst, const float* src, int32_t n);
// 1 for fewer than 4 points or zero total weight.
int32_t kazfoFitAxisScales(float* a, const float* b, int32_t n, const int32_t* weights);
// 2 for codes other than 2, 3, 4.
int32_t kazfoUnrotatePoints(float* dst, const float* src, int32_t n, int32_t width, int32_t height,
                            int32_t code);
int32_t kazfoScalePoints(const float* src, float* dst, int32_t n, int32_t tx, int32_t ty,
                         float scale);
// 1 for missing points or n below 1.
int32_t kazfoClampPoints(int32_t* points, int32_t n, int32_t minX, int32_t minY, int32_t maxX,
                         int32_t maxY);
int32_t kazfoLinearScore32(const int16_t* weights, const int32_t* values, int32_t n, float* out);
int32_t kazfoRegressionProduct32(const int16_t* matrix, const int32_t* vector, int32_t* out,
                                 int32_t n, int32_t columns);

// ---------------------------------------------------------------------------------------------
// Key-point mapping (keypoints.cpp).

// Crop points (cw x ch frame of the normface crop box, theta, orientation code) into image
// pixels, clamped to the image. 0.
int32_t mapCropPointsToImage(int32_t width, int32_t height, const float theta[6],
                             const int32_t box[4], int32_t code, int32_t unused, int32_t cw,
                             int32_t ch, const float* in, float* out, int32_t n);

// The m points moved by the similarity carrying source onto target (n target points, at most
// 200), truncated. 1 for a missing array, else 0.
int32_t applySimilarityFromPoints(const float* source, const int32_t* target, int32_t n,
                                  const float* move, int32_t* out, int32_t m);
int32_t anyNonZeroPoint(const int32_t* points, int32_t n);
int32_t swapWords(uint64_t* a, uint64_t* b);
// Re-indexes 41 key points for a left-right flipped face. -1 unless n is 41 and points exist.
int32_t mirrorKeyPoints41(int32_t* points, int32_t n);
// Ten eyebrow points of the dense outline (side 1 the "L" eyebrow at 19..28, else 29..38).
int32_t gatherEyebrowPoints(const int32_t* dense, int32_t* out, int32_t unused, int32_t n,
                            int32_t side);
int32_t gatherEyebrowPointsF(const int32_t* dense, float* out, int32_t unused, int32_t n,
                             int32_t side);
int32_t scatterEyebrowPoints(int32_t* dense, const float* points, int32_t unused, int32_t n,
                             int32_t side);

#endif
