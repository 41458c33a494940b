// face_utils.h: VelmarFaceUtils, the CPU face analysis of the GPU framework: conversion of the
// caller's faces into NativeFace form, rectangle expansion into 4-point outlines, the 0/1 light
// direction voted from the brightness of the two face halves, histogram cut points, face skin and
// surroundings statistics and the face contrast score, all on GlobalConfig's 320-wide mini images.
#ifndef KAZ_VELMAR_FACE_UTILS_H
#define KAZ_VELMAR_FACE_UTILS_H

#include <stdint.h>

#include "kaz_luma_veil.h"
#include "velmar/face_records.h"
#include "velmar/types.h"

namespace velmar {

class GlobalConfig;
class GLContext;

namespace VelmarFaceUtils {

// Width of the mini images the analysis runs on.
constexpr int32_t kMiniWidth = 320;

// faceNum = min(count, 5), image size stored; per face: points normalised by the image size, roll
// = trunc(pose[0]) when a pose is given, rectangle = bounding box of the points clamped to
// [0, 1] (from 1.01 / -0.01). A face without points keeps 0 points and that initial rectangle.
// std::bad_alloc when a face's points find no memory.
void convertOutlines(NativeFace* face, const VelmarFaceOutline* outlines, int32_t count,
                     int32_t width, int32_t height);
// faceNum = min(count, 5); roll copied; a rectangle inside the image by at least one pixel is
// normalised into (xmin, xmax, ymin, ymax), one touching the border becomes all 0.
void convertFaceRects(NativeFace* face, const DetectedFace* faces, int32_t count, int32_t width,
                      int32_t height);
// Every face's outline becomes the 4 corners of its rectangle in an order set by the orientation
// (0, 90, 180, 270; others logged, points kept), then widened by a quarter of the width on each
// side, 0.65 of the height upward and 0.75 downward (for orientation 0). std::bad_alloc when a
// face's corners find no memory.
void faceRectExpandRect(NativeFace* face, int32_t orientation);
// Index of the widest face (the first of equals; 0 for fewer than 2 faces).
int32_t getMainFaceIndex(const NativeFace* face);

// Outline vote over every face of the used outline record: 1 when the summed mean brightness of
// the faces' A halves (points 0..9) is at most that of their B halves (9..18), else 0; 1 (logged)
// without outlines.
int32_t getLightDirectionIdentical(GlobalConfig* config);
// Rectangle vote over the used rectangle record on the mini luma under the mini skin mask; 0
// (logged) without the mini images, 1 (logged) without rectangles.
int32_t getLightDirectionIdenticalByFaceRect(GlobalConfig* config);
// Outline vote of one face: means of the two halves into *meanA, *meanB. False (logged) without
// input Y; false also when the face or the mini images are not usable.
bool getLightDirection(GlobalConfig* config, const NativeFaceEntry* face, int32_t* meanA,
                       int32_t* meanB);
// Rectangle vote of one face on a mini luma and mask of one size: 1 when meanA <= meanB.
int32_t getLightDirectionByFaceRect(const ExternalImage* miniY, const ExternalImage* miniMask,
                                    const NativeFaceEntry* face, int32_t orientation,
                                    int32_t* meanA, int32_t* meanB);

// Means over two regions of one grey image (format-9 records), each pixel counted where the mask
// exceeds 128: n rows from rowA over columns xA0..xA1 and from rowB over xB0..xB1 (inclusive);
// counts start at 1. *vote = 1 when meanA <= meanB (also for n < 1, means untouched). 0; 3 for
// null images or planes; 4 for regions outside the images or images of different sizes.
int32_t twoRegionMaskedMeans(const KAZ_IMAGE* grey, const KAZ_IMAGE* mask, int32_t rowA,
                             int32_t rowB, int32_t n, int32_t xA0, int32_t xA1, int32_t xB0,
                             int32_t xB1, int32_t* meanA, int32_t* meanB, int32_t* vote);
// Means over the box x0..x1, y0..y1 (inclusive) of one grey image, a pixel counting for A where
// maskA is non-zero and for B where maskB is; counts start at 1; *vote = 1 when meanA <= meanB.
// 0; 3 for missing images; 4 when the images are not all format 9 of one size or the box lies
// outside them.
int32_t twoMaskMeans(const KAZ_IMAGE* grey, const KAZ_IMAGE* maskA, const KAZ_IMAGE* maskB,
                     int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t* meanA,
                     int32_t* meanB, int32_t* vote);

// Cut points of the histogram of image under the non-zero mask: low = the last level with at
// most 0.5 % of the pixels at or below it, high = the first with 99.5 % at or below it, then
// low = min(low, 10), high = max(high, 246); 0 and 255 without masked pixels. False (logged) for
// sizes that differ or an image stride other than its width.
bool getAutoContrastWithMask(const ExternalImage* image, const ExternalImage* mask, int32_t* low,
                             int32_t* high);
// offset = low / 255 and gain = 255 / (high - low) of the mini luma under the mini face mask
// (0 and 1 without input Y, logged). Needs GL (the context's configuration).
void getAutoContrastInFace(GLContext* context, float* offset, float* gain);
// Face statistics: mean luma of the face skin and of its surroundings (the background mask, or
// else the brightest half of what lies above every jaw line); also writes entropy, bright
// fraction and both levels into the configuration's filter parameters. Without input Y only the
// message; the levels are then left as they were.
void getAutoContrastInFace(GlobalConfig* config, int32_t* skinLevel, int32_t* referenceLevel);
// Signed distance of (skin level, reference level) from the expected curve; -70 for a skin level
// below 100.
float getFaceContrastScore(GlobalConfig* config);
// The same from given levels.
float faceContrastScore(int32_t skinLevel, int32_t referenceLevel);

}  // namespace VelmarFaceUtils
}  // namespace velmar

#endif
