// subject_mask.h: subject-mask preparation for the large-image pipeline: the subject box of a
// mask, the two blur-level maps, the refinement restricted to the subject's neighbourhood, and
// the subject rectangle in image coordinates.
#ifndef KAZ_REFOCUS_SUBJECT_MASK_H
#define KAZ_REFOCUS_SUBJECT_MASK_H

#include <stdint.h>

#include "cpufilters/mat.h"
#include "kaz_luma_veil.h"

class kazBaseVer_1_1_91_kazThreadPool;

// The columns and rows holding a value below 200: {first, first, one past last, one past last};
// {0, 0, 0, 0} when there is none.
KAZ_RECT MaskSubjectBox(Mat mask);

// floor(v L / 255), 255 when v L exceeds 65279.
uint8_t MaskLevelScale(int32_t v, int32_t level);
// 255 gives L, 0 gives 0, anything else its scale.
uint8_t MaskLevelFull(int32_t v, int32_t level);
// 255 gives cap, 128 gives 2, 0 gives 0, anything else min(scale, cap) as 8-bit values.
uint8_t MaskLevelCapped(int32_t v, int32_t level, uint8_t cap);

// Level maps of mask (same size as map). The orientation is rolls[0] when faceCount >= 1, else
// orientation. Halves: full rule on the side of mid away from the orientation's edge, a ramp of
// caps from mid to the subject box's edge, 0 beyond it (the ramp floor h = level >> 1, or 2 / 0
// for faceAreaRatio <= 0.02 by whether that edge lies on the mask border). Quarters: the capped
// rule everywhere with bands of caps level, a ramp, s + 1 and s (s = 1 for level < 8, else 3).
// Only map's rows [row0, row1) are written, so bands of rows may be made at once.
void MaskToLevelMapHalves(Mat& map, Mat& mask, int32_t level, int32_t orientation,
                          int32_t faceCount, const int32_t* rolls, float faceAreaRatio,
                          int32_t row0 = 0, int32_t row1 = INT32_MAX);
void MaskToLevelMapQuarters(Mat& map, Mat& mask, int32_t level, int32_t orientation,
                            int32_t faceCount, const int32_t* rolls, int32_t row0 = 0,
                            int32_t row1 = INT32_MAX);

// DepthToRadiusMap (refocus_internal.h) on src's rows [row0, row1) only.
void DepthToRadiusMapRows(const Mat& src, Mat& dst, int32_t level, int32_t row0, int32_t row1);

// The crop of RefineSubjectCrop for a subject box: the box widened by 16 on every side, its start
// rounded down to even, width and height cut to multiples of 4, and anchored at the far border
// when the widened box reaches it. {left, top, right, bottom}, ends exclusive.
KAZ_RECT SubjectCropRect(KAZ_RECT box, int32_t cols, int32_t rows);

// Refines only a crop around the subject box (widened by 16, width and height multiples of 4) with
// JoinBilateralfilter_BGR_Down4, box-blurs it (radius 2) into refined, which is 255 elsewhere,
// and resizes refined into out. Without a subject depth is copied into refined and resized; a
// box covering all of depth refines the whole mask. 0; 3 for missing planes or planes of other
// sizes; 5 when a crop cannot be allocated; otherwise the first failing status.
int32_t RefineSubjectCrop(kazBaseVer_1_1_91_kazThreadPool* pool, Mat depth, Mat refined, Mat out,
                          Mat y, Mat u, Mat v, int32_t faceCount, int32_t depthWidth);

// The box of mask values below 129 mapped to image coordinates and widened by 128 (multiples of 4,
// kept inside the image); count = values up to 128 inside the box x (image area / mask area).
// 0; 3 for a null pointer or a mask without data.
int32_t SubjectRectFromMask(KAZ_RECT* rect, int32_t* count, const KAZ_IMAGE* image,
                            const KAZ_IMAGE* mask);

#endif
