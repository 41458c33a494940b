// geometry_test.cpp: roll codes, the spread check, the landmark repairs, the pose (angle and the
// two projections against a double model), the landmark check, the eyebrow frame and box
// routines, the lips contour check, crop points mapped back into the image, the key-point
// re-indexing and eyebrow gathering, and the face-following routines.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "faceoutline/crops.h"
#include "faceoutline/geometry.h"
#include "faceoutline/landmark_net.h"
#include "faceoutline/models.h"
#include "tests/faceoutline/face_fixture.h"
#include "tests/faceoutline/steered_models.h"

namespace {

using facefix::KeyShape41;

// Rotates points about (cx, cy) by a radians (y down).
std::vector<float> Rotated(std::vector<float> p, double a, double cx, double cy) {
  for (size_t i = 0; i < p.size(); i += 2) {
    const double x = p[i] - cx, y = p[i + 1] - cy;
    p[i] = float(cx + cos(a) * x - sin(a) * y);
    p[i + 1] = float(cy + sin(a) * x + cos(a) * y);
  }
  return p;
}

using Slot = facefix::BareSlot;

}  // namespace

TEST(kazfoQuantizeRoll, CodesAndResiduals) {
  const int32_t cases[][3] = {{45, 1, 45},   {46, 2, -44},  {135, 2, 45},  {136, 4, -44},
                              {225, 4, 45},  {226, 3, -44}, {315, 3, 45},  {316, 1, -44},
                              {-30, 1, -30}, {0, 1, 0},     {359, 1, -1},  {720, 1, 360}};
  for (const auto& c : cases) {
    int32_t code = -1, residual = -1;
    EXPECT_EQ(kazfoQuantizeRoll(c[0], &code, &residual), 0);
    EXPECT_EQ(code, c[1]) << c[0];
    EXPECT_EQ(residual, c[2]) << c[0];
  }
}

TEST(kazfoSpreadCheck, RejectsFlatShapes) {
  auto box = [](float w, float h) {
    std::vector<float> p = {10, 10, 10 + w, 10 + h, 10 + w / 2, 10 + h / 2};
    return kazfoSpreadCheck(p.data(), 3);
  };
  EXPECT_EQ(box(100, 29), 1);
  EXPECT_EQ(box(100, 30), 0);
  EXPECT_EQ(box(100, 0), 1);   // a horizontal line
  EXPECT_EQ(box(0, 40), 0);    // a vertical line: infinite ratio
  EXPECT_EQ(box(0, 0), 1);     // one point: undefined ratio
  // Coordinates are truncated as the box grows: 29.9 high counts as 29.
  EXPECT_EQ(box(100, 29.9f), 1);
  EXPECT_EQ(kazfoSpreadCheck(KeyShape41().data(), 41), 0);
}

TEST(kazfoFixPointPairs, MergesCrossedAndCloseLips) {
  std::vector<float> p(2 * 51, 0.0f);
  auto set = [&](int i, float x, float y) { p[2 * i] = x, p[2 * i + 1] = y; };
  set(49, 10, 10), set(50, 11, 10);  // one pixel apart
  kazfoFixPointPairs(p.data(), 51);
  EXPECT_EQ(p[2 * 49], 10.5f);
  EXPECT_EQ(p[2 * 50], 10.5f);
  set(49, 10, 10), set(50, 10, 11.5f);  // 1.5 apart, upper above lower: kept
  kazfoFixPointPairs(p.data(), 51);
  EXPECT_EQ(p[2 * 49 + 1], 10.0f);
  EXPECT_EQ(p[2 * 50 + 1], 11.5f);
  set(49, 10, 20), set(50, 10, 12);  // crossed
  kazfoFixPointPairs(p.data(), 51);
  EXPECT_EQ(p[2 * 49 + 1], 16.0f);
  EXPECT_EQ(p[2 * 50 + 1], 16.0f);
  // Twenty lips points: three inner pairs with threshold 4.
  std::vector<float> l(40, 0.0f);
  l[2 * 13 + 1] = 0, l[2 * 19 + 1] = 1.9f;  // squared distance 3.61 < 4
  l[2 * 14 + 1] = 0, l[2 * 18 + 1] = 2.0f;  // 4: kept
  l[2 * 15 + 1] = 5, l[2 * 17 + 1] = 0;     // crossed
  kazfoFixPointPairs(l.data(), 20);
  EXPECT_FLOAT_EQ(l[2 * 13 + 1], 0.95f);
  EXPECT_EQ(l[2 * 18 + 1], 2.0f);
  EXPECT_EQ(l[2 * 15 + 1], 2.5f);
  EXPECT_EQ(l[2 * 17 + 1], 2.5f);
  // Counts without pairs are left alone.
  std::vector<float> q = {1, 2, 3, 4};
  kazfoFixPointPairs(q.data(), 2);
  EXPECT_EQ(q, (std::vector<float>{1, 2, 3, 4}));
}

TEST(kazfoFixContour, PullsCrossedContourPointsOutside) {
  // The built-in shape is left as it is; with its left contour moved past the nose, the side's
  // points are set from the inner features.
  std::vector<float> p(kLandmarkMeanShape, kLandmarkMeanShape + 102);
  const std::vector<float> original = p;
  kazfoFixContour(p.data(), 51);
  EXPECT_EQ(p, original);
  for (int i = 0; i <= 8; ++i) p[2 * i] = 110;
  kazfoFixContour(p.data(), 51);
  auto X = [&](int i) { return original[2 * i]; };
  EXPECT_EQ(p[0], X(35));
  EXPECT_EQ(p[2 * 1], X(35) + 1);
  EXPECT_EQ(p[2 * 2], X(36) + 2);
  EXPECT_EQ(p[2 * 3], X(36) + 3);
  EXPECT_EQ(p[2 * 4], X(38) + 2);
  EXPECT_EQ(p[2 * 5], X(45) - 1);
  EXPECT_EQ(p[2 * 6], X(45));
  EXPECT_EQ(p[2 * 7], 110.0f);  // not left of point 45
  for (int i = 9; i < 51; ++i) EXPECT_EQ(p[2 * i], X(i)) << i;
  // 41 key points, the second side.
  std::vector<float> k = KeyShape41();
  const std::vector<float> k0 = k;
  for (int i = 5; i <= 8; ++i) k[2 * i] = 80;
  kazfoFixContour(k.data(), 41);
  EXPECT_EQ(k[2 * 8], k0[2 * 34]);
  EXPECT_EQ(k[2 * 7], k0[2 * 33] - 2);
  EXPECT_EQ(k[2 * 6], k0[2 * 31] - 2);
  EXPECT_EQ(k[2 * 5], k0[2 * 37] + 1);
  EXPECT_EQ(k[2 * 0], k0[0]);
}

TEST(kazfoEstimatePose, InPlaneAngle) {
  // The built-in shape with both eye groups at one height: a level eye line.
  std::vector<float> k = KeyShape41();
  for (int i = 17; i <= 24; ++i) k[2 * i + 1] = 70.0f;
  float pose[3];
  struct Case {
    double turn;  // degrees, y down: positive falls to the right
    float want;
  };
  for (const Case c : {Case{0.0, 360.0f}, Case{10.0, 350.0f}, Case{-10.0, 10.0f}}) {
    const std::vector<float> p = c.turn == 0.0 ? k : Rotated(k, c.turn * M_PI / 180, 100, 100);
    ASSERT_EQ(kazfoEstimatePose(p.data(), 200, 200, 41, pose), 0);
    EXPECT_NEAR(pose[0], c.want, 0.01f) << c.turn;
  }
  EXPECT_EQ(kazfoEstimatePose(k.data(), 200, 200, 0, pose), 1);
  EXPECT_EQ(kazfoEstimatePose(nullptr, 200, 200, 41, pose), 1);
  // Other counts: no projections, the angle still set.
  pose[1] = pose[2] = 7.0f;
  ASSERT_EQ(kazfoEstimatePose(k.data(), 200, 200, 40, pose), 0);
  EXPECT_EQ(pose[1], 0.0f);
  EXPECT_EQ(pose[2], 0.0f);
  EXPECT_EQ(pose[0], 360.0f);
}

TEST(kazfoEstimatePose, ProjectionsOfTheNormalisedShape) {
  // Steered pose tables against a double-precision model of the levelling, centring and scaling.
  steer::Models models(0, 0, 0);
  std::vector<float>& w = models.pose();
  for (size_t i = 0; i < w.size(); ++i) w[i] = float(int((i * 37) % 19) - 9) * 0.25f;
  const std::vector<float> k = Rotated(KeyShape41(), 0.1, 90, 110);
  float pose[3];
  ASSERT_EQ(kazfoEstimatePose(k.data(), 320, 240, 41, pose), 0);
  float a;
  kazfoPointSetAngle(k.data(), 41, &a);
  // The same angle as the engine's (float degrees, the float constant of pi / 180), so that the
  // integer parts of the levelled y agree.
  const float deg = a * 57.2957763671875f;
  const double phi = double(360.0f - deg) * 0.017453293005625408, cx = 160, cy = 120;
  std::vector<double> q(82);
  double mx = 0, my = 0;
  for (int i = 0; i < 41; ++i) {
    q[2 * i] = cos(phi) * (k[2 * i] - cx) + sin(phi) * (cy - k[2 * i + 1]) + cx;
    q[2 * i + 1] = fabs(trunc(sin(phi) * (cx - k[2 * i]) + cos(phi) * (cy - k[2 * i + 1]) - cy));
    mx += q[2 * i] / 41, my += q[2 * i + 1] / 41;
  }
  double norm = 0;
  for (int i = 0; i < 41; ++i) {
    q[2 * i] -= mx, q[2 * i + 1] -= my;
    norm += q[2 * i] * q[2 * i] + q[2 * i + 1] * q[2 * i + 1];
  }
  norm = sqrt(norm);
  for (int r = 1; r < 3; ++r) {
    double want = 0;
    for (int i = 0; i < 82; ++i) want += w[r * 82 + i] * q[i] / norm;
    EXPECT_NEAR(pose[r], want, 1e-4) << r;
  }
}

TEST(kazfoLandmarkCheck, MouthOpeningAndPoseStates) {
  std::vector<float> p(kLandmarkMeanShape, kLandmarkMeanShape + 102);
  float pose[3], gap = -1, height = -1;
  // Key points 39 and 40 are landmarks 49 and 50: exactly 12 apart, then 12.01.
  p[2 * 49] = p[2 * 50] = 100;
  p[2 * 49 + 1] = 110, p[2 * 50 + 1] = 122;
  EXPECT_EQ(kazfoLandmarkCheck(p.data(), 200, 200, 51, pose, &gap, &height), 0);
  EXPECT_FLOAT_EQ(gap, 12.0f);
  const double h = hypot(double(p[2 * 46]) - p[2 * 48], double(p[2 * 46 + 1]) - p[2 * 48 + 1]);
  EXPECT_FLOAT_EQ(height, float(h));
  p[2 * 50 + 1] = 122.01f;
  EXPECT_EQ(kazfoLandmarkCheck(p.data(), 200, 200, 51, pose, &gap, &height), 2);
  // Unsupported counts: 0 and nothing written.
  gap = -1;
  pose[1] = 5;
  EXPECT_EQ(kazfoLandmarkCheck(p.data(), 200, 200, 50, pose, &gap, &height), 0);
  EXPECT_EQ(gap, -1.0f);
  EXPECT_EQ(pose[1], 5.0f);
  // 41 points with steered projections: pose[1] then pose[2] decide, an open mouth overrides.
  steer::Models models(0, 0, 0);
  std::vector<float> k = KeyShape41();
  struct Case {
    float p1, p2;
    int32_t want;
  };
  for (const Case c : {Case{-21, 0, 5}, Case{21, 0, 6}, Case{0, -21, 3}, Case{0, 0, 0},
                       Case{19.9f, -19.9f, 0}, Case{-21, -30, 5}}) {
    // Row r weights r's target times the normalised shape, so the projection is the target.
    float base[3];
    std::fill(models.pose().begin(), models.pose().end(), 0.0f);
    kazfoEstimatePose(k.data(), 200, 200, 41, base);
    std::vector<float> unit(82);
    {
      // The normalised shape: from projections onto unit vectors of each coordinate.
      for (int i = 0; i < 82; ++i) {
        std::fill(models.pose().begin(), models.pose().end(), 0.0f);
        models.pose()[82 + i] = 1.0f;
        float q[3];
        kazfoEstimatePose(k.data(), 200, 200, 41, q);
        unit[i] = q[1];
      }
    }
    for (int i = 0; i < 82; ++i) {
      models.pose()[82 + i] = c.p1 * unit[i];
      models.pose()[164 + i] = c.p2 * unit[i];
    }
    EXPECT_EQ(kazfoLandmarkCheck(k.data(), 200, 200, 41, pose, &gap, &height), c.want)
        << c.p1 << " " << c.p2;
    EXPECT_NEAR(pose[1], c.p1, 1e-3);
  }
  // An open mouth decides whatever the pose said.
  k[2 * 40 + 1] = k[2 * 39 + 1] + 13;
  EXPECT_EQ(kazfoLandmarkCheck(k.data(), 200, 200, 41, pose, &gap, &height), 2);
}

TEST(PointTransforms, SubtractAffineUnscaleAndScale) {
  std::vector<float> p = {1, 2, 3, 4};
  const std::vector<float> o = {0.5f, 1, -1, 2};
  EXPECT_EQ(kazfoSubtractOffsets(p.data(), o.data(), 2), 0);
  EXPECT_EQ(p, (std::vector<float>{0.5f, 1, 4, 2}));
  EXPECT_EQ(kazfoSubtractOffsets(p.data(), o.data(), 0), -1);
  EXPECT_EQ(kazfoSubtractOffsets(nullptr, o.data(), 2), -1);
  const float m[6] = {2, 0, 1, 0, 3, -1};
  EXPECT_EQ(kazfoAffinePoints(p.data(), p.data(), 2, m), 0);
  EXPECT_EQ(p, (std::vector<float>{2, 2, 9, 5}));
  EXPECT_EQ(kazfoAffinePoints(p.data(), nullptr, 2, m), -1);
  std::vector<float> q(4);
  EXPECT_EQ(kazfoUnscalePoints(p.data(), q.data(), 2, 10, 20, 2.0f), 0);
  EXPECT_EQ(q, (std::vector<float>{11, 21, 14.5f, 22.5f}));
  std::vector<float> back(4);
  EXPECT_EQ(kazfoScalePoints(q.data(), back.data(), 2, 10, 20, 2.0f), 0);
  EXPECT_EQ(back, p);
  EXPECT_EQ(kazfoUnscalePoints(p.data(), q.data(), 0, 10, 20, 2.0f), -1);
}

TEST(EyebrowFrame, SquareBoxAndMeanBoxOffset) {
  Slot slot;
  float* pts = slot.s->cropPoints;
  for (int i = 0; i < 82; ++i) pts[i] = 0;
  // Box 50 x 20 at (100, 100): side 100 at (75, 60), scale 2 on a 200 crop.
  pts[2 * 9] = 100, pts[2 * 9 + 1] = 100, pts[2 * 10] = 150, pts[2 * 10 + 1] = 120;
  int32_t box[4];
  EXPECT_EQ(kazfoKeyPointsBox(slot.s, nullptr, 9, 11, box), 0);
  EXPECT_EQ(std::vector<int32_t>(box, box + 4), (std::vector<int32_t>{100, 100, 50, 20}));
  int32_t frame[4];
  float scale = 0;
  EXPECT_EQ(kazfoSquareCropPoints(frame, slot.s, box, &scale), 0);
  EXPECT_EQ(std::vector<int32_t>(frame, frame + 4), (std::vector<int32_t>{75, 60, 100, 100}));
  EXPECT_EQ(scale, 2.0f);
  EXPECT_EQ(pts[2 * 9], 50.0f);
  EXPECT_EQ(pts[2 * 9 + 1], 80.0f);
  // first == last: the truncated first point and no size.
  pts[0] = 7.9f, pts[1] = -3.7f;
  EXPECT_EQ(kazfoKeyPointsBox(slot.s, nullptr, 0, 0, box), 0);
  EXPECT_EQ(std::vector<int32_t>(box, box + 4), (std::vector<int32_t>{7, -3, 0, 0}));
  // The offset between the mean box (50, 88, 100, 24) and a box (40, 70, 90, 30): centres 100, 100
  // and 85, 85; the image box moves back by the offset over the scale.
  const int32_t mean[4] = {50, 88, 100, 24}, origin[2] = {40, 70}, size[2] = {90, 30};
  int32_t rect[4] = {300, 400, 10, 10}, dx, dy;
  const float shape[4] = {1, 2, 3, 4};
  EXPECT_EQ(kazfoAlignMeanBox(slot.s, origin, size, rect, mean, shape, 2, &dx, &dy, 2.0f), 0);
  EXPECT_EQ(dx, 15);
  EXPECT_EQ(dy, 15);
  EXPECT_EQ(rect[0], 292);
  EXPECT_EQ(rect[1], 392);
  EXPECT_EQ(pts[2], 3.0f);
  float dst[4];
  EXPECT_EQ(kazfoPlaceMeanShape(2, mean, shape, dst, origin, size, &dx, &dy), 0);
  EXPECT_EQ(dx, 15);
  EXPECT_EQ(dst[3], 4.0f);
}

namespace {

// A contour of 13 points: the first side down x = 20, the second up x = 180.
std::vector<float> Contour() {
  std::vector<float> c(26);
  for (int i = 0; i <= 6; ++i) c[2 * i] = 20 + i * 0.5f, c[2 * i + 1] = 20 + 25.0f * i;
  for (int i = 7; i < 13; ++i) c[2 * i] = 180 - (12 - i) * 0.5f, c[2 * i + 1] = 170 - 25.0f * (i - 6);
  return c;
}

// Twenty lips points between x = 60 and 140 around y = 100 (positions of the dense outline).
std::vector<float> Lips(float dx) {
  std::vector<float> l(40);
  for (int i = 0; i < 20; ++i) {
    const float t = (i % 7) / 6.0f;
    l[2 * i] = 60 + 80 * t + dx;
    l[2 * i + 1] = 100 + (i < 7 ? -10 : i < 12 ? 10 : 0);
  }
  l[0] = 60 + dx, l[2 * 12] = 62 + dx;   // left corners
  l[2 * 6] = 140 + dx, l[2 * 16] = 138 + dx;
  return l;
}

}  // namespace

TEST(kazfoLipsContourCheck, InsideLipsAreLeftAlone) {
  const std::vector<float> contour = Contour(), ref(20, 100.0f);
  std::vector<float> lips = Lips(0), cand = Lips(0);
  const std::vector<float> before = lips;
  int32_t flags[20];
  for (int32_t& f : flags) f = 9;
  int32_t use = 0;
  EXPECT_EQ(kazfoLipsContourCheck(lips.data(), ref.data(), cand.data(), contour.data(), flags, &use, 5.0f), 0);
  for (int32_t f : flags) EXPECT_EQ(f, 0);
  EXPECT_EQ(lips, before);
  EXPECT_EQ(use, 0);
}

TEST(kazfoLipsContourCheck, LipsPastTheFirstSideSnapToTheReference) {
  // The lips lie 60 px to the left: corners 0 and 12 are outside the first side. The candidate
  // lies there too, so the check goes on and snaps the lips; the deepest point is corner 0.
  const std::vector<float> contour = Contour();
  std::vector<float> ref(20);
  for (int i = 0; i < 10; ++i) ref[2 * i] = 50 + 10.0f * i, ref[2 * i + 1] = 95 + i;
  std::vector<float> lips = Lips(-60), cand = Lips(-60);
  lips[0] = -10;  // the left corner lies deepest
  const std::vector<float> before = lips;
  int32_t flags[20], use = 0;
  EXPECT_EQ(kazfoLipsContourCheck(lips.data(), ref.data(), cand.data(), contour.data(), flags, &use, 5.0f), 0);
  EXPECT_EQ(use, 0);
  EXPECT_EQ(flags[0], 1);
  EXPECT_EQ(flags[12], 1);
  auto R = [&](int i) { return std::make_pair(ref[2 * i], ref[2 * i + 1]); };
  auto L = [&](int i) { return std::make_pair(lips[2 * i], lips[2 * i + 1]); };
  EXPECT_EQ(L(3), R(5));
  EXPECT_EQ(L(0), R(4));
  EXPECT_EQ(L(12), R(4));
  EXPECT_EQ(L(9), R(7));
  EXPECT_EQ(L(14), R(8));
  EXPECT_EQ(L(18), R(9));
  // The factor uses point 0 after the shift and before it becomes the reference corner.
  const float d = ref[10] - before[6];
  const float a = ref[10] - ref[8], b = ref[10] - (before[0] + d);
  const float f = fabsf(a) <= fabsf(b) ? 2 * a / b : 2 * b / a;
  EXPECT_NE(f, 2.0f);
  EXPECT_FLOAT_EQ(lips[2 * 1], ref[10] + f * (before[2] + d - ref[10]));
  EXPECT_FLOAT_EQ(lips[2 * 11], ref[10] + f * (before[22] - ref[10]));
  // A candidate that stays inside is the better choice: the flag says so, the lips stay.
  lips = before;
  const std::vector<float> inside = Lips(0);
  use = 0;
  kazfoLipsContourCheck(lips.data(), ref.data(), inside.data(), contour.data(), flags, &use, 5.0f);
  EXPECT_EQ(use, 1);
  EXPECT_EQ(lips, before);
}

TEST(mapCropPointsToImage, IdentityThetaAndTurns) {
  const float identity[6] = {1, 0, 0, 0, 1, 0};
  const int32_t box[4] = {100, 50, 64, 64};
  const float in[4] = {100, 100, 0, 0};
  float out[4];
  ASSERT_EQ(mapCropPointsToImage(1000, 1000, identity, box, 1, 0, 200, 200, in, out, 2), 0);
  EXPECT_FLOAT_EQ(out[0], 132);
  EXPECT_FLOAT_EQ(out[1], 82);
  EXPECT_FLOAT_EQ(out[2], 100);
  EXPECT_FLOAT_EQ(out[3], 50);
  ASSERT_EQ(mapCropPointsToImage(1000, 1000, identity, box, 4, 0, 200, 200, in, out, 2), 0);
  EXPECT_NEAR(out[2], 164, 1e-4);
  EXPECT_NEAR(out[3], 114, 1e-4);
  // Outside the image: clamped.
  ASSERT_EQ(mapCropPointsToImage(120, 60, identity, box, 1, 0, 200, 200, in, out, 2), 0);
  EXPECT_EQ(out[0], 119);
  EXPECT_EQ(out[1], 59);
}

TEST(KeyPointSets, MirrorGatherScatterAndSimilarityTransfer) {
  std::vector<int32_t> k(82);
  for (int i = 0; i < 82; ++i) k[i] = i;
  const std::vector<int32_t> k0 = k;
  EXPECT_EQ(mirrorKeyPoints41(k.data(), 41), 0);
  EXPECT_EQ(k[0], k0[16]);        // point 0 takes point 8
  EXPECT_EQ(k[2 * 9], k0[2 * 15]);
  EXPECT_EQ(k[2 * 36], k0[2 * 36]);
  EXPECT_EQ(mirrorKeyPoints41(k.data(), 41), 0);
  EXPECT_EQ(k, k0);
  EXPECT_EQ(mirrorKeyPoints41(k.data(), 33), -1);
  EXPECT_EQ(k, k0);

  std::vector<int32_t> dense(206);
  for (int i = 0; i < 206; ++i) dense[i] = 1000 + i;
  int32_t brow[20];
  float browF[20];
  EXPECT_EQ(gatherEyebrowPoints(dense.data(), brow, 0, 10, 0), 0);
  EXPECT_EQ(brow[0], dense[2 * 29]);
  EXPECT_EQ(gatherEyebrowPointsF(dense.data(), browF, 0, 10, 1), 0);
  EXPECT_EQ(browF[19], float(dense[2 * 28 + 1]));
  browF[0] = 5.9f;
  EXPECT_EQ(scatterEyebrowPoints(dense.data(), browF, 0, 1, 1), 0);
  EXPECT_EQ(dense[2 * 19], 5);
  EXPECT_EQ(anyNonZeroPoint(dense.data(), 103), 1);
  const std::vector<int32_t> zero(20, 0);
  EXPECT_EQ(anyNonZeroPoint(zero.data(), 10), 0);
  EXPECT_EQ(anyNonZeroPoint(dense.data(), 0), 0);
  uint64_t a = 1, b = 2;
  EXPECT_EQ(swapWords(&a, &b), 0);
  EXPECT_EQ(a, 2u);
  EXPECT_EQ(swapWords(&a, nullptr), -1);

  // Source points doubled and moved by (10, 20): the similarity carries any point the same way.
  const float src[6] = {0, 0, 10, 0, 0, 10};
  const int32_t dst[6] = {10, 20, 30, 20, 10, 40};
  const float move[2] = {5, 5};
  int32_t moved[2];
  EXPECT_EQ(applySimilarityFromPoints(src, dst, 3, move, moved, 1), 0);
  EXPECT_EQ(moved[0], 20);
  EXPECT_EQ(moved[1], 30);
  EXPECT_EQ(applySimilarityFromPoints(src, nullptr, 3, move, moved, 1), 1);
}

TEST(FaceFollowing, BoxesAndDistances) {
  // Matching boxes: close centres of like size, a centre in the middle half, one inside the other.
  const int32_t a[4] = {100, 100, 50, 50};
  const int32_t near[4] = {110, 105, 55, 50}, far[4] = {300, 300, 50, 50}, inner[4] = {110, 110, 5, 5};
  const int32_t zero[4] = {100, 100, 0, 50};
  EXPECT_EQ(kazfoBoxesMatch(a, near), 1);
  EXPECT_EQ(kazfoBoxesMatch(a, far), 0);
  EXPECT_EQ(kazfoBoxesMatch(a, inner), 1);
  EXPECT_EQ(kazfoBoxesMatch(a, zero), 0);
  EXPECT_FLOAT_EQ(kazfoBoxOverlap(a, a), 1.0f);
  EXPECT_FLOAT_EQ(kazfoBoxOverlap(a, far), 0.0f);
  const int32_t half[4] = {125, 100, 50, 50};
  EXPECT_FLOAT_EQ(kazfoBoxOverlap(a, half), 1250.0f / 3750.0f);

  const float pts[6] = {10, 20, 30, 20, 20, 60};
  int32_t box[4];
  EXPECT_EQ(kazfoSquareBoxOfPoints(pts, 3, box), 0);
  EXPECT_EQ(std::vector<int32_t>(box, box + 4), (std::vector<int32_t>{5, 25, 30, 30}));
  EXPECT_EQ(kazfoSquareBoxOfPoints(pts, 2, box), 1);
  const float five[10] = {10, 10, 19, 10, 14, 14, 10, 19, 19, 19};
  EXPECT_EQ(kazfoBoxFrom5Points(five, box), 0);
  EXPECT_EQ(std::vector<int32_t>(box, box + 4), (std::vector<int32_t>{-1, -1, 33, 33}));
  const int32_t origin[2] = {10, 10}, size[2] = {40, 20};
  EXPECT_EQ(kazfoScaleBox(origin, size, 60, 100, box, 2.0f), 0);
  EXPECT_EQ(std::vector<int32_t>(box, box + 4), (std::vector<int32_t>{0, 0, 40, 40}));
  EXPECT_EQ(kazfoScaleBox(origin, size, 60, 100, box, -1.0f), -1);

  int32_t lips[40], bounds[12] = {5, 0, 6, 0, 7, 0, 90, 0, 91, 0, 92, 0}, flags[20];
  for (int i = 0; i < 20; ++i) lips[2 * i] = 4 + 5 * i, lips[2 * i + 1] = 0;
  EXPECT_EQ(kazfoPointsOutsideBounds(lips, bounds, flags), 0);
  EXPECT_EQ(flags[0], 1);   // 4, left of 5
  EXPECT_EQ(flags[1], 0);   // 9
  EXPECT_EQ(flags[17], 0);  // 89
  EXPECT_EQ(flags[18], 1);  // 94, right of 90

  float ec[4];
  const std::vector<float> k = KeyShape41();
  EXPECT_EQ(kazfoEyeCentres(k.data(), 41, ec), 0);
  EXPECT_NEAR(ec[0], (k[34] + k[36] + k[38] + k[40]) / 4, 1e-4);
  EXPECT_EQ(kazfoEyeCentres(k.data(), 10, ec), 0);
  EXPECT_EQ(ec[0], 0.0f);
  EXPECT_EQ(kazfoEyeCentres(k.data(), 1, ec), 1);
  EXPECT_FLOAT_EQ(kazfoShapeDistance(k.data(), k.data(), nullptr, 41, 0), 0.0f);
  const std::vector<float> moved = Rotated(k, 0.2, 50, 50);
  EXPECT_GT(kazfoShapeDistance(k.data(), moved.data(), nullptr, 41, 0), 10.0f);
  EXPECT_NEAR(kazfoShapeDistance(k.data(), moved.data(), k.data(), 41, 1), 0.0f, 1e-2f);

  float u[4] = {10, 20, 30, 40};
  EXPECT_EQ(kazfoUnrotatePoints(u, u, 2, 100, 50, 4), 0);
  EXPECT_EQ(std::vector<float>(u, u + 4), (std::vector<float>{90, 30, 70, 10}));
  EXPECT_EQ(kazfoUnrotatePoints(u, u, 2, 100, 50, 2), 0);
  EXPECT_EQ(std::vector<float>(u, u + 4), (std::vector<float>{30, 10, 10, 30}));
  EXPECT_EQ(kazfoUnrotatePoints(u, u, 2, 100, 50, 1), 2);
  int32_t c[4] = {-5, 7, 300, 8};
  EXPECT_EQ(kazfoClampPoints(c, 2, 0, 0, 100, 7), 0);
  EXPECT_EQ(std::vector<int32_t>(c, c + 4), (std::vector<int32_t>{0, 7, 100, 7}));
  EXPECT_EQ(kazfoClampPoints(c, 0, 0, 0, 1, 1), 1);
  float d[4] = {};
  EXPECT_EQ(kazfoCopyPoints(d, u, 2), 0);
  EXPECT_EQ(d[3], u[3]);
}

TEST(FaceFollowing, ThirtyTwoBitForms) {
  const int16_t w[3] = {1024, 1024, -1};
  const int32_t v[3] = {16384, 1 << 20, 5};
  float s;
  EXPECT_EQ(kazfoLinearScore32(w, v, 3, &s), 0);
  EXPECT_FLOAT_EQ(s, float(int64_t(1024) * 16384 + int64_t(1024) * (1 << 20) - 5) * 2.9802322e-08f);
  EXPECT_EQ(kazfoLinearScore32(w, v, 0, &s), 1);
  const int16_t m[2] = {32767, 32767};
  const int32_t big[2] = {1 << 30, 1 << 30};
  int32_t out[2];
  EXPECT_EQ(kazfoRegressionProduct32(m, big, out, 1, 1), 0);
  EXPECT_EQ(out[0], int32_t(uint32_t(uint64_t(32767) << 30)));
  EXPECT_EQ(kazfoRegressionProduct32(m, big, out, 1, 0), 0);
  EXPECT_EQ(out[0], 0);
}

TEST(FaceFollowing, SlotsTakeFacesTheyFollow) {
  const OutlineInitParams p{1, 0, 3, 0, 0, 1};
  OutlineFaceContext* slots[5];
  for (int i = 0; i < 5; ++i) slots[i] = kazfoCreateSlot(i, nullptr, nullptr, &p);
  // Slot 2 follows a face around (100..150, 100..150).
  const std::vector<float> k = KeyShape41();
  for (int i = 0; i < 41; ++i) {
    slots[2]->shapes[0][2 * i] = 100 + k[2 * i] / 4;
    slots[2]->shapes[0][2 * i + 1] = 100 + k[2 * i + 1] / 4;
  }
  slots[2]->pointCount = 41;
  slots[2]->stepFlag = 1;
  const int32_t faces[8] = {300, 300, 340, 340, 105, 105, 145, 145};
  int32_t taken[2] = {-9, -9};
  ASSERT_EQ(kazfoAssignFaces(2, faces, slots, taken), 0);
  EXPECT_EQ(taken[1], 2);  // the face it follows
  EXPECT_EQ(taken[0], 0);  // the first free slot
  // A followed slot without its face counts misses and is reset after five.
  for (int call = 0; call < 6; ++call) kazfoAssignFaces(1, faces, slots, taken);
  EXPECT_EQ(slots[2]->stepFlag, 0);
  EXPECT_EQ(slots[2]->shapes[0][0], 0.0f);
  // Tracking distance of a shape that did not move: 0.
  memcpy(slots[1]->shapes[0], k.data(), sizeof(float) * 82);
  memcpy(slots[1]->shapes[1], k.data(), sizeof(float) * 82);
  float dist = -1;
  EXPECT_EQ(kazfoTrackingDistance(slots[1], &dist), 0);
  EXPECT_NEAR(dist, 0.0f, 1e-3f);
  int32_t box[4];
  slots[1]->pointCount = 41;
  EXPECT_EQ(kazfoTrackBoxFromShape(k.data(), k.data(), slots[1], box), 0);
  EXPECT_EQ(std::vector<int32_t>(box, box + 4), (std::vector<int32_t>{0, 0, 200, 200}));
  for (int i = 0; i < 5; ++i) kazfoFreeSlot(&slots[i], i);
}
