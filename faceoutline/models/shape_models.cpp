// shape_models.cpp: the embedded shape-regression models (stage matrices, mean shapes, anchors,
// score weights) and pose tables. Untrained placeholders of the trained models' shapes and
// layouts, built once from short rules that use only additions and products, so that every
// target gets the same bytes:
//   - stage matrices: zero except the bias column (KAZFO_STAGE_BIAS_X in x rows, _Y in y rows);
//   - score weights: KAZFO_SCORE_WEIGHT everywhere; pose tables: zero;
//   - mean shapes and anchors: the built-in 51-point face mapped into each part's crop frame by a
//     fixed scale about the part's centre, with the part curves laid out as the dense outline
//     orders them (eyebrow: upper edge outer to inner, lower edge back; eye: upper lid from the
//     smaller-x corner, lower lid back, then three inner points; lips: 4 lower-nose points, then
//     the 20 lips points).
#include <string.h>

#include <memory>
#include <mutex>
#include <vector>

#include "faceoutline/landmark_net.h"
#include "faceoutline/models.h"

namespace {

struct P {
  float x, y;
};

P Lm(int i) { return {kLandmarkMeanShape[2 * i], kLandmarkMeanShape[2 * i + 1]}; }
P Mid(P a, P b) { return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f}; }
P Add(P a, float dx, float dy) { return {a.x + dx, a.y + dy}; }
// Point on the quadratic Bezier a, c, b at t.
P Bezier(P a, P c, P b, float t) {
  const float s = 1.0f - t;
  return {s * s * a.x + 2.0f * s * t * c.x + t * t * b.x, s * s * a.y + 2.0f * s * t * c.y + t * t * b.y};
}
// Maps a face-crop point into a part frame: scale about centre, onto (100, 100).
P Frame(P p, P centre, float scale) {
  return {(p.x - centre.x) * scale + 100.0f, (p.y - centre.y) * scale + 100.0f};
}

void Put(float* dst, int i, P p) {
  dst[2 * i] = p.x;
  dst[2 * i + 1] = p.y;
}

constexpr int kStages = KAZFO_CASCADE_STAGES;

size_t StageValues(int points) { return size_t(2 * points) * size_t(128 * points + 1); }

struct Embedded {
  std::vector<int16_t> stages;  // every cascade's five matrices, one block after the other
  std::vector<int16_t> weights;
  float eyebrowMean[2 * KAZFO_EYEBROW_POINTS];
  float eyeMean[2 * KAZFO_EYE_POINTS];
  float eyeAnchors[2 * KAZFO_EYE_ANCHORS];
  float noseMean[KAZFO_NOSE_SETS][2 * KAZFO_NOSE_POINTS];
  float noseAnchors[KAZFO_NOSE_SETS][2 * KAZFO_NOSE_ANCHORS];
  float lipsVariants[KAZFO_LIPS_VARIANTS][2 * KAZFO_LIPS24_POINTS];
  float lipsFurther[2 * KAZFO_LIPS24_POINTS];
  float lips20[2 * KAZFO_LIPS20_POINTS];
  float lipsAnchors[KAZFO_LIPS_VARIANTS][2 * KAZFO_LIPS_ANCHORS];
  std::vector<float> pose;  // 3 x 190, 3 x 82, 3 x 58
  KazfoModelData data;
};

// Bias-only stage matrices of a cascade of n points, appended to the block; returns the offset.
size_t AppendCascade(std::vector<int16_t>& block, int points) {
  const size_t at = block.size();
  const int32_t columns = 128 * points + 1;
  block.resize(at + kStages * StageValues(points), 0);
  for (int k = 0; k < kStages; ++k) {
    int16_t* m = block.data() + at + k * StageValues(points);
    for (int r = 0; r < 2 * points; ++r)
      m[size_t(r) * columns + columns - 1] = (r & 1) ? KAZFO_STAGE_BIAS_Y : KAZFO_STAGE_BIAS_X;
  }
  return at;
}

void BuildEyebrow(Embedded& e) {
  // Box (50, 88, 100, 24): the upper edge rises to y 88 in the middle, the lower edge reaches 112.
  static const float kPts[2 * KAZFO_EYEBROW_POINTS] = {50, 100, 70, 93,  90,  89,  110, 88, 130, 91,
                                                       150, 98, 130, 106, 110, 112, 90, 110, 70, 106};
  memcpy(e.eyebrowMean, kPts, sizeof kPts);
}

void BuildEye(Embedded& e) {
  // Corners at (50, 100) and (150, 100), lids 18 px above and below the middle.
  const P left{50, 100}, right{150, 100}, top{100, 64}, bottom{100, 136};
  static const float kT[7] = {0.0f, 1.0f / 6, 2.0f / 6, 0.5f, 4.0f / 6, 5.0f / 6, 1.0f};
  for (int i = 0; i < 7; ++i) Put(e.eyeMean, i, Bezier(left, top, right, kT[i]));
  for (int i = 0; i < 5; ++i) Put(e.eyeMean, 7 + i, Bezier(left, bottom, right, kT[5 - i]));
  Put(e.eyeMean, 12, {100, 100});
  Put(e.eyeMean, 13, {88, 100});
  Put(e.eyeMean, 14, {112, 100});
  const P anchors[4] = {left, Bezier(left, top, right, 0.5f), right,
                        Bezier(left, bottom, right, 0.5f)};
  for (int i = 0; i < 4; ++i) Put(e.eyeAnchors, i, anchors[i]);
}

void BuildNose(Embedded& e) {
  const P c{100, 82};
  const float s = 2.6f;
  auto F = [&](P p) { return Frame(p, c, s); };
  // Key points 11, 19, 25..34, 21, 13 are landmarks 21, 29, 35..44, 31, 23.
  const int kAnchor[KAZFO_NOSE_ANCHORS] = {21, 29, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 31, 23};
  float mean[2 * KAZFO_NOSE_POINTS];
  Put(mean, 0, F(Lm(29)));
  Put(mean, 1, F(Lm(35)));
  Put(mean, 2, F(Lm(21)));
  Put(mean, 3, F(Mid(Lm(35), Lm(36))));
  for (int i = 0; i < 8; ++i) Put(mean, 4 + i, F(Lm(36 + i)));
  Put(mean, 12, F(Mid(Lm(44), Lm(43))));
  Put(mean, 13, F(Lm(23)));
  Put(mean, 14, F(Lm(44)));
  Put(mean, 15, F(Lm(31)));
  Put(mean, 16, F(Mid(Lm(21), Lm(23))));  // between the eyebrows
  Put(mean, 17, F(Mid(Lm(37), Lm(42))));
  for (int set = 0; set < KAZFO_NOSE_SETS; ++set) {
    memcpy(e.noseMean[set], mean, sizeof mean);
    for (int i = 0; i < KAZFO_NOSE_ANCHORS; ++i) Put(e.noseAnchors[set], i, F(Lm(kAnchor[i])));
  }
}

// The 20 lips points from corners, outer and inner middles (order of the dense outline).
void LipsPoints(float* dst, P l, P r, P outUp, P outLo, P inUp, P inLo) {
  const P il = Add(l, 3, 0), ir = Add(r, -3, 0);
  // Control points that put the curve through the middle at t = 0.5.
  auto Ctrl = [](P a, P b, P m) { return P{2 * m.x - 0.5f * (a.x + b.x), 2 * m.y - 0.5f * (a.y + b.y)}; };
  const P cu = Ctrl(l, r, outUp), cl = Ctrl(l, r, outLo), ciu = Ctrl(il, ir, inUp),
          cil = Ctrl(il, ir, inLo);
  static const float kOut[7] = {0.0f, 1.0f / 6, 2.0f / 6, 0.5f, 4.0f / 6, 5.0f / 6, 1.0f};
  for (int i = 0; i < 7; ++i) Put(dst, i, Bezier(l, cu, r, kOut[i]));
  for (int i = 0; i < 5; ++i) Put(dst, 7 + i, Bezier(l, cl, r, kOut[5 - i]));
  Put(dst, 12, il);
  for (int i = 0; i < 3; ++i) Put(dst, 13 + i, Bezier(il, ciu, ir, 0.25f * float(i + 1)));
  Put(dst, 16, ir);
  for (int i = 0; i < 3; ++i) Put(dst, 17 + i, Bezier(il, cil, ir, 0.25f * float(3 - i)));
}

void BuildLips(Embedded& e) {
  const P c{100, 116};
  const float s = 3.0f;
  auto F = [&](P p) { return Frame(p, c, s); };
  // Key points 28..31 and 35..40 are landmarks 38..41 and 45..50.
  const int kAnchor[KAZFO_LIPS_ANCHORS] = {38, 39, 40, 41, 45, 46, 47, 48, 49, 50};
  float base[2 * KAZFO_LIPS_ANCHORS];
  for (int i = 0; i < KAZFO_LIPS_ANCHORS; ++i) Put(base, i, F(Lm(kAnchor[i])));
  const P l = F(Lm(45)), r = F(Lm(47)), up = F(Lm(46)), lo = F(Lm(48)), iu = F(Lm(49)),
          il = F(Lm(50));
  // Variant offsets of (inner upper, inner lower) in y and of the whole mouth in x, y.
  struct V {
    float innerUp, innerLo, dx, dy;
  };
  static const V kVariants[KAZFO_LIPS_VARIANTS] = {
      {0, 0, 0, 0}, {0, 0, 0, 0}, {-4, 6, 0, 0}, {0, 0, 0, -3}, {0, 0, 0, 0}, {0, 0, -4, 0}, {0, 0, 4, 0}};
  for (int v = 0; v < KAZFO_LIPS_VARIANTS; ++v) {
    const V& k = kVariants[v];
    float* shape = e.lipsVariants[v];
    for (int i = 0; i < 4; ++i) Put(shape, i, F(Lm(38 + i)));
    LipsPoints(shape + 8, Add(l, k.dx, k.dy), Add(r, k.dx, k.dy), Add(up, k.dx, k.dy),
               Add(lo, k.dx, k.dy), Add(iu, k.dx, k.dy + k.innerUp), Add(il, k.dx, k.dy + k.innerLo));
    memcpy(e.lipsAnchors[v], base, sizeof base);
    // The open-mouth anchors hold the inner lips apart like their shape.
    e.lipsAnchors[v][2 * 8 + 1] += k.innerUp;
    e.lipsAnchors[v][2 * 9 + 1] += k.innerLo;
  }
  memcpy(e.lipsFurther, e.lipsVariants[2], sizeof e.lipsFurther);
  // Closed mouth: both inner lines through the point between the inner middles.
  const P closed = Mid(iu, il);
  LipsPoints(e.lips20, l, r, up, lo, closed, closed);
}

std::unique_ptr<Embedded> Build() {
  std::unique_ptr<Embedded> e(new Embedded);
  BuildEyebrow(*e);
  BuildEye(*e);
  BuildNose(*e);
  BuildLips(*e);

  // Stage matrices: eyebrow, eye, the nose sets, the 24-point and the 20-point lips sets.
  size_t total = kStages * (StageValues(KAZFO_EYEBROW_POINTS) + StageValues(KAZFO_EYE_POINTS) +
                            KAZFO_NOSE_SETS * StageValues(KAZFO_NOSE_POINTS) +
                            KAZFO_LIPS24_SETS * StageValues(KAZFO_LIPS24_POINTS) +
                            KAZFO_LIPS20_SETS * StageValues(KAZFO_LIPS20_POINTS));
  e->stages.reserve(total);
  const size_t eyebrow = AppendCascade(e->stages, KAZFO_EYEBROW_POINTS);
  const size_t eye = AppendCascade(e->stages, KAZFO_EYE_POINTS);
  size_t nose[KAZFO_NOSE_SETS], lips24[KAZFO_LIPS24_SETS], lips20[KAZFO_LIPS20_SETS];
  for (size_t& at : nose) at = AppendCascade(e->stages, KAZFO_NOSE_POINTS);
  for (size_t& at : lips24) at = AppendCascade(e->stages, KAZFO_LIPS24_POINTS);
  for (size_t& at : lips20) at = AppendCascade(e->stages, KAZFO_LIPS20_POINTS);

  // Score weights, one block: eyebrow, eyebrow spare, eye, nose, lips, type 5.
  const size_t weightCounts[6] = {KAZFO_EYEBROW_WEIGHTS, KAZFO_EYEBROW_WEIGHTS2, KAZFO_EYE_WEIGHTS,
                                  KAZFO_NOSE_WEIGHTS,    KAZFO_LIPS_WEIGHTS,     KAZFO_TYPE5_WEIGHTS};
  size_t weightAt[6], allWeights = 0;
  for (int i = 0; i < 6; ++i) weightAt[i] = allWeights, allWeights += weightCounts[i];
  e->weights.assign(allWeights, KAZFO_SCORE_WEIGHT);
  e->pose.assign(3 * (190 + 82 + 58), 0.0f);

  const int16_t* s = e->stages.data();
  const int16_t* w = e->weights.data();
  KazfoModelData& d = e->data;
  auto cascade = [s](int points, size_t at) {
    return KazfoCascade{points, 128 * points + 1, s + at};
  };
  d.eyebrow = cascade(KAZFO_EYEBROW_POINTS, eyebrow);
  d.eyebrowMean = e->eyebrowMean;
  d.eyebrowWeights = w + weightAt[0];
  d.eyebrowWeights2 = w + weightAt[1];
  d.eye = cascade(KAZFO_EYE_POINTS, eye);
  d.eyeMean = e->eyeMean;
  d.eyeAnchorsL = e->eyeAnchors;
  d.eyeAnchorsR = e->eyeAnchors;
  d.eyeWeights = w + weightAt[2];
  for (int i = 0; i < KAZFO_NOSE_SETS; ++i)
    d.nose[i] = {cascade(KAZFO_NOSE_POINTS, nose[i]), e->noseMean[i], e->noseAnchors[i]};
  d.noseWeights = w + weightAt[3];
  for (int i = 0; i < KAZFO_LIPS24_SETS; ++i) d.lips24[i] = cascade(KAZFO_LIPS24_POINTS, lips24[i]);
  for (int i = 0; i < KAZFO_LIPS20_SETS; ++i) d.lips20[i] = cascade(KAZFO_LIPS20_POINTS, lips20[i]);
  d.lipsVariantShapes = &e->lipsVariants[0][0];
  d.lipsFurtherShape = e->lipsFurther;
  d.lips20Shape = e->lips20;
  d.lipsVariantAnchors = &e->lipsAnchors[0][0];
  d.lipsWeights = w + weightAt[4];
  d.type5Weights = w + weightAt[5];
  d.pose95 = e->pose.data();
  d.pose41 = d.pose95 + 3 * 190;
  d.pose29 = d.pose41 + 3 * 82;
  return e;
}

}  // namespace

const KazfoModelData& kazfoEmbeddedModels() {
  static const std::unique_ptr<Embedded> embedded = Build();
  return embedded->data;
}
