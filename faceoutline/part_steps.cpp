// part_steps.cpp: the shape-regression cascade of a part crop and its linear score, and the
// eyebrow, eye and nose refinements: each cuts the part's 200 x 200 grey crop, runs the cascade
// on it, scores the result and writes the points back into the face's outline.
#include <math.h>
#include <string.h>

#include "faceoutline/crops.h"
#include "faceoutline/descriptors.h"
#include "faceoutline/geometry.h"
#include "faceoutline/models.h"

namespace {

// Sums of the regression product are offsets in units of 2^-25 crop pixels.
constexpr float kOffsetUnit = 2.9802322387695312e-08f;

}  // namespace

int32_t kazfoRunCascade(OutlineFaceContext* slot, const int16_t* const* stages, float* shape,
                        int32_t n) {
  if (slot == nullptr || stages == nullptr || shape == nullptr || n < 1 ||
      n > KAZFO_OUTLINE_POINTS)
    return 1;
  const int32_t columns = 128 * n + 1;
  int16_t* desc = slot->descVec[0];
  int32_t* sums = slot->descSums[0];
  float* offsets = slot->offsets;
  for (int32_t k = 0; k < slot->stageCount && k < KAZFO_STAGES_PER_TABLE; ++k) {
    if (stages[k] == nullptr) return 1;
    // The cascades always take 32 x 32 patches of 4 x 4 cells and 128 values, whatever model type
    // is selected in the slot.
    kazfoLandmarkDescriptors(shape, n, 32, 32, kKazfoCellCentres, kKazfoCellCentres,
                             kKazfoBinCentres, 4, 128, slot->gradMag, slot->gradOri, desc);
    kazfoRegressionProduct(stages[k], desc, sums, n, columns);
    for (int32_t r = 0; r < 2 * n; ++r) offsets[r] = float(sums[r]) * kOffsetUnit;
    kazfoSubtractOffsets(shape, offsets, n);
  }
  return 0;
}

float kazfoScorePoints(OutlineFaceContext* slot, const float* points, int32_t m,
                       const int16_t* weights) {
  int16_t* desc = slot->descVec[0];
  kazfoLandmarkDescriptors(points, m, 32, 32, kKazfoCellCentres, kKazfoCellCentres,
                           kKazfoBinCentres, 4, 128, slot->gradMag, slot->gradOri, desc);
  float score = 0.0f;
  kazfoLinearScore(weights, desc, 128 * m, &score);
  return score;
}

void kazfoUnmapSimilarity(const float t[4], float* points, int32_t n) {
  const float a = t[0], b = t[1], tx = t[2], ty = t[3];
  const float d = a * a + b * b;
  for (int32_t i = 0; i < n; ++i) {
    const float x = points[2 * i] - tx, y = points[2 * i + 1] - ty;
    points[2 * i] = (a * x + b * y) / d;
    points[2 * i + 1] = (a * y - b * x) / d;
  }
}

namespace {

int32_t CheckPartArguments(const OutlineFaceContext* slot, const KAZ_IMAGE* image,
                           const int32_t* keyPoints, const int32_t* points, const float* attribute) {
  if (image == nullptr) return 3;
  if (slot == nullptr || keyPoints == nullptr || points == nullptr || attribute == nullptr ||
      slot->cropPoints == nullptr)
    return 1;
  return 0;
}

void Swap(float* p, int32_t i, int32_t j) {
  float x = p[2 * i], y = p[2 * i + 1];
  p[2 * i] = p[2 * j], p[2 * i + 1] = p[2 * j + 1];
  p[2 * j] = x, p[2 * j + 1] = y;
}

}  // namespace

int32_t eyebrow(OutlineFaceContext* slot, const KAZ_IMAGE* image, int32_t side,
                const int32_t* keyPoints, int32_t* points, float* attribute) {
  const int32_t bad = CheckPartArguments(slot, image, keyPoints, points, attribute);
  if (bad != 0) return bad;
  OutlineFaceContext& s = *slot;
  const KazfoModelData& m = kazfoModels();
  float* pts = s.cropPoints;
  for (int32_t i = 0; i < 2 * KAZFO_KEY_POINTS; ++i) pts[i] = float(keyPoints[i]);
  const int32_t first = side == 1 ? 9 : 13;
  int32_t box[4];
  kazfoKeyPointsBox(slot, nullptr, first, first + 4, box);
  kazfoPointSetAngle(pts, KAZFO_KEY_POINTS, &s.keyAngle);
  const bool rotated = fabs(double(s.keyAngle)) > 0.26;

  float scale = 0.0f;
  int32_t dx = 0, dy = 0;
  int32_t cropBox[4];
  if (!rotated) {
    int32_t frame[4];
    kazfoSquareCropPoints(frame, slot, box, &scale);
    int32_t inFrame[4];
    kazfoKeyPointsBox(slot, nullptr, first, first + 4, inFrame);
    kazfoAlignMeanBox(slot, inFrame, inFrame + 2, box, s.eyebrowBox, m.eyebrowMean,
                      KAZFO_EYEBROW_POINTS, &dx, &dy, scale);
    float cropScale = 0.0f;
    const int32_t st =
        kazfoCropEyebrowSquare(s.cropGray, image, box, box + 2, nullptr, cropBox, &cropScale, side);
    if (st != 0) return st;
    s.partCropOrigin[0] = frame[0];
    s.partCropOrigin[1] = frame[1];
  } else {
    const int32_t st =
        kazfoCropEyebrowSquare(s.cropGray, image, box, box + 2, pts, cropBox, &scale, side);
    if (st != 0) return st;
    s.partCropOrigin[0] = cropBox[0];
    s.partCropOrigin[1] = cropBox[1];
    kazfoRotationAboutCentre(s.cropWidth, s.cropHeight, s.stepTransform, -s.keyAngle);
    kazfoAffinePoints(pts, pts, KAZFO_KEY_POINTS, s.stepTransform);
    int32_t turned[4];
    kazfoKeyPointsBox(slot, nullptr, first, first + 4, turned);
    kazfoPlaceMeanShape(KAZFO_EYEBROW_POINTS, s.eyebrowBox, m.eyebrowMean, pts, turned,
                        turned + 2, &dx, &dy);
    memcpy(s.eyebrowGrayCopy->data, s.cropGray->data,
           size_t(s.cropGray->width) * size_t(s.cropGray->height));
    s.eyebrowGrayCopy->width = s.cropGray->width;
    s.eyebrowGrayCopy->height = s.cropGray->height;
    kazfoRotatePlaneQ14(s.cropGray, s.eyebrowGrayCopy, dx, dy, side, -s.keyAngle);
  }

  kazfoGradientPlanes(s.cropGray, s.gradMag, s.gradOri);
  kazfoRunCascade(slot, s.stageTables[KAZFO_MODEL_EYEBROW], pts, KAZFO_EYEBROW_POINTS);
  const float score = kazfoScorePoints(slot, pts, KAZFO_EYEBROW_POINTS, s.eyebrowWeights);
  s.eyebrowScore = score;
  *attribute = score;
  if (!(double(score) > 0.7)) return 0;

  if (side == 0) {
    // The crop of the "R" eyebrow was mirrored: x back, and each point takes its own role again.
    for (int32_t i = 0; i < KAZFO_EYEBROW_POINTS; ++i) pts[2 * i] = float(s.cropWidth) - pts[2 * i];
    Swap(pts, 0, 5), Swap(pts, 1, 4), Swap(pts, 2, 3);
    Swap(pts, 6, 9), Swap(pts, 7, 8);
  }
  for (int32_t i = 0; i < KAZFO_EYEBROW_POINTS; ++i) {
    pts[2 * i] -= float(dx);
    pts[2 * i + 1] -= float(dy);
  }
  if (rotated) {
    kazfoRotationAboutCentre(s.cropWidth, s.cropHeight, s.stepTransform, s.keyAngle);
    kazfoAffinePoints(pts, pts, KAZFO_EYEBROW_POINTS, s.stepTransform);
  }
  kazfoUnscalePoints(pts, pts, KAZFO_EYEBROW_POINTS, s.partCropOrigin[0], s.partCropOrigin[1],
                     scale);
  int32_t* out = points + 2 * (side == 1 ? 19 : 29);
  for (int32_t i = 0; i < 2 * KAZFO_EYEBROW_POINTS; ++i) out[i] = int32_t(pts[i] + 0.5f);
  return 0;
}

int32_t eye(OutlineFaceContext* slot, const KAZ_IMAGE* image, int32_t side, const int32_t* keyPoints,
            int32_t* points, float* attribute) {
  const int32_t bad = CheckPartArguments(slot, image, keyPoints, points, attribute);
  if (bad != 0) return bad;
  OutlineFaceContext& s = *slot;
  float* shape = s.shapes[0];
  memcpy(shape, s.eyeShapes[0], sizeof(float) * 2 * KAZFO_EYE_POINTS);
  const int32_t first = side == 1 ? 17 : 21;
  float key[2 * 4];
  for (int32_t i = 0; i < 8; ++i) key[i] = float(keyPoints[2 * first + i]);
  const int32_t st = kazfoCropBySimilarity(s.cropGray, image, key,
                                           side == 1 ? s.eyeAnchorsL : s.eyeAnchorsR, 4,
                                           s.stepTransform);
  if (st != 0) return st;
  kazfoGradientPlanes(s.cropGray, s.gradMag, s.gradOri);
  kazfoRunCascade(slot, s.stageTables[KAZFO_MODEL_EYE], shape, KAZFO_EYE_POINTS);
  const float score = kazfoScorePoints(slot, shape, KAZFO_EYE_POINTS, s.eyeWeights);
  s.eyeScore = score;
  *attribute = score;
  kazfoUnmapSimilarity(s.stepTransform, shape, KAZFO_EYE_POINTS);
  int32_t* contour = points + 2 * (side == 1 ? 39 : 51);
  int32_t* extra = points + 2 * (side == 1 ? 95 : 98);
  for (int32_t i = 0; i < 2 * 12; ++i) contour[i] = int32_t(shape[i]);
  for (int32_t i = 0; i < 2 * 3; ++i) extra[i] = int32_t(shape[2 * 12 + i]);
  return 0;
}

int32_t kazfoNoseSet(float pose1, float pose2) {
  if (pose1 < -20.0f) return 2;
  if (pose1 > 20.0f) return 3;
  return pose2 >= -15.0f ? 0 : 1;
}

int32_t nose(OutlineFaceContext* slot, const KAZ_IMAGE* image, const int32_t* keyPoints,
             int32_t* points, float* attribute) {
  const int32_t bad = CheckPartArguments(slot, image, keyPoints, points, attribute);
  if (bad != 0) return bad;
  OutlineFaceContext& s = *slot;
  const KazfoNoseSet& set = kazfoModels().nose[kazfoNoseSet(s.checkPose[1], s.checkPose[2])];
  for (int32_t k = 0; k < KAZFO_CASCADE_STAGES; ++k)
    s.stageTables[KAZFO_MODEL_NOSE][k] = set.cascade.stage(k);
  memcpy(s.noseAnchors, set.anchors, sizeof(float) * 2 * KAZFO_NOSE_ANCHORS);
  float* shape = s.shapes[0];
  memcpy(shape, set.meanShape, sizeof(float) * 2 * KAZFO_NOSE_POINTS);

  static const int32_t kKeys[KAZFO_NOSE_ANCHORS] = {11, 19, 25, 26, 27, 28, 29,
                                                    30, 31, 32, 33, 34, 21, 13};
  float key[2 * KAZFO_NOSE_ANCHORS];
  for (int32_t i = 0; i < KAZFO_NOSE_ANCHORS; ++i) {
    key[2 * i] = float(keyPoints[2 * kKeys[i]]);
    key[2 * i + 1] = float(keyPoints[2 * kKeys[i] + 1]);
  }
  const int32_t st = kazfoCropBySimilarity(s.cropGray, image, key, s.noseAnchors,
                                           KAZFO_NOSE_ANCHORS, s.stepTransform);
  if (st != 0) return st;
  kazfoGradientPlanes(s.cropGray, s.gradMag, s.gradOri);
  kazfoRunCascade(slot, s.stageTables[KAZFO_MODEL_NOSE], shape, KAZFO_NOSE_POINTS);

  // Points 0, 2, 13 and 15 take no part in the score and are not written.
  static const int32_t kScored[KAZFO_NOSE_SCORE_POINTS] = {1, 3,  4,  5,  6,  7,  8,
                                                           9, 10, 11, 12, 14, 16, 17};
  float scored[2 * KAZFO_NOSE_SCORE_POINTS];
  for (int32_t i = 0; i < KAZFO_NOSE_SCORE_POINTS; ++i) {
    scored[2 * i] = shape[2 * kScored[i]];
    scored[2 * i + 1] = shape[2 * kScored[i] + 1];
  }
  const float score = kazfoScorePoints(slot, scored, KAZFO_NOSE_SCORE_POINTS, s.noseWeights);
  s.noseScore = score;
  *attribute = score;
  kazfoUnmapSimilarity(s.stepTransform, shape, KAZFO_NOSE_POINTS);
  for (int32_t i = 0; i < 12; ++i) {
    points[2 * (63 + i)] = int32_t(shape[2 * kScored[i]]);
    points[2 * (63 + i) + 1] = int32_t(shape[2 * kScored[i] + 1]);
  }
  for (int32_t i = 0; i < 2; ++i) {
    points[2 * (101 + i)] = int32_t(shape[2 * (16 + i)]);
    points[2 * (101 + i) + 1] = int32_t(shape[2 * (16 + i) + 1]);
  }
  return 0;
}
