// lips_step.cpp: the lips refinement: a lips model chosen by pose and mouth opening, the lips crop
// (mirrored for the models of the other side), the cascade, the crossing and contour checks, and
// the fall-back to the interpolated lips when the result is implausible or scores low.
#include <math.h>
#include <string.h>

#include <algorithm>

#include "faceoutline/crops.h"
#include "faceoutline/descriptors.h"
#include "faceoutline/geometry.h"
#include "faceoutline/models.h"

namespace {

constexpr int32_t kLips = KAZFO_LIPS20_POINTS;
constexpr int32_t kKeys = KAZFO_LIPS_ANCHORS;
constexpr int32_t kContour = 13;
constexpr float kSide = 200.0f;

// Left-right counterparts of the 20 lips points (the others are their own).
const int32_t kLipsPairs[8][2] = {{0, 6},  {1, 5},   {2, 4},   {7, 11},
                                  {8, 10}, {12, 16}, {13, 15}, {17, 19}};

void Swap(float* p, int32_t i, int32_t j) {
  std::swap(p[2 * i], p[2 * j]);
  std::swap(p[2 * i + 1], p[2 * j + 1]);
}

void MirrorX(float* p, int32_t n) {
  for (int32_t i = 0; i < n; ++i) p[2 * i] = kSide - p[2 * i];
}

void MirrorLips(float* lips) {
  MirrorX(lips, kLips);
  for (const auto& q : kLipsPairs) Swap(lips, q[0], q[1]);
}

void ToCrop(const float t[4], const int32_t* src, float* dst, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    const float x = float(src[2 * i]), y = float(src[2 * i + 1]);
    dst[2 * i] = t[0] * x - t[1] * y + t[2];
    dst[2 * i + 1] = t[1] * x + t[0] * y + t[3];
  }
}

}  // namespace

KazfoLipsChoice kazfoChooseLips(int32_t faceState, float p1, float p2, float gap, float height) {
  KazfoLipsChoice c{0, 24, false};
  const bool level = p1 >= -30.0f && p1 <= 30.0f;
  float threshold = 10.0f;
  if (level) {
    if (p2 > 10.0f) threshold = 12.0f;
    if (p2 < -15.0f) threshold = p2 * 0.33333334f + 15.0f;
  }
  bool open = faceState == 2;
  if (!open) {
    if (height < threshold && level && gap <= 2.0f) {
      c.variant = 7;
      c.points = 20;
      return c;
    }
    const double u = std::max(12.0 - 0.25 * fabs(double(p2)), 5.0);
    if (u < double(gap)) {
      open = true;
    } else {
      if (p1 < -30.0f || (gap < 5.0f && p1 < -25.0f && p2 > -15.0f))
        c.variant = 5;
      else if (p1 > 30.0f || (gap < 5.0f && p1 > 25.0f && p2 > -15.0f))
        c.variant = 6;
      else if (p2 < -25.0f)
        c.variant = 3;
      c.mirrored = c.variant == 6;
      return c;
    }
  }
  c.variant = 2;
  if (p1 < -25.0f || p1 > 25.0f) {
    c.points = 20;
    c.mirrored = p1 > 25.0f;
  }
  return c;
}

int32_t lips(OutlineFaceContext* slot, const KAZ_IMAGE* image, const int32_t* keyPoints,
             int32_t* points, float* attribute) {
  if (image == nullptr) return 3;
  if (slot == nullptr || keyPoints == nullptr || points == nullptr || attribute == nullptr)
    return 1;
  OutlineFaceContext& s = *slot;
  const KazfoModelData& m = kazfoModels();
  const KazfoLipsChoice choice =
      kazfoChooseLips(s.faceState, s.checkPose[1], s.checkPose[2], s.lipGap, s.mouthHeight);

  // Stage set, start shape and anchors of the variant.
  const int16_t* stages[KAZFO_STAGES_PER_TABLE] = {};
  const KazfoCascade* cascade = nullptr;
  const float* start = nullptr;
  const int32_t v = choice.variant;
  const float* anchors = s.lipsAnchors + 2 * kKeys * (v == 7 ? 0 : v);
  switch (v) {
    case 0:
    case 2:
      if (choice.points == 24) {
        for (int32_t k = 0; k < KAZFO_CASCADE_STAGES; ++k)
          stages[k] = s.stageTables[KAZFO_MODEL_LIPS][k];
        start = s.lipsShapes + 2 * KAZFO_LIPS24_POINTS * v;
      } else {
        cascade = &m.lips20[KAZFO_LIPS20_OPEN];
        start = m.lipsFurtherShape + 2 * 4;
      }
      break;
    case 3:
      cascade = &m.lips24[KAZFO_LIPS24_PITCH];
      start = s.lipsShapes + 2 * KAZFO_LIPS24_POINTS * 3;
      break;
    case 5:
    case 6:
      cascade = &m.lips24[KAZFO_LIPS24_YAW];
      start = s.lipsShapes + 2 * KAZFO_LIPS24_POINTS * 5;
      break;
    default:  // 7
      cascade = &m.lips20[KAZFO_LIPS20_CLOSED];
      start = m.lips20Shape;
      break;
  }
  if (cascade != nullptr)
    for (int32_t k = 0; k < KAZFO_CASCADE_STAGES; ++k) stages[k] = cascade->stage(k);

  static const int32_t kKeyIndex[kKeys] = {28, 29, 30, 31, 35, 36, 37, 38, 39, 40};
  float key[2 * kKeys];
  for (int32_t i = 0; i < kKeys; ++i) {
    key[2 * i] = float(keyPoints[2 * kKeyIndex[i]]);
    key[2 * i + 1] = float(keyPoints[2 * kKeyIndex[i] + 1]);
  }
  float t[4];
  const int32_t st = kazfoCropBySimilarity(s.cropGray, image, key, anchors, kKeys, t);
  if (st != 0) return st;
  if (choice.mirrored) {
    uint8_t* g = s.cropGray->u8();
    const int32_t w = s.cropGray->width;
    for (int32_t r = 0; r < s.cropGray->height; ++r) std::reverse(g + size_t(r) * w, g + size_t(r + 1) * w);
  }

  // Key points, contour points 3-15 and the interpolated lips in the crop frame.
  float fit[4];
  kazfoFitSimilarity(anchors, key, kKeys, fit);
  float keyCrop[2 * kKeys], contour[2 * kContour], interpLips[2 * kLips];
  for (int32_t i = 0; i < kKeys; ++i) {
    keyCrop[2 * i] = fit[0] * key[2 * i] - fit[1] * key[2 * i + 1] + fit[2];
    keyCrop[2 * i + 1] = fit[1] * key[2 * i] + fit[0] * key[2 * i + 1] + fit[3];
  }
  ToCrop(fit, points + 2 * 3, contour, kContour);
  ToCrop(fit, points + 2 * 75, interpLips, kLips);
  if (choice.mirrored) {
    MirrorX(keyCrop, kKeys);
    MirrorX(contour, kContour);
    for (int32_t i = 0; i < kContour / 2; ++i) Swap(contour, i, kContour - 1 - i);
    Swap(keyCrop, 0, 3), Swap(keyCrop, 1, 2), Swap(keyCrop, 4, 6);
    MirrorLips(interpLips);
  }

  kazfoGradientPlanes(s.cropGray, s.gradMag, s.gradOri);
  float* shape = s.shapes[0];
  memcpy(shape, start, sizeof(float) * 2 * choice.points);
  kazfoRunCascade(slot, stages, shape, choice.points);
  float* r = shape + 2 * (choice.points - kLips);  // the 20 lips points of the result

  s.refinedMouthHeight =
      float(hypot(double(r[2 * 3]) - r[2 * 9], double(r[2 * 3 + 1]) - r[2 * 9 + 1]));
  const bool crossed = r[2 * 3 + 1] - r[2 * 14 + 1] > 2.0f || r[2 * 18 + 1] - r[2 * 9 + 1] > 2.0f;
  bool accepted;
  if (v == 7 && s.refinedMouthHeight < 10.0f) {
    accepted = !crossed;
  } else if (crossed) {
    accepted = false;
  } else {
    float minX = 200.0f, minY = 200.0f, maxX = 0.0f, maxY = 0.0f;
    for (int32_t i = 4; i < kKeys; ++i) {
      minX = std::min(minX, keyCrop[2 * i]);
      maxX = std::max(maxX, keyCrop[2 * i]);
      minY = std::min(minY, keyCrop[2 * i + 1]);
      maxY = std::max(maxY, keyCrop[2 * i + 1]);
    }
    const double w = double(maxX) - minX, h = double(maxY) - minY;
    const float margin = float(std::max(sqrt(w * w + h * h) / 15.0, 5.0));
    int32_t flags[kLips];
    int32_t useCandidate = 0;
    kazfoLipsContourCheck(r, keyCrop, interpLips, contour, flags, &useCandidate, margin);
    accepted = useCandidate == 0;
  }

  if (!accepted) {
    s.lipsScore = kazfoScorePoints(slot, interpLips, kLips, s.lipsWeights);
    *attribute = s.lipsScore;
    return 0;
  }
  float score = kazfoScorePoints(slot, r, kLips, s.lipsWeights);
  if (!(score >= 0.3f)) {
    memcpy(r, interpLips, sizeof interpLips);
    score = kazfoScorePoints(slot, r, kLips, s.lipsWeights);
  }
  s.lipsScore = score;
  *attribute = score;
  if (choice.mirrored) MirrorLips(r);
  kazfoFixPointPairs(r, kLips);
  kazfoUnmapSimilarity(t, r, kLips);
  for (int32_t i = 0; i < 2 * kLips; ++i) points[2 * 75 + i] = int32_t(r[i]);
  return 0;
}
