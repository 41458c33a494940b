// effect_resources_test.cpp: the generated effect resources and the effect filters' CPU tables:
// the standard mesh coordinates form a planar embedding of the face mesh that keeps its fixed
// points; the masks carry their region inside the face loop only; the LUTs keep their corners and
// the colour LUT's centre; the rainbow crop by aspect ratio; the face-light targets, uniform
// mappings and ramp.
#include <gtest/gtest.h>
#include <math.h>

#include <set>
#include <utility>
#include <vector>

#include "velmar/filters/velmar_face_light_filter.h"
#include "velmar/filters/velmar_portrait_light_filter.h"
#include "velmar/resources/effect_resources.h"
#include "velmar/resources/resources.h"

namespace {

using namespace velmar;

double Cross(const float* p, int a, int b, int c) {
  return (double(p[2 * b]) - p[2 * a]) * (double(p[2 * c + 1]) - p[2 * a + 1]) -
         (double(p[2 * b + 1]) - p[2 * a + 1]) * (double(p[2 * c]) - p[2 * a]);
}

TEST(EffectResources, StandardCoordinatesEmbedTheMeshWithoutFolds) {
  const float* p = getFaceMeshStdCoords();
  const struct {
    int k;
    float x, y;
  } fixed[] = {{0, 0.2183f, 0.3841f},   {9, 0.4967f, 0.6955f},   {18, 0.7667f, 0.3795f},
               {101, 0.49f, 0.3625f},   {103, 0.5146f, 0.1622f}, {104, 0.311f, 0.1991f},
               {105, 0.695f, 0.2078f},  {106, 0.0683f, 0.9989f}, {107, 0.9183f, 0.9989f},
               {108, 0.9183f, 0.0f},    {109, 0.0683f, 0.0f}};
  for (const auto& g : fixed) {
    EXPECT_FLOAT_EQ(p[2 * g.k], g.x) << g.k;
    EXPECT_FLOAT_EQ(p[2 * g.k + 1], g.y) << g.k;
  }
  // Every triangle turns the same way and together they cover the frame exactly once: no
  // triangle folds over another, so a warp of the mask is one-to-one.
  const uint16_t* t = getFaceMeshIndices();
  double area = 0.0;
  for (int i = 0; i < getFaceMeshIndexCount(); i += 3) {
    const double c = Cross(p, t[i], t[i + 1], t[i + 2]);
    EXPECT_GT(c, 1e-5) << "triangle " << i / 3;
    area += 0.5 * c;
  }
  const double frame = (0.9183 - 0.0683) * 0.9989;
  EXPECT_NEAR(area, frame, 1e-5);
  // The face loop is convex: it turns the same way at every corner (so its inside holds every
  // free point of the embedding).
  const int32_t* loop = getFaceLoopIndices();
  const int32_t n = getFaceLoopCount();
  for (int i = 0; i < n; ++i) {
    EXPECT_LT(Cross(p, loop[i], loop[(i + 1) % n], loop[(i + 2) % n]), 0.0) << i;
  }
}

TEST(EffectResources, MasksHoldTheirRegionInsideTheFaceLoopOnly) {
  const int32_t w = getFaceMaskStdWidth(), h = getFaceMaskStdHeight();
  ASSERT_EQ(w, 400);
  ASSERT_EQ(h, 600);
  const float* p = getFaceMeshStdCoords();
  for (const uint8_t* m : {getFaceMaskStdData(), getLightDirectMaskData(), getRainbowFaceMaskData()}) {
    // Outside the face (a frame corner, the forehead's top, below the chin): region 0, neutral.
    for (const auto& xy : {std::pair<int, int>{5, 5}, {200, 40}, {200, 500}, {20, 300}}) {
      const uint8_t* px = m + (xy.second * w + xy.first) * 3;
      EXPECT_EQ(px[0], 0);
      EXPECT_EQ(px[1], 128);
      EXPECT_EQ(px[2], 128);
    }
    // Deep inside (between the eyebrows): full region.
    const int x = static_cast<int>(p[2 * 101] * w), y = static_cast<int>(p[2 * 101 + 1] * h);
    EXPECT_EQ(m[(y * w + x) * 3], 255);
  }
  // The light-direction mask is lit on the side of larger x and shadowed on the other.
  const uint8_t* d = getLightDirectMaskData();
  const int y = static_cast<int>(0.40 * h);
  const uint8_t* left = d + (y * w + static_cast<int>(0.36 * w)) * 3;
  const uint8_t* right = d + (y * w + static_cast<int>(0.62 * w)) * 3;
  EXPECT_GT(right[1], left[1] + 40);
  EXPECT_LT(left[2], right[2]);
  // Face-rect mask: region inside the ellipse only.
  const uint8_t* r = getFaceRectMaskData();
  const int32_t s = getFaceRectMaskWidth();
  EXPECT_EQ(r[(160 * s + 160) * 3], 255);
  EXPECT_EQ(r[(2 * s + 2) * 3], 0);
}

TEST(EffectResources, LutsKeepTheirCornersAndTheColourLutItsCentre) {
  ASSERT_EQ(getEffectLut3DWidth(), 33);
  ASSERT_EQ(getEffectLut3DHeight(), 1089);
  const auto at = [](const uint8_t* lut, int r, int g, int b) {
    const uint8_t* p = lut + ((b * 33 + g) * 33 + r) * 3;
    return std::vector<int>{p[0], p[1], p[2]};
  };
  const uint8_t* c = getColorLut3DData();
  EXPECT_EQ(at(c, 0, 0, 0), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(at(c, 32, 0, 0), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(at(c, 0, 32, 0), (std::vector<int>{0, 255, 0}));
  EXPECT_EQ(at(c, 0, 0, 32), (std::vector<int>{0, 0, 255}));
  EXPECT_EQ(at(c, 32, 32, 32), (std::vector<int>{255, 255, 255}));
  EXPECT_EQ(at(c, 16, 16, 16), (std::vector<int>{129, 129, 129}));
  // Near identity and rising.
  for (int i = 1; i < 33; ++i) {
    EXPECT_GT(at(c, i, 0, 0)[0], at(c, i - 1, 0, 0)[0]);
    EXPECT_LE(std::abs(at(c, i, 0, 0)[0] - static_cast<int>(lround(i * 255.0 / 32))), 2);
  }
  const uint8_t* rb = getRainbowLut3DData();
  EXPECT_EQ(at(rb, 0, 0, 0), (std::vector<int>{20, 20, 20}));
  EXPECT_EQ(at(rb, 32, 32, 32), (std::vector<int>{255, 255, 255}));
}

TEST(EffectResources, RainbowCropByAspectRatio) {
  struct Case {
    float ratio;
    int x, y, w, h;
  } cases[] = {
      {4.0f / 3.0f, 0, 0, 564, 752},             // the picture's own shape: no crop
      {1920.0f / 1080.0f, 70, 0, 423, 752},      // 16:9: narrower, centred
      {1.0f, 0, 94, 564, 564},                   // square: shorter, centred
  };
  for (const Case& c : cases) {
    int x = -1, y = -1, w = -1, h = -1;
    rainbowCrop(c.ratio, &x, &y, &w, &h);
    EXPECT_EQ(x, c.x) << c.ratio;
    EXPECT_EQ(y, c.y) << c.ratio;
    EXPECT_EQ(w, c.w) << c.ratio;
    EXPECT_EQ(h, c.h) << c.ratio;
  }
}

TEST(PortraitLightTables, FaceLightTargetsAndUniformMappings) {
  const struct {
    float score, c0, c1;
  } targets[] = {{-70.5f, 0.0f, 0.0f}, {-70.0f, 0.5f, 0.5f}, {-0.01f, 0.5f, 0.5f},
                 {0.0f, 1.0f, 0.75f},  {19.9f, 1.0f, 0.75f}, {20.0f, 1.0f, 1.0f}};
  for (const auto& t : targets) {
    EXPECT_EQ(faceLightTarget(0, t.score), t.c0) << t.score;
    EXPECT_EQ(faceLightTarget(1, t.score), t.c1) << t.score;
  }
  const struct {
    int complexity, type;
    float a, lut, light, deep;
  } maps[] = {{0, 1, 0.0f, 0.5f, 0.5f, 0.0f},    {0, 1, 0.4f, 0.9f, 0.66f, 0.4f},
              {0, 2, 1.0f, 1.0f, 1.0f, 1.0f},    {1, 0, 0.4f, 0.7f, 0.66f, 0.2f},
              {1, 0, 0.8f, 0.9f, 0.88f, 0.7f},   {1, 1, 0.6f, 0.8f, 0.76f, 0.39f},
              {1, 2, 0.75f, 0.875f, 0.85f, 0.6f}, {1, 2, 1.0f, 1.0f, 1.0f, 1.0f}};
  for (const auto& m : maps) {
    SCOPED_TRACE(testing::Message() << m.complexity << " " << m.type << " " << m.a);
    const FaceLightAlphas r = faceLightAlphas(m.complexity, m.type, m.a);
    EXPECT_NEAR(r.fLutAlpha, m.lut, 1e-6);
    EXPECT_NEAR(r.fFaceLightAlpha, m.light, 1e-6);
    EXPECT_NEAR(r.fFaceDeepAlpha, m.deep, 1e-6);
  }
  EXPECT_EQ(portraitLightConstants(0, 3), nullptr);
  EXPECT_EQ(portraitLightConstants(3, 0), nullptr);
}

TEST(PortraitLightTables, RampTakesAFirstTargetAtOnceAndLaterOnesAfterFiveFrames) {
  FaceLightRamp r;
  r.update(0.5f, true, 0.0);
  EXPECT_EQ(r.fCurrent, 0.5f);
  EXPECT_FALSE(r.bRamping);
  // A new value has to persist: five frames only count, the sixth starts the ramp and steps.
  for (int i = 0; i < 5; ++i) {
    r.update(1.0f, false, 20.0);
    EXPECT_EQ(r.fCurrent, 0.5f);
    EXPECT_EQ(r.nCount, i + 1);
  }
  r.update(1.0f, false, 20.0);
  EXPECT_TRUE(r.bRamping);
  EXPECT_NEAR(r.fCurrent, 0.56f, 1e-6);  // 20 ms x 0.003
  // A running ramp ignores new values; long frames step by at most 0.15.
  r.update(0.0f, false, 1000.0);
  EXPECT_NEAR(r.fCurrent, 0.71f, 1e-6);
  r.update(0.0f, false, 1000.0);
  r.update(0.0f, false, 1000.0);
  EXPECT_EQ(r.fCurrent, 1.0f);
  EXPECT_FALSE(r.bRamping);
  EXPECT_EQ(r.nCount, 0);
  // Frames that repeat the target change nothing.
  r.update(1.0f, false, 20.0);
  EXPECT_EQ(r.nCount, 0);
}

}  // namespace
