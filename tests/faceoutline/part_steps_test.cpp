// part_steps_test.cpp: the part refinements one at a time, with steered models: the bias-only
// cascade, the eyebrow's score threshold (exactly 0.7 keeps the interpolated points) and its two
// frames by the key points' angle, the nose set by pose, the lips model choice, the crossed and
// low-scoring lips that keep or write back the interpolated ones, the mirrored lips model, and the
// argument codes.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <numeric>
#include <vector>

#include "faceoutline/crops.h"
#include "faceoutline/kazfo_internal.h"
#include "faceoutline/landmark_net.h"
#include "faceoutline/models.h"
#include "tests/faceoutline/face_fixture.h"
#include "tests/faceoutline/steered_models.h"

namespace {

constexpr int16_t kBx = 800, kBy = -400;

using Slot = facefix::BareSlot;

// The 41 key points of the built-in shape for the face box (x, y, side, side): the normface
// square is (x - side / 2, y - side / 2) with twice the side, mapped 1:1 for side 100.
std::vector<int32_t> KeyPoints(double left, double top, double scale, double turn = 0.0) {
  const std::vector<float> shape = facefix::KeyShape41();
  std::vector<int32_t> k(82);
  for (int i = 0; i < 41; ++i) {
    const double x = (shape[2 * i] - 100) * scale, y = (shape[2 * i + 1] - 100) * scale;
    k[2 * i] = int32_t(left + 100 * scale + cos(turn) * x - sin(turn) * y);
    k[2 * i + 1] = int32_t(top + 100 * scale + sin(turn) * x + cos(turn) * y);
  }
  return k;
}

struct Pt {
  double x, y;
};

void FitSimilarity(const float* crop, const std::vector<int32_t>& key, const int* idx, int n, double t[4]) {
  double sx = 0, sy = 0, su = 0, sv = 0, p = 0, q = 0, r = 0;
  for (int i = 0; i < n; ++i) {
    const double x = crop[2 * i], y = crop[2 * i + 1], u = key[2 * idx[i]], v = key[2 * idx[i] + 1];
    sx += x, sy += y, su += u, sv += v, p += u * x + v * y, q += u * y - v * x, r += u * u + v * v;
  }
  const double d = n * r - su * su - sv * sv;
  t[0] = (n * p - sx * su - sy * sv) / d;
  t[1] = (n * q + sx * sv - sy * su) / d;
  t[2] = (sx * r - p * su + q * sv) / d;
  t[3] = (sy * r - p * sv - q * su) / d;
}

Pt Unmap(const double t[4], double x, double y) {
  const double d = t[0] * t[0] + t[1] * t[1];
  x -= t[2], y -= t[3];
  return {(t[0] * x + t[1] * y) / d, (t[0] * y - t[1] * x) / d};
}

class PartSteps : public ::testing::Test {
 protected:
  PartSteps() : models_(kBx, kBy, 64) {}
  void SetUp() override {
    image_ = facefix::MakeFaceImage(320, 320, 110, 100, 100, 1);
    key_ = KeyPoints(60, 50, 1.0);
    points_.assign(206, 0);
    ASSERT_EQ(interp(slot_.s, 320, 320, key_.data(), 41, points_.data(), 95), 0);
    slot_.s->faceState = 0;
    slot_.s->checkPose[1] = slot_.s->checkPose[2] = 0.0f;
    slot_.s->lipGap = 3.0f;
    slot_.s->mouthHeight = 15.0f;
  }
  void TearDown() override { kazImageFree(&image_); }
  steer::Models models_;
  Slot slot_;
  KAZ_IMAGE image_{};
  std::vector<int32_t> key_, points_;
};

}  // namespace

TEST_F(PartSteps, BiasOnlyCascadeMovesEveryPointByItsStages) {
  OutlineFaceContext* s = slot_.s;
  std::vector<float> shape(s->eyeShapes[0], s->eyeShapes[0] + 30);
  const std::vector<float> start = shape;
  ASSERT_EQ(kazfoRunCascade(s, s->stageTables[KAZFO_MODEL_EYE], shape.data(), 15), 0);
  for (int i = 0; i < 15; ++i) {
    EXPECT_NEAR(shape[2 * i], start[2 * i] - 5 * steer::StageShift(kBx), 1e-4) << i;
    EXPECT_NEAR(shape[2 * i + 1], start[2 * i + 1] - 5 * steer::StageShift(kBy), 1e-4) << i;
  }
  const int16_t* none[6] = {};
  EXPECT_EQ(kazfoRunCascade(s, none, shape.data(), 15), 1);
  EXPECT_EQ(kazfoRunCascade(s, s->stageTables[KAZFO_MODEL_EYE], shape.data(), 0), 1);
}

TEST_F(PartSteps, EyebrowIsReplacedOnlyAboveSevenTenths) {
  OutlineFaceContext* s = slot_.s;
  float score = 0;
  std::vector<int32_t> pts = points_;
  ASSERT_EQ(eyebrow(s, &image_, 1, key_.data(), pts.data(), &score), 0);
  // The final descriptors are left in the slot: weights on two of them give any score.
  const std::vector<int16_t> desc(s->descVec[0], s->descVec[0] + 1280);
  // Two values above 1000 without a common factor: any sum is reachable with int16 weights.
  int j1 = -1, j2 = -1;
  for (int a = 0; a < 1280 && j2 < 0; ++a)
    for (int b = a + 1; b < 1280 && j2 < 0; ++b)
      if (desc[a] > 1000 && desc[b] > 1000 && std::gcd(int(desc[a]), int(desc[b])) == 1) j1 = a, j2 = b;
  ASSERT_GE(j2, 0);
  auto weightsFor = [&](int64_t target) {
    for (int64_t v1 = -32767; v1 <= 32767; ++v1) {
      const int64_t rest = target - v1 * desc[j1];
      if (rest % desc[j2] == 0 && llabs(rest / desc[j2]) <= 32767) return std::make_pair(v1, rest / desc[j2]);
    }
    return std::make_pair(int64_t(0), int64_t(0));
  };
  struct Case {
    int64_t sum;  // 0.7f is 23488102 x 2^-25 exactly; 23488438 x 2^-25 is 0.70001
    bool replaced;
  };
  for (const Case c : {Case{23488102, false}, Case{23488438, true}}) {
    const auto w = weightsFor(c.sum);
    ASSERT_NE(w.first * desc[j1] + w.second * desc[j2], 0);
    std::fill(models_.weights().begin(), models_.weights().end(), 0);
    models_.weights()[j1] = int16_t(w.first);
    models_.weights()[j2] = int16_t(w.second);
    pts = points_;
    ASSERT_EQ(eyebrow(s, &image_, 1, key_.data(), pts.data(), &score), 0);
    EXPECT_EQ(double(score), double(float(c.sum) * 2.9802322e-08f));
    const bool changed = !std::equal(pts.begin() + 38, pts.begin() + 58, points_.begin() + 38);
    EXPECT_EQ(changed, c.replaced) << score;
    EXPECT_TRUE(std::equal(pts.begin() + 58, pts.end(), points_.begin() + 58));
  }
}

TEST_F(PartSteps, EyebrowFrameFollowsTheKeyPointsAngle) {
  OutlineFaceContext* s = slot_.s;
  KAZ_IMAGE big = facefix::MakeFaceImage(1000, 1000, 300, 300, 400, 1);
  for (double turn : {0.25, 0.255, 0.265, 0.27}) {
    // Level the built-in shape's own eye line, then turn it; four times the size keeps the whole
    // pixels close to the angle.
    const std::vector<int32_t> key = KeyPoints(100, 100, 4.0, turn - 0.0103);
    memset(s->eyebrowGrayCopy->data, 0, 200 * 200);
    std::vector<int32_t> pts(206, 0);
    float score;
    ASSERT_EQ(eyebrow(s, &big, 1, key.data(), pts.data(), &score), 0);
    bool copied = false;
    for (int i = 0; i < 200 * 200 && !copied; ++i) copied = s->eyebrowGrayCopy->u8()[i] != 0;
    EXPECT_EQ(copied, fabs(double(s->keyAngle)) > 0.26) << turn << " " << s->keyAngle;
    EXPECT_NEAR(s->keyAngle, turn, 0.004);
    // Written either way, near the eyebrow's key points.
    EXPECT_GT(score, 0.7f);
    for (int i = 19; i < 29; ++i) {
      EXPECT_NEAR(pts[2 * i], (key[2 * 9] + key[2 * 11]) / 2, 200) << i;
      EXPECT_NEAR(pts[2 * i + 1], (key[2 * 9 + 1] + key[2 * 11 + 1]) / 2, 100) << i;
    }
  }
  kazImageFree(&big);
}

TEST_F(PartSteps, NoseSetFollowsThePose) {
  OutlineFaceContext* s = slot_.s;
  struct Case {
    float p1, p2;
    int set;
  };
  const Case cases[] = {{0, 0, 0},        {20, -15, 0},  {-20, -15, 0}, {0, -15.01f, 1},
                        {-20, -16, 1},    {-20.01f, 0, 2}, {-40, -40, 2}, {20.01f, 0, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(kazfoNoseSet(c.p1, c.p2), c.set) << c.p1 << " " << c.p2;
    s->checkPose[1] = c.p1;
    s->checkPose[2] = c.p2;
    std::vector<int32_t> pts(206, -5);
    float score;
    ASSERT_EQ(nose(s, &image_, key_.data(), pts.data(), &score), 0);
    for (int k = 0; k < 5; ++k)
      EXPECT_EQ(s->stageTables[KAZFO_MODEL_NOSE][k], models_.data().nose[c.set].cascade.stage(k));
    EXPECT_EQ(s->noseAnchors[3], models_.data().nose[c.set].anchors[3]);
    // Points 101 and 102 are written every time; 63-74 too, nothing else.
    for (int i : {63, 70, 74, 101, 102}) EXPECT_NE(pts[2 * i], -5) << i;
    EXPECT_EQ(pts[2 * 62], -5);
    EXPECT_EQ(pts[2 * 75], -5);
  }
}

TEST(kazfoChooseLips, VariantTable) {
  struct Case {
    int32_t state;
    float p1, p2, gap, height;
    int32_t variant, points;
    bool mirrored;
  };
  const Case cases[] = {
      {2, 10, 0, 20, 20, 2, 24, false},   {2, 26, 0, 20, 20, 2, 20, true},
      {2, -26, 0, 20, 20, 2, 20, false},  {0, 0, 0, 1, 8, 7, 20, false},
      {0, 0, 0, 3, 8, 0, 24, false},      {0, -31, 0, 20, 15, 2, 20, false},
      {0, 0, -40, 3, 15, 3, 24, false},   {0, -31, 0, 3, 15, 5, 24, false},
      {0, -26, 0, 4, 15, 5, 24, false},   {0, -26, -16, 4, 15, 0, 24, false},
      {0, 31, 0, 3, 15, 6, 24, true},     {0, 26, 0, 4, 15, 6, 24, true},
      {0, 0, 20, 2, 11.5f, 7, 20, false}, {0, 0, 20, 2, 12.5f, 0, 24, false},
      {0, 0, -20, 2, 8.5f, 0, 24, false},  // T = -20 / 3 + 15 = 8.33
      {0, 40, 0, 1, 8, 6, 24, true},      // out of the level band: no closed-mouth model
  };
  for (const Case& c : cases) {
    const KazfoLipsChoice k = kazfoChooseLips(c.state, c.p1, c.p2, c.gap, c.height);
    EXPECT_EQ(k.variant, c.variant) << c.state << " " << c.p1 << " " << c.p2 << " " << c.gap;
    EXPECT_EQ(k.points, c.points) << c.p1;
    EXPECT_EQ(k.mirrored, c.mirrored) << c.p1;
  }
}

TEST_F(PartSteps, CrossedLipsKeepTheInterpolatedOnes) {
  OutlineFaceContext* s = slot_.s;
  // The outer upper middle (point 7 of the 24) moves 19 px down, 4 px below the inner upper
  // middle.
  steer::Models::SetRowBias(models_.data().lips24[KAZFO_LIPS24_MAIN], 2 * 7 + 1, -3900);
  std::vector<int32_t> pts = points_;
  float score = -1;
  ASSERT_EQ(lips(s, &image_, key_.data(), pts.data(), &score), 0);
  for (int i = 0; i < 206; ++i) EXPECT_EQ(pts[i], points_[i]) << i;
  EXPECT_GT(score, 0.0f);  // the interpolated lips' score
  EXPECT_EQ(score, s->lipsScore);
}

TEST_F(PartSteps, LowScoringLipsWriteTheInterpolatedOnesBack) {
  OutlineFaceContext* s = slot_.s;
  std::fill(models_.weights().begin(), models_.weights().end(), 0);
  std::vector<int32_t> pts = points_;
  float score = -1;
  ASSERT_EQ(lips(s, &image_, key_.data(), pts.data(), &score), 0);
  EXPECT_EQ(score, 0.0f);
  for (int i = 75; i < 95; ++i) {
    EXPECT_NEAR(pts[2 * i], points_[2 * i], 1) << i;
    EXPECT_NEAR(pts[2 * i + 1], points_[2 * i + 1], 1) << i;
  }
}

TEST_F(PartSteps, MirroredLipsModelComesBackInPlace) {
  OutlineFaceContext* s = slot_.s;
  s->checkPose[1] = 35.0f;  // variant 6: the other side's model on the mirrored crop
  std::vector<int32_t> pts = points_;
  float score;
  ASSERT_EQ(lips(s, &image_, key_.data(), pts.data(), &score), 0);
  EXPECT_GT(score, 0.3f);
  const KazfoModelData& m = models_.data();
  const int idx[10] = {28, 29, 30, 31, 35, 36, 37, 38, 39, 40};
  double t[4];
  FitSimilarity(m.lipsVariantAnchors + 6 * 20, key_, idx, 10, t);
  // The cascade ran on the mirrored crop from variant shape 5; point i comes from the mirror
  // image of its counterpart.
  static const int kPair[20] = {6, 5, 4, 3, 2, 1, 0, 11, 10, 9, 8, 7, 16, 15, 14, 13, 12, 19, 18, 17};
  const float* start = m.lipsVariantShapes + 5 * 48 + 8;
  for (int i = 0; i < 20; ++i) {
    const int j = kPair[i];
    const double x = 200.0 - (start[2 * j] - 5 * steer::StageShift(kBx));
    const double y = start[2 * j + 1] - 5 * steer::StageShift(kBy);
    const Pt p = Unmap(t, x, y);
    EXPECT_NEAR(pts[2 * (75 + i)], p.x, 1.0) << i;
    EXPECT_NEAR(pts[2 * (75 + i) + 1], p.y, 1.0) << i;
  }
}

TEST_F(PartSteps, MissingArguments) {
  OutlineFaceContext* s = slot_.s;
  float a;
  int32_t* p = points_.data();
  const int32_t* k = key_.data();
  EXPECT_EQ(eyebrow(s, nullptr, 1, k, p, &a), 3);
  EXPECT_EQ(eyebrow(nullptr, &image_, 1, k, p, &a), 1);
  EXPECT_EQ(eyebrow(s, &image_, 1, nullptr, p, &a), 1);
  EXPECT_EQ(eye(s, nullptr, 0, k, p, &a), 3);
  EXPECT_EQ(eye(nullptr, &image_, 0, k, p, &a), 1);
  EXPECT_EQ(nose(s, nullptr, k, p, &a), 3);
  EXPECT_EQ(nose(s, &image_, nullptr, p, &a), 1);
  EXPECT_EQ(lips(s, nullptr, k, p, &a), 3);
  EXPECT_EQ(lips(nullptr, &image_, k, p, &a), 1);
  // An unsupported source format fails the part crop with its status.
  KAZ_IMAGE rgba = kazImageCreate(64, 64, 7);
  EXPECT_EQ(eye(s, &rgba, 1, k, p, &a), 3);
  kazImageFree(&rgba);
}
