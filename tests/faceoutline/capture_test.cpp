// capture_test.cpp: the capture pipeline. With stand-in steps: box clamping and rejection, roll
// codes, the step order, failing steps (also for want of memory) and their log lines, zeroed
// failures, the call's result and the five-face limit. With the real steps and steered models
// (networks answering the near-identity theta and the mean shape, bias-only stage matrices): the
// 103 points of a synthetic face and of the sample photo against an independent double-precision
// model of the contour, eye, nose, lips and eyebrow geometry.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "faceoutline/kazfo_internal.h"
#include "faceoutline/models.h"
#include "tests/faceoutline/face_fixture.h"
#include "tests/faceoutline/steered_models.h"
#include "tests/faceoutline/steered_theta.h"
#include "tests/util/log_capture.h"
#include "tests/util/sample_photo.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Stand-in steps: they record what they were given and can fail on demand.

struct Record {
  int32_t left, top, w, h, code, roll;
};

struct Fakes {
  std::vector<Record> dl55Calls;
  std::vector<std::string> order;
  std::string failAt;       // the step that fails, "" for none
  int32_t failStatus = 0;
  int32_t failFace = -1;    // the face (dl55 call index) that fails, -1 for every face
  bool outOfMemory = false; // the failing step raises std::bad_alloc instead of a status
  int face = -1;
};
Fakes* g = nullptr;

bool Fails(const char* step) {
  g->order.push_back(step);
  const bool fails = g->failAt == step && (g->failFace < 0 || g->failFace == g->face);
  if (fails && g->outOfMemory) throw std::bad_alloc();
  return fails;
}

int32_t FakeDl55(OutlineFaceContext*, const KAZ_IMAGE*, int32_t l, int32_t t, int32_t w, int32_t h,
                 int32_t code, int32_t roll, int32_t* key, int32_t* lm) {
  g->dl55Calls.push_back({l, t, w, h, code, roll});
  g->face = int(g->dl55Calls.size()) - 1;
  if (Fails("dl55")) return g->failStatus;
  for (int i = 0; i < 2 * KAZFO_LANDMARKS; ++i) lm[i] = 1000 * (g->face + 1) + i;
  for (int i = 0; i < 2 * KAZFO_KEY_POINTS; ++i) key[i] = 7 * i;
  return 0;
}
int32_t FakeInterp(OutlineFaceContext*, int32_t, int32_t, const int32_t*, int32_t n, int32_t* out,
                   int32_t m) {
  if (Fails("interp")) return g->failStatus;
  EXPECT_EQ(n, 41);
  EXPECT_EQ(m, 95);
  for (int i = 0; i < 2 * m; ++i) out[i] = -i;
  return 0;
}
int32_t FakePart(const char* name, float* attr, float value) {
  if (Fails(name)) return g->failStatus;
  *attr = value;
  return 0;
}
int32_t FakeEyebrow(OutlineFaceContext*, const KAZ_IMAGE*, int32_t side, const int32_t*, int32_t*,
                    float* a) {
  return FakePart(side == 1 ? "eyebrowL" : "eyebrowR", a, side == 1 ? 2.5f : 3.5f);
}
int32_t FakeEye(OutlineFaceContext*, const KAZ_IMAGE*, int32_t side, const int32_t*, int32_t*,
                float* a) {
  return FakePart(side == 1 ? "eyeL" : "eyeR", a, side == 1 ? 4.5f : 5.5f);
}
int32_t FakeNose(OutlineFaceContext*, const KAZ_IMAGE*, const int32_t*, int32_t*, float* a) {
  return FakePart("nose", a, 6.5f);
}
int32_t FakeLips(OutlineFaceContext*, const KAZ_IMAGE*, const int32_t*, int32_t*, float* a) {
  return FakePart("lips", a, 7.5f);
}

class CaptureFakes : public ::testing::Test {
 protected:
  void SetUp() override {
    g = &fakes_;
    steps_ = kazfoDefaultSteps();
    steps_.dl55 = FakeDl55;
    steps_.interp = FakeInterp;
    steps_.eyebrow = FakeEyebrow;
    steps_.eye = FakeEye;
    steps_.nose = FakeNose;
    steps_.lips = FakeLips;
    kazfoSetStepsForTest(&steps_);
    OutlineInitParams p{0, 0, 3, 0, 0, 4};
    engine_ = kazfoInit(&p);
    ASSERT_NE(engine_, nullptr);
    image_ = kazImageCreate(64, 48, 1);
    memset(image_.data[0], 0, size_t(image_.stride[0]) * 48);
  }
  void TearDown() override {
    kazfoUninit(&engine_);
    kazImageFree(&image_);
    kazfoSetStepsForTest(nullptr);
    kazfoSetLogLevel(1);
    g = nullptr;
  }
  int32_t Detect(std::vector<KAZ_RECT> rects, const int32_t* rolls) {
    FaceList faces{rects.data(), int32_t(rects.size()), const_cast<int32_t*>(rolls)};
    for (auto& o : out_) o = nullptr;
    return kazfoDetectOutline(engine_, &image_, &faces, out_);
  }
  static void ExpectZeroed(const FaceOutline* o) {
    EXPECT_EQ(o->iOutlinesNum, 0);
    EXPECT_EQ(o->attributeCount, 0);
    EXPECT_EQ(o->poseCount, 0);
    for (int i = 0; i < 2 * KAZFO_OUTLINE_POINTS; ++i) ASSERT_EQ(o->points[i], 0) << i;
    for (int i = 0; i < KAZFO_ATTRIBUTES; ++i) EXPECT_EQ(o->attributes[i], 0) << i;
    for (int i = 0; i < KAZFO_POSE_VALUES; ++i) EXPECT_EQ(o->pose[i], 0.0f) << i;
  }
  Fakes fakes_;
  KazfoSteps steps_;
  OutlineEngine* engine_ = nullptr;
  KAZ_IMAGE image_{};
  FaceOutline* out_[KAZFO_MAX_FACES] = {};
};

}  // namespace

TEST_F(CaptureFakes, ClampsAndRejectsBoxes) {
  // image 64 x 48
  struct Case {
    KAZ_RECT r;
    bool processed;
    Record expect;  // what dl55 receives
  };
  const Case cases[] = {
      {{10, 10, 14, 30}, false, {}},                // width 4
      {{10, 10, 30, 14}, false, {}},                // height 4
      {{10, 10, 15, 15}, true, {10, 10, 5, 5, 1, 0}},
      {{-20, 5, 30, 40}, true, {0, 5, 30, 35, 1, 0}},  // left clamped, w = right
      {{5, -9, 40, 30}, true, {5, 0, 35, 30, 1, 0}},
      {{63, 5, 200, 40}, false, {}},                 // starts at the last column
      {{5, 47, 40, 300}, false, {}},                 // starts at the last row
      {{62, 46, 100, 100}, true, {62, 46, 38, 54, 1, 0}},  // right and bottom are not clamped
  };
  for (const Case& c : cases) {
    fakes_.dl55Calls.clear();
    kaztest::LogCapture log;
    const int32_t st = Detect({c.r}, nullptr);
    ASSERT_NE(out_[0], nullptr);
    if (!c.processed) {
      EXPECT_EQ(st, 2);
      EXPECT_TRUE(fakes_.dl55Calls.empty());
      EXPECT_EQ(out_[0]->status, 2);
      ExpectZeroed(out_[0]);
      const auto texts = log.texts("ZEP");
      EXPECT_NE(std::find(texts.begin(), texts.end(), "facerct wh below 5\n"), texts.end());
    } else {
      EXPECT_EQ(st, 0);
      ASSERT_EQ(fakes_.dl55Calls.size(), 1u);
      const Record& r = fakes_.dl55Calls[0];
      EXPECT_EQ(r.left, c.expect.left);
      EXPECT_EQ(r.top, c.expect.top);
      EXPECT_EQ(r.w, c.expect.w);
      EXPECT_EQ(r.h, c.expect.h);
    }
  }
}

TEST_F(CaptureFakes, LogLevelsGateTheLines) {
  // A small box and a failing step: which lines each level lets through.
  fakes_.failAt = "eyeL";
  fakes_.failStatus = 6;
  struct Case {
    int32_t level;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {0, {}},
      {1, {}},
      {2, {"facerct wh below 5\n"}},
      {3, {"CAPTURE\n", "facerct-0 left=10 top=10 right=12 bottom=30 roll=0\n", "facerct wh below 5\n",
           "facerct-1 left=10 top=10 right=30 bottom=30 roll=0\n", "detect error\n"}},
      {4, {"CAPTURE\n", "facerct-0 left=10 top=10 right=12 bottom=30 roll=0\n", "facerct wh below 5\n",
           "facerct-1 left=10 top=10 right=30 bottom=30 roll=0\n", "eyeL-ret=6\n", "detect error\n"}},
  };
  for (const Case& c : cases) {
    kazfoSetLogLevel(c.level);
    kaztest::LogCapture log;
    EXPECT_EQ(Detect({{10, 10, 12, 30}, {10, 10, 30, 30}}, nullptr), 6);
    EXPECT_EQ(log.texts("ZEP"), c.lines) << c.level;
    // The priorities: 5 for the small box, 4 for progress, 3 for step results.
    for (const auto& l : log.lines()) {
      const int want = l.text == "facerct wh below 5\n" ? 5 : l.text == "eyeL-ret=6\n" ? 3 : 4;
      EXPECT_EQ(l.prio, want) << l.text;
    }
  }
}

TEST_F(CaptureFakes, RollsBecomeOrientationCodes) {
  const int32_t rolls[] = {45, 46, 135, 136, 225, 226, 315, 316, -30};
  const int32_t codes[] = {1, 2, 2, 4, 4, 3, 3, 1, 1};
  for (size_t i = 0; i < sizeof(rolls) / sizeof(rolls[0]); ++i) {
    fakes_.dl55Calls.clear();
    EXPECT_EQ(Detect({{10, 10, 30, 30}}, &rolls[i]), 0);
    ASSERT_EQ(fakes_.dl55Calls.size(), 1u);
    EXPECT_EQ(fakes_.dl55Calls[0].code, codes[i]) << rolls[i];
    EXPECT_EQ(fakes_.dl55Calls[0].roll, rolls[i]);
  }
  // A list without rolls stands for upright faces.
  fakes_.dl55Calls.clear();
  EXPECT_EQ(Detect({{10, 10, 30, 30}, {20, 20, 40, 40}}, nullptr), 0);
  ASSERT_EQ(fakes_.dl55Calls.size(), 2u);
  for (const Record& r : fakes_.dl55Calls) {
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.roll, 0);
  }
}

TEST_F(CaptureFakes, FoundFaceCarriesTheLandmarkContourAndCopiedEyeScores) {
  kaztest::LogCapture log;
  EXPECT_EQ(Detect({{10, 10, 30, 30}}, nullptr), 0);
  const FaceOutline* o = out_[0];
  ASSERT_EQ(o, &engine_->slots[0]->outline);
  EXPECT_EQ(o->status, 0);
  EXPECT_EQ(o->iOutlinesNum, 103);
  EXPECT_EQ(o->attributeCount, 10);
  EXPECT_EQ(o->poseCount, 3);
  for (int i = 0; i < 2 * 19; ++i) EXPECT_EQ(o->points[i], 1000 + i);       // the landmark contour
  for (int i = 2 * 19; i < 2 * 95; ++i) EXPECT_EQ(o->points[i], -i);        // interp
  EXPECT_EQ(kazfoAttribute(o, 2), 2.5f);
  EXPECT_EQ(kazfoAttribute(o, 5), 5.5f);
  EXPECT_EQ(kazfoAttribute(o, 8), 4.5f);
  EXPECT_EQ(kazfoAttribute(o, 9), 5.5f);
  EXPECT_EQ(kazfoAttribute(o, 0), 0.0f);  // the face crop's gradient planes are flat
  const std::vector<std::string> order = {"dl55", "interp", "eyebrowL", "eyebrowR", "eyeL",
                                          "eyeR", "nose", "lips"};
  EXPECT_EQ(fakes_.order, order);
  const auto texts = log.texts("ZEP");
  EXPECT_EQ(texts.front(), "CAPTURE\n");
  EXPECT_EQ(texts[1], "facerct-0 left=10 top=10 right=30 bottom=30 roll=0\n");
  for (OutlineFaceContext* s : engine_->slots) EXPECT_EQ(s->modelType, 5);
}

TEST_F(CaptureFakes, FailingStepEndsTheFaceWithItsLine) {
  const char* steps[] = {"dl55", "interp", "eyebrowL", "eyebrowR", "eyeL", "eyeR", "nose", "lips"};
  for (size_t k = 0; k < 8; ++k) {
    fakes_.order.clear();
    fakes_.dl55Calls.clear();
    fakes_.failAt = steps[k];
    fakes_.failStatus = 30 + int32_t(k);
    kaztest::LogCapture log;
    EXPECT_EQ(Detect({{10, 10, 30, 30}}, nullptr), 30 + int32_t(k));
    EXPECT_EQ(fakes_.order.size(), k + 1) << steps[k];
    EXPECT_EQ(out_[0]->status, 30 + int32_t(k));
    ExpectZeroed(out_[0]);
    const std::string line = std::string(steps[k]) + "-ret=" + std::to_string(30 + k) + "\n";
    const auto texts = log.texts("ZEP");
    EXPECT_NE(std::find(texts.begin(), texts.end(), line), texts.end()) << line;
    EXPECT_EQ(texts.back(), "detect error\n");
  }
}

// A step whose containers find no memory: the detection fails with the engine's message instead
// of ending the process, hands out no outline, and the next detection works.
TEST_F(CaptureFakes, StepOutOfMemoryFailsTheCallAndTheEngineGoesOn) {
  fakes_.failAt = "nose";
  fakes_.outOfMemory = true;
  {
    kaztest::LogCapture log;
    EXPECT_NE(Detect({{10, 10, 30, 30}}, nullptr), 0);
    EXPECT_EQ(out_[0], nullptr);
    const auto texts = log.texts("ZEP");
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), "Alloc Memory error\n");
  }
  fakes_.failAt.clear();
  fakes_.dl55Calls.clear();
  EXPECT_EQ(Detect({{10, 10, 30, 30}}, nullptr), 0);
  ASSERT_NE(out_[0], nullptr);
  EXPECT_EQ(out_[0]->status, 0);
  EXPECT_EQ(out_[0]->iOutlinesNum, 103);
  EXPECT_EQ(out_[0]->points[0], 1000);
}

TEST_F(CaptureFakes, CallFailsOnlyWhenEveryProcessedFaceFailed) {
  // First fails, second is found: 0, out[0] zeroed with its status, out[1] complete.
  fakes_.failAt = "dl55";
  fakes_.failStatus = 2;
  fakes_.failFace = 0;
  EXPECT_EQ(Detect({{10, 10, 30, 30}, {12, 12, 40, 40}}, nullptr), 0);
  EXPECT_EQ(out_[0]->status, 2);
  ExpectZeroed(out_[0]);
  EXPECT_EQ(out_[1]->status, 0);
  EXPECT_EQ(out_[1]->iOutlinesNum, 103);
  EXPECT_EQ(out_[1]->points[0], 2000);

  // Both fail (a small box with 2, then a step with 3): the last failure.
  fakes_.failFace = -1;
  fakes_.failAt = "nose";
  fakes_.failStatus = 3;
  EXPECT_EQ(Detect({{10, 10, 12, 30}, {12, 12, 40, 40}}, nullptr), 3);
  EXPECT_EQ(out_[0]->status, 2);
  EXPECT_EQ(out_[1]->status, 3);
}

TEST_F(CaptureFakes, OnlyFiveFacesAndTheirFailuresCount) {
  // Seven faces: five processed; when all five fail the call reports it (the two faces beyond the
  // limit cannot hide the failures).
  std::vector<KAZ_RECT> rects(7, KAZ_RECT{10, 10, 30, 30});
  fakes_.failAt = "eyeR";
  fakes_.failStatus = 9;
  kaztest::LogCapture log;
  EXPECT_EQ(Detect(rects, nullptr), 9);
  EXPECT_EQ(fakes_.dl55Calls.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(out_[i], &engine_->slots[i]->outline);
  EXPECT_EQ(log.texts("ZEP").back(), "detect error\n");

  // Slots beyond the processed faces keep their older results.
  fakes_.failAt.clear();
  EXPECT_EQ(Detect(rects, nullptr), 0);
  EXPECT_EQ(engine_->slots[4]->outline.iOutlinesNum, 103);
  fakes_.failAt = "dl55";
  fakes_.failStatus = 2;
  EXPECT_EQ(Detect({{10, 10, 30, 30}}, nullptr), 2);
  EXPECT_EQ(out_[1], nullptr);
  EXPECT_EQ(engine_->slots[4]->outline.iOutlinesNum, 103);
}

// ---------------------------------------------------------------------------------------------
// The real steps with steered models, against an independent model of the geometry.

namespace {

constexpr int16_t kBiasX = 1000, kBiasY = -600;

struct Pt {
  double x, y;
};

// Least-squares similarity with crop ~ T(image), in double (a, b, tx, ty).
void FitSimilarity(const std::vector<Pt>& crop, const std::vector<Pt>& image, double t[4]) {
  double n = double(crop.size()), sx = 0, sy = 0, su = 0, sv = 0, p = 0, q = 0, r = 0;
  for (size_t i = 0; i < crop.size(); ++i) {
    const double x = crop[i].x, y = crop[i].y, u = image[i].x, v = image[i].y;
    sx += x, sy += y, su += u, sv += v;
    p += u * x + v * y, q += u * y - v * x, r += u * u + v * v;
  }
  const double d = n * r - su * su - sv * sv;
  t[0] = (n * p - sx * su - sy * sv) / d;
  t[1] = (n * q + sx * sv - sy * su) / d;
  t[2] = (sx * r - p * su + q * sv) / d;
  t[3] = (sy * r - p * sv - q * su) / d;
}

Pt Unmap(const double t[4], Pt c) {
  const double d = t[0] * t[0] + t[1] * t[1], x = c.x - t[2], y = c.y - t[3];
  return {(t[0] * x + t[1] * y) / d, (t[0] * y - t[1] * x) / d};
}

// The start shape moved by the five bias-only stages.
Pt Shifted(const float* shape, int i) {
  return {shape[2 * i] - 5 * steer::StageShift(kBiasX), shape[2 * i + 1] - 5 * steer::StageShift(kBiasY)};
}

std::vector<Pt> KeyPoints(const std::vector<int32_t>& key, std::initializer_list<int> idx) {
  std::vector<Pt> v;
  for (int k : idx) v.push_back({double(key[2 * k]), double(key[2 * k + 1])});
  return v;
}

std::vector<Pt> Anchors(const float* a, int n) {
  std::vector<Pt> v;
  for (int i = 0; i < n; ++i) v.push_back({a[2 * i], a[2 * i + 1]});
  return v;
}

void ExpectNear(const int32_t* points, int index, Pt p, double tol, const char* what) {
  EXPECT_NEAR(points[2 * index], p.x, tol) << what << " point " << index;
  EXPECT_NEAR(points[2 * index + 1], p.y, tol) << what << " point " << index;
}

// Checks one found face against the model: the key points are the engine's own (truncated
// landmark points), everything after them is predicted here.
void CheckFace(const OutlineFaceContext* slot, const FaceOutline* o, const KazfoModelData& m,
               int32_t faceLeft, int32_t faceTop, int32_t faceSide, int32_t w, int32_t h) {
  ASSERT_EQ(o->status, 0);
  ASSERT_EQ(o->iOutlinesNum, 103);
  const int32_t* pts = o->points;
  // Landmark points: the mean shape through the normface square (code 1) and the steered theta
  // (s, 0, 0, 0, s, 0), which scales the square's normalised coordinates by s about its centre.
  const double left = int32_t(float(faceLeft) - 0.5f * faceSide);
  const double top = int32_t(float(faceTop) - 0.5f * faceSide);
  const double side = int32_t(2.0f * faceSide);
  const double s = steer::ThetaStep(1.0f);
  std::vector<int32_t> lm(2 * KAZFO_LANDMARKS);
  for (int i = 0; i < KAZFO_LANDMARKS; ++i) {
    const double u = kLandmarkMeanShape[2 * i] / 200.0, v = kLandmarkMeanShape[2 * i + 1] / 200.0;
    const double x = std::clamp(left + side * (0.5 + s * (u - 0.5)), 0.0, w - 1.0);
    const double y = std::clamp(top + side * (0.5 + s * (v - 0.5)), 0.0, h - 1.0);
    lm[2 * i] = int32_t(slot->imagePoints[2 * i]);
    lm[2 * i + 1] = int32_t(slot->imagePoints[2 * i + 1]);
    EXPECT_NEAR(slot->imagePoints[2 * i], x, 1e-3 * side) << i;
    EXPECT_NEAR(slot->imagePoints[2 * i + 1], y, 1e-3 * side) << i;
  }
  for (int i = 0; i < 2 * 19; ++i) EXPECT_EQ(pts[i], lm[i]) << "contour " << i;
  static const int kContour[9] = {0, 2, 4, 6, 9, 12, 14, 16, 18};
  std::vector<int32_t> key(2 * KAZFO_KEY_POINTS);
  for (int k = 0; k < KAZFO_KEY_POINTS; ++k) {
    const int l = k < 9 ? kContour[k] : k + 10;
    key[2 * k] = lm[2 * l], key[2 * k + 1] = lm[2 * l + 1];
  }

  // Eyes: four key points onto the side's anchors, 15 points back.
  for (int side1 = 1; side1 >= 0; --side1) {
    double t[4];
    const int f = side1 ? 17 : 21;
    FitSimilarity(Anchors(side1 ? m.eyeAnchorsL : m.eyeAnchorsR, 4),
                  KeyPoints(key, {f, f + 1, f + 2, f + 3}), t);
    for (int i = 0; i < 15; ++i) {
      const int at = i < 12 ? (side1 ? 39 : 51) + i : (side1 ? 95 : 98) + i - 12;
      ExpectNear(pts, at, Unmap(t, Shifted(m.eyeMean, i)), 1.0, "eye");
    }
  }
  // Nose: 14 key points onto the first set's anchors (both pose projections are 0).
  {
    double t[4];
    FitSimilarity(Anchors(m.nose[0].anchors, 14),
                  KeyPoints(key, {11, 19, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 21, 13}), t);
    const int kWritten[14] = {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 16, 17};
    for (int i = 0; i < 14; ++i)
      ExpectNear(pts, i < 12 ? 63 + i : 101 + i - 12, Unmap(t, Shifted(m.nose[0].meanShape, kWritten[i])),
                 1.0, "nose");
  }
  // Lips: a closed, level mouth takes variant 0; the result is accepted and written back.
  {
    double t[4];
    FitSimilarity(Anchors(m.lipsVariantAnchors, 10),
                  KeyPoints(key, {28, 29, 30, 31, 35, 36, 37, 38, 39, 40}), t);
    for (int i = 0; i < 20; ++i)
      ExpectNear(pts, 75 + i, Unmap(t, Shifted(m.lipsVariantShapes, 4 + i)), 1.0, "lips");
  }
  // Eyebrows (the eye line is level: the upright frame), written when their scores exceed 0.7.
  for (int side1 = 1; side1 >= 0; --side1) {
    const int f = side1 ? 9 : 13;
    int32_t minX = key[2 * f], maxX = minX, minY = key[2 * f + 1], maxY = minY;
    for (int k = f + 1; k < f + 4; ++k) {
      minX = std::min(minX, key[2 * k]), maxX = std::max(maxX, key[2 * k]);
      minY = std::min(minY, key[2 * k + 1]), maxY = std::max(maxY, key[2 * k + 1]);
    }
    const int32_t bw = maxX - minX, bh = maxY - minY, s = 2 * std::max(bw, bh);
    const int32_t x0 = minX - (s - bw) / 2, y0 = minY - (s - bh) / 2;
    const float scale = 200.0f / float(s);
    // The box of the four points in the frame, and its offset from the mean shape's box.
    int32_t fx0 = 0, fx1 = 0, fy0 = 0, fy1 = 0;
    for (int k = f; k < f + 4; ++k) {
      const int32_t x = int32_t(float(key[2 * k] - x0) * scale);
      const int32_t y = int32_t(float(key[2 * k + 1] - y0) * scale);
      if (k == f) fx0 = fx1 = x, fy0 = fy1 = y;
      fx0 = std::min(fx0, x), fx1 = std::max(fx1, x), fy0 = std::min(fy0, y), fy1 = std::max(fy1, y);
    }
    const int32_t dx = (50 + 100 / 2) - (fx0 + (fx1 - fx0) / 2);
    const int32_t dy = (88 + 24 / 2) - (fy0 + (fy1 - fy0) / 2);
    EXPECT_GT(kazfoAttribute(o, side1 ? 2 : 3), 0.7f);
    for (int i = 0; i < 10; ++i) {
      // Side 0 ran on the mirrored crop: point i comes from the mirror image of its counterpart.
      static const int kMirror[10] = {5, 4, 3, 2, 1, 0, 9, 8, 7, 6};
      Pt c = Shifted(m.eyebrowMean, side1 ? i : kMirror[i]);
      if (!side1) c.x = 200.0 - c.x;
      const Pt img{(c.x - dx) / scale + x0 + 0.5, (c.y - dy) / scale + y0 + 0.5};
      ExpectNear(pts, (side1 ? 19 : 29) + i, img, 1.0, "eyebrow");
    }
  }
  // Pose: the levelled eye line, zero projections.
  EXPECT_GT(o->pose[0], 0.0f);
  EXPECT_LE(o->pose[0], 360.0f);
  EXPECT_EQ(o->pose[1], 0.0f);
  EXPECT_EQ(o->pose[2], 0.0f);
  EXPECT_EQ(o->attributes[8], o->attributes[4]);
  EXPECT_EQ(o->attributes[9], o->attributes[5]);
}

}  // namespace

TEST(CaptureSteered, SyntheticFacesGiveTheModelsOutline) {
  steer::Models models(kBiasX, kBiasY, 64);
  OutlineInitParams p{0, 0, 3, 0, 0, 1};
  OutlineEngine* e = kazfoInit(&p);
  ASSERT_NE(e, nullptr);
  // Two faces in one NV21 picture and one in BGR24: every face found, each in its own slot.
  {
    facefix::Canvas c(360, 300, facefix::Rgb{90, 110, 140});
    facefix::DrawFace(c, facefix::FaceFrame(60, 70, 70));
    facefix::DrawFace(c, facefix::FaceFrame(230, 90, 80));
    KAZ_IMAGE img = facefix::ToImage(c, 18);
    KAZ_RECT rects[2] = {{60, 70, 130, 140}, {230, 90, 310, 170}};
    int32_t rolls[2] = {0, 10};
    FaceList faces{rects, 2, rolls};
    FaceOutline* out[KAZFO_MAX_FACES] = {};
    ASSERT_EQ(kazfoDetectOutline(e, &img, &faces, out), 0);
    CheckFace(e->slots[0], out[0], models.data(), 60, 70, 70, 360, 300);
    CheckFace(e->slots[1], out[1], models.data(), 230, 90, 80, 360, 300);
    kazImageFree(&img);
  }
  {
    KAZ_IMAGE img = facefix::MakeFaceImage(320, 320, 110, 100, 100, 1);
    KAZ_RECT r{110, 100, 210, 200};
    FaceList faces{&r, 1, nullptr};
    FaceOutline* out[KAZFO_MAX_FACES] = {};
    ASSERT_EQ(kazfoDetectOutline(e, &img, &faces, out), 0);
    CheckFace(e->slots[0], out[0], models.data(), 110, 100, 100, 320, 320);
    // A second detect on the same picture gives the same bytes.
    std::vector<int32_t> first(out[0]->points, out[0]->points + 206);
    std::vector<int32_t> attrs(out[0]->attributes, out[0]->attributes + 10);
    ASSERT_EQ(kazfoDetectOutline(e, &img, &faces, out), 0);
    EXPECT_EQ(std::vector<int32_t>(out[0]->points, out[0]->points + 206), first);
    EXPECT_EQ(std::vector<int32_t>(out[0]->attributes, out[0]->attributes + 10), attrs);
    kazImageFree(&img);
  }
  kazfoUninit(&e);
}

#ifdef KAZ_HAVE_PNG
TEST(CaptureSteered, SamplePhotoGivesTheModelsOutline) {
  std::vector<uint8_t> bgr;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(kaztest::LoadSamplePhoto(&bgr, &w, &h, true));
  steer::Models models(kBiasX, kBiasY, 64);
  OutlineInitParams p{0, 0, 3, 0, 0, 1};
  OutlineEngine* e = kazfoInit(&p);
  ASSERT_NE(e, nullptr);
  KAZ_IMAGE img = kazImageCreate(w, h, 1);
  for (int32_t y = 0; y < h; ++y)
    memcpy(img.data[0] + int64_t(y) * img.stride[0], bgr.data() + size_t(y) * 3 * w, size_t(3) * w);
  KAZ_RECT r = kaztest::kSampleFace;
  FaceList faces{&r, 1, nullptr};
  FaceOutline* out[KAZFO_MAX_FACES] = {};
  ASSERT_EQ(kazfoDetectOutline(e, &img, &faces, out), 0);
  CheckFace(e->slots[0], out[0], models.data(), r.left, r.top, r.bottom - r.top, w, h);
  kazImageFree(&img);
  kazfoUninit(&e);
}
#endif
