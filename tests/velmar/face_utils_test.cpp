// face_utils_test.cpp: face conversion and rectangle expansion, the light-direction votes, the
// histogram cut points and the face contrast score.
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "tests/util/log_capture.h"
#include "velmar/face_utils.h"
#include "velmar/global_config.h"

namespace {

using namespace velmar;

DetectedFace Rect(int32_t l, int32_t t, int32_t r, int32_t b, int32_t roll = 0) {
  DetectedFace f = {};
  f.rect = KAZ_RECT{l, t, r, b};
  f.roll = roll;
  return f;
}

TEST(convertFaceRects, NormalisesAndDropsRectanglesOnTheBorder) {
  NativeFace nf = {};
  const DetectedFace faces[7] = {Rect(100, 200, 300, 500, 30), Rect(0, 200, 300, 500),
                                 Rect(1, 1, 998, 998), Rect(1, 1, 999, 998), Rect(5, 5, 9, 9),
                                 Rect(5, 5, 9, 9), Rect(5, 5, 9, 9)};
  VelmarFaceUtils::convertFaceRects(&nf, faces, 7, 1000, 1000);
  EXPECT_EQ(nf.faceNum, 5);
  EXPECT_FLOAT_EQ(nf.faces[0].xmin, 0.1f);
  EXPECT_FLOAT_EQ(nf.faces[0].xmax, 0.3f);
  EXPECT_FLOAT_EQ(nf.faces[0].ymin, 0.2f);
  EXPECT_FLOAT_EQ(nf.faces[0].ymax, 0.5f);
  EXPECT_EQ(nf.faces[0].roll, 30);
  for (int k : {1, 3}) {
    EXPECT_EQ(nf.faces[k].xmin, 0.0f) << k;
    EXPECT_EQ(nf.faces[k].ymax, 0.0f) << k;
  }
  EXPECT_FLOAT_EQ(nf.faces[2].xmax, 0.998f);
  clearNativeFace(&nf);
}

TEST(faceRectExpandRect, CornersByOrientationThenWidened) {
  NativeFace nf = {};
  nf.faceNum = 1;
  nf.faces[0].xmin = 0.1f;
  nf.faces[0].xmax = 0.3f;
  nf.faces[0].ymin = 0.2f;
  nf.faces[0].ymax = 0.5f;
  struct Case {
    int32_t orientation;
    float p[8];
  } cases[] = {
      // Orientation 0: a quarter of the width on each side, 0.65 of the height up, 0.75 down.
      {0, {0.05f, 0.005f, 0.35f, 0.005f, 0.35f, 0.725f, 0.05f, 0.725f}},
      // 90: P0 = (xmin, ymax), P1 = (xmin, ymin), P3 = (xmax, ymax): widened along y, grown
      // along x.
      {90, {-0.03f, 0.575f, -0.03f, 0.125f, 0.45f, 0.125f, 0.45f, 0.575f}},
      {180, {0.35f, 0.695f, 0.05f, 0.695f, 0.05f, -0.025f, 0.35f, -0.025f}},
      {270, {0.43f, 0.125f, 0.43f, 0.575f, -0.05f, 0.575f, -0.05f, 0.125f}},
  };
  for (const Case& c : cases) {
    VelmarFaceUtils::faceRectExpandRect(&nf, c.orientation);
    ASSERT_EQ(nf.faces[0].nOutlineNum, 4);
    for (int i = 0; i < 8; ++i)
      EXPECT_NEAR(nf.faces[0].pOutline[i], c.p[i], 1e-6) << "orientation " << c.orientation
                                                          << " value " << i;
  }
  // Any other orientation: logged, the previous points kept (and widened again).
  kaztest::LogCapture log;
  const float before = nf.faces[0].pOutline[0];
  VelmarFaceUtils::faceRectExpandRect(&nf, 45);
  EXPECT_EQ(log.texts("KAZ_VELMARFILTER"),
            std::vector<std::string>{"Fail to faceRectExpandRect, line:750\n"});
  EXPECT_NE(nf.faces[0].pOutline[0], before);
  clearNativeFace(&nf);
}

TEST(convertOutlines, NormalisesPointsAndClampsTheirBox) {
  std::vector<int32_t> pts = {-50, 20, 500, -10, 1200, 400, 300, 900};
  float pose[3] = {-33.9f, 0, 0};
  VelmarFaceOutline o = {pts.data(), 4, nullptr, 0, pose, 3, 0};
  NativeFace nf = {};
  VelmarFaceUtils::convertOutlines(&nf, &o, 1, 1000, 800);
  ASSERT_EQ(nf.faceNum, 1);
  EXPECT_EQ(nf.faces[0].roll, -33);
  EXPECT_FLOAT_EQ(nf.faces[0].pOutline[0], -0.05f);
  EXPECT_FLOAT_EQ(nf.faces[0].pOutline[7], 900.0f / 800.0f);
  EXPECT_EQ(nf.faces[0].xmin, 0.0f);
  EXPECT_EQ(nf.faces[0].xmax, 1.0f);
  EXPECT_EQ(nf.faces[0].ymin, 0.0f);
  EXPECT_EQ(nf.faces[0].ymax, 1.0f);
  clearNativeFace(&nf);
}

TEST(getMainFaceIndex, WidestFaceFirstOfEquals) {
  NativeFace nf = {};
  nf.faceNum = 3;
  nf.faces[0].xmax = 0.2f;
  nf.faces[1].xmax = 0.4f;
  nf.faces[2].xmax = 0.4f;
  EXPECT_EQ(VelmarFaceUtils::getMainFaceIndex(&nf), 1);
  nf.faceNum = 1;
  EXPECT_EQ(VelmarFaceUtils::getMainFaceIndex(&nf), 0);
}

ExternalImage Flat(std::vector<uint8_t>* bytes, int32_t w, int32_t h, uint8_t v) {
  bytes->assign(size_t(w) * h, v);
  return externalImageView(bytes->data(), w, h, w);
}

TEST(getAutoContrastWithMask, CutPointsAndTheirLimits) {
  std::vector<uint8_t> ib, mb;
  ExternalImage img = Flat(&ib, 20, 10, 128), mask = Flat(&mb, 20, 10, 255);
  int32_t low = -1, high = -1;
  // One grey value: cut points 128 and 128, widened to at most 10 and at least 246.
  ASSERT_TRUE(VelmarFaceUtils::getAutoContrastWithMask(&img, &mask, &low, &high));
  EXPECT_EQ(low, 10);
  EXPECT_EQ(high, 246);
  // A ramp 0..199 (one pixel each): 0.5 % is one pixel, so low = 0; 99.5 % is reached at 198.
  std::vector<uint8_t> ramp(200), rampMask(200, 1);
  for (int i = 0; i < 200; ++i) ramp[i] = static_cast<uint8_t>(i);
  ExternalImage r = externalImageView(ramp.data(), 200, 1, 200);
  ExternalImage rm = externalImageView(rampMask.data(), 200, 1, 200);
  ASSERT_TRUE(VelmarFaceUtils::getAutoContrastWithMask(&r, &rm, &low, &high));
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 246);
  // Nothing under the mask.
  ExternalImage none = Flat(&mb, 20, 10, 0);
  ASSERT_TRUE(VelmarFaceUtils::getAutoContrastWithMask(&img, &none, &low, &high));
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 255);
  kaztest::LogCapture log;
  ExternalImage small = externalImageView(mb.data(), 10, 10, 10);
  EXPECT_FALSE(VelmarFaceUtils::getAutoContrastWithMask(&img, &small, &low, &high));
  ExternalImage padded = externalImageView(ib.data(), 10, 10, 20);
  EXPECT_FALSE(VelmarFaceUtils::getAutoContrastWithMask(&padded, &small, &low, &high));
  EXPECT_EQ(log.texts("KAZ_VELMARFILTER"),
            (std::vector<std::string>{
                "Fail to VelmarFaceUtils::getAutoContrastWithMask, input and mask's size is not "
                "match!",
                "Fail to VelmarFaceUtils::getAutoContrastWithMask, width != stride is not "
                "support!"}));
}

TEST(faceContrastScore, DistanceFromTheExpectedCurve) {
  EXPECT_EQ(VelmarFaceUtils::faceContrastScore(99, 50), -70.0f);
  // On the curve: y = 74.8505 ln(x - 97.1566) - 86.2316.
  const int32_t x = 150;
  const double y = 74.8505 * log(x - 97.1566) - 86.2316;  // 210.3
  EXPECT_NEAR(VelmarFaceUtils::faceContrastScore(x, static_cast<int32_t>(lround(y))), 0.0, 0.6);
  // Darker surroundings than expected: positive; brighter: negative; the nearer distance wins.
  const float darker = VelmarFaceUtils::faceContrastScore(x, 150);
  const float brighter = VelmarFaceUtils::faceContrastScore(x, 250);
  EXPECT_GT(darker, 0.0f);
  EXPECT_LT(brighter, 0.0f);
  const double d2 = fabs(exp((150 + 86.2316) / 74.8505) + 97.1566 - x);
  EXPECT_NEAR(darker, std::min(fabs(y - 150), d2), 1e-3);
}

TEST(twoRegionMaskedMeans, MeansUnderTheMaskWithCountsFromOne) {
  // Grey 4 x 2: left half 10, right half 200; mask passes everything but column 3.
  std::vector<uint8_t> g = {10, 10, 200, 200, 10, 10, 200, 200};
  std::vector<uint8_t> m = {255, 255, 255, 0, 255, 255, 255, 0};
  KAZ_IMAGE gi = {}, mi = {};
  gi.format = mi.format = KAZ_FMT_GRAY;
  gi.width = mi.width = 4;
  gi.height = mi.height = 2;
  gi.data[0] = g.data();
  mi.data[0] = m.data();
  gi.stride[0] = mi.stride[0] = 4;
  int32_t a = -1, b = -1, vote = -1;
  ASSERT_EQ(VelmarFaceUtils::twoRegionMaskedMeans(&gi, &mi, 0, 0, 2, 0, 1, 2, 3, &a, &b, &vote), 0);
  EXPECT_EQ(a, 40 / 5);    // four pixels of 10, count 1 + 4
  EXPECT_EQ(b, 400 / 3);   // two pixels of 200, count 1 + 2
  EXPECT_EQ(vote, 1);
  ASSERT_EQ(VelmarFaceUtils::twoRegionMaskedMeans(&gi, &mi, 0, 0, 2, 2, 3, 0, 1, &a, &b, &vote), 0);
  EXPECT_EQ(vote, 0);
  a = b = 77;
  ASSERT_EQ(VelmarFaceUtils::twoRegionMaskedMeans(&gi, &mi, 0, 0, 0, 0, 1, 2, 3, &a, &b, &vote), 0);
  EXPECT_EQ(vote, 1);
  EXPECT_EQ(a, 77);
  EXPECT_EQ(VelmarFaceUtils::twoRegionMaskedMeans(nullptr, &mi, 0, 0, 2, 0, 1, 2, 3, &a, &b, &vote),
            3);
  EXPECT_EQ(VelmarFaceUtils::twoRegionMaskedMeans(&gi, &mi, 0, 1, 2, 0, 1, 2, 3, &a, &b, &vote), 4);
}

// A configuration with a 320-wide input whose left half is darker than its right half, a skin
// mask that passes everything and one face rectangle over the middle.
struct LitScene {
  std::vector<uint8_t> y, skin;
  GlobalConfig cfg;
  LitScene(uint8_t left, uint8_t right) : y(320 * 240), skin(320 * 240, 255) {
    for (int r = 0; r < 240; ++r)
      for (int x = 0; x < 320; ++x) y[r * 320 + x] = x < 160 ? left : right;
    cfg.m_exImgInputY = externalImageView(y.data(), 320, 240, 320);
    cfg.m_exImgSkinMask = externalImageView(skin.data(), 320, 240, 320);
    NativeFace nf = {};
    const DetectedFace f = Rect(80, 40, 240, 200);
    VelmarFaceUtils::convertFaceRects(&nf, &f, 1, 320, 240);
    cfg.setFaceRect(&nf);
    clearNativeFace(&nf);
    cfg.m_bHasFaceRect = 1;
    copyNativeFace(cfg.m_faceRectInput, &cfg.m_faceRectUsed);
  }
};

TEST(getLightDirectionIdenticalByFaceRect, VotesForTheBrighterHalfByOrientation) {
  struct Case {
    uint8_t left, right;
    int32_t orientation, direction;
  } cases[] = {
      {50, 200, 0, 1},    // A (left) darker than B: 1
      {200, 50, 0, 0},
      {50, 200, 180, 0},  // A is the right half at 180
      {200, 50, 180, 1},
      {50, 200, 90, 1},   // 90 and 270 split by rows: both halves alike, so A <= B
  };
  for (const Case& c : cases) {
    LitScene s(c.left, c.right);
    s.cfg.m_nOrientation = c.orientation;
    EXPECT_EQ(VelmarFaceUtils::getLightDirectionIdenticalByFaceRect(&s.cfg), c.direction)
        << int(c.left) << "/" << int(c.right) << " at " << c.orientation;
  }
  LitScene s(50, 200);
  s.cfg.m_bHasFaceRect = 0;
  kaztest::LogCapture log;
  EXPECT_EQ(VelmarFaceUtils::getLightDirectionIdenticalByFaceRect(&s.cfg), 1);
  EXPECT_EQ(log.texts("KAZ_VELMARFILTER"),
            std::vector<std::string>{"Fail to getLightDirectionIdenticalByFaceRect, line:287, No "
                                     "face info, can not get light direction!\n"});
  GlobalConfig empty;
  EXPECT_EQ(VelmarFaceUtils::getLightDirectionIdenticalByFaceRect(&empty), 0);
}

TEST(getLightDirectionIdentical, WithoutOutlinesVotesOne) {
  GlobalConfig cfg;
  kaztest::LogCapture log;
  EXPECT_EQ(VelmarFaceUtils::getLightDirectionIdentical(&cfg), 1);
  EXPECT_EQ(log.texts("KAZ_VELMARFILTER"),
            std::vector<std::string>{"Fail to VelmarFaceUtils::getLightDirectionIdentical, No "
                                     "face info, can not get light direction!\n"});
}

// A 320 x 320 scene with one outline face: a contour (points 0..18) on the lower half of a
// circle around (160, 150) from its left end to its right end, point 101 above the centre.
struct OutlineScene {
  std::vector<uint8_t> y;
  GlobalConfig cfg;
  OutlineScene(uint8_t left, uint8_t right) : y(320 * 320) {
    for (int r = 0; r < 320; ++r)
      for (int x = 0; x < 320; ++x) y[r * 320 + x] = x < 160 ? left : right;
    cfg.m_exImgInputY = externalImageView(y.data(), 320, 320, 320);
    NativeFace& used = cfg.m_faceOutlineUsed;
    used.faceNum = 1;
    NativeFaceEntry& e = used.faces[0];
    e.nOutlineNum = 110;
    e.pOutline = static_cast<float*>(calloc(110 * 2, sizeof(float)));
    for (int i = 0; i < 19; ++i) {
      const double a = 3.14159265 * i / 18.0;  // 0 at the left end, through the chin (9)
      e.pOutline[2 * i] = static_cast<float>((160 - 80 * cos(a)) / 320.0);
      e.pOutline[2 * i + 1] = static_cast<float>((150 + 80 * sin(a)) / 320.0);
    }
    e.pOutline[2 * 101] = 0.5f;
    e.pOutline[2 * 101 + 1] = 100.0f / 320.0f;
    e.xmin = 80 / 320.0f, e.xmax = 240 / 320.0f, e.ymin = 100 / 320.0f, e.ymax = 230 / 320.0f;
    cfg.m_bHasFaceOutline = 1;
  }
};

TEST(getLightDirectionIdentical, VotesForTheBrighterHalfOfTheContour) {
  {
    OutlineScene s(40, 220);
    int32_t a = 0, b = 0;
    ASSERT_TRUE(VelmarFaceUtils::getLightDirection(&s.cfg, &s.cfg.m_faceOutlineUsed.faces[0], &a,
                                                   &b));
    // Each half's mean over its mask (the count starts at 1); the two halves share the column of
    // the chin and of point 101, which lies on the bright side.
    EXPECT_GT(a, 35);
    EXPECT_LT(a, 60);
    EXPECT_GT(b, 200);
    EXPECT_LE(b, 220);
    EXPECT_EQ(VelmarFaceUtils::getLightDirectionIdentical(&s.cfg), 1);
  }
  OutlineScene s(220, 40);
  EXPECT_EQ(VelmarFaceUtils::getLightDirectionIdentical(&s.cfg), 0);
}

TEST(getAutoContrastInFace, LevelsOfTheSkinAndOfTheBackgroundAndTheScore) {
  OutlineScene s(0, 0);
  // Face skin 150 inside the face mask polygon, background 60 elsewhere; a portrait mask that
  // marks everything outside a central square as background (inverted: 0 there).
  std::vector<uint8_t> portrait(320 * 320, 0);
  for (int r = 0; r < 320; ++r)
    for (int x = 0; x < 320; ++x) {
      s.y[r * 320 + x] = 60;
      if (x >= 60 && x < 260 && r >= 60 && r < 260) portrait[r * 320 + x] = 255;
    }
  s.cfg.m_exImgPortraitMask = externalImageView(portrait.data(), 320, 320, 320);
  // The skin polygon (points 0..18, 34, 29, 24, 19) closes along the eyebrows: put them above.
  float* p = s.cfg.m_faceOutlineUsed.faces[0].pOutline;
  for (int k : {19, 24, 29, 34}) {
    p[2 * k] = (k == 19 ? 85 : k == 24 ? 130 : k == 29 ? 190 : 235) / 320.0f;
    p[2 * k + 1] = 120 / 320.0f;
  }
  ExternalImage* skin = s.cfg.getMiniFaceSkinMask(320);
  ASSERT_NE(skin, nullptr);
  for (int r = 0; r < 320; ++r)
    for (int x = 0; x < 320; ++x)
      if (skin->pData[r * 320 + x]) s.y[r * 320 + x] = 150;
  s.cfg.endFrame();  // the mini images are taken again from the new luma
  int32_t skinLevel = 0, referenceLevel = 0;
  VelmarFaceUtils::getAutoContrastInFace(&s.cfg, &skinLevel, &referenceLevel);
  EXPECT_NEAR(skinLevel, 150, 1);       // count from 1
  EXPECT_NEAR(referenceLevel, 60, 1);
  EXPECT_EQ(s.cfg.m_filterPara.nSkinLevel, skinLevel);
  EXPECT_EQ(s.cfg.m_filterPara.nReferenceLevel, referenceLevel);
  EXPECT_NEAR(s.cfg.m_filterPara.fFaceEntropy, 0.0f, 1e-3);  // one grey value
  EXPECT_EQ(s.cfg.m_filterPara.fBrightFraction, 0.0f);
  EXPECT_FLOAT_EQ(VelmarFaceUtils::getFaceContrastScore(&s.cfg),
                  VelmarFaceUtils::faceContrastScore(skinLevel, referenceLevel));
  s.cfg.endFrame();
  // Without input Y: only the message; the levels stay.
  GlobalConfig none;
  kaztest::LogCapture log;
  int32_t a = 5, b = 6;
  VelmarFaceUtils::getAutoContrastInFace(&none, &a, &b);
  EXPECT_EQ(a, 5);
  EXPECT_EQ(log.texts("KAZ_VELMARFILTER"),
            std::vector<std::string>{
                "Fail to VelmarFaceUtils::getAutoContrastInFace, exImgInputY is not ready!"});
}

}  // namespace
