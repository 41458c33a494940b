// models_test.cpp: the embedded shape-regression models (shapes of the tables, bias-only stages,
// the part shapes inside their crop frames, the identical lips variants, the eyebrow box) and the
// model selector (what each type installs, the refused types, the common settings).
#include <gtest/gtest.h>

#include <vector>

#include "faceoutline/models.h"
#include "tests/faceoutline/face_fixture.h"
#include "tests/util/log_capture.h"

namespace {

using Slot = facefix::BareSlot;

void ExpectBiasOnly(const KazfoCascade& c, int32_t points) {
  EXPECT_EQ(c.points, points);
  EXPECT_EQ(c.columns, 128 * points + 1);
  for (int32_t k = 0; k < KAZFO_CASCADE_STAGES; ++k) {
    const int16_t* m = c.stage(k);
    EXPECT_EQ(m, c.stages + size_t(k) * 2 * points * c.columns);
    for (int32_t r = 0; r < 2 * points; ++r)
      for (int32_t j = 0; j < c.columns; ++j) {
        const int16_t want = j + 1 < c.columns ? 0 : (r & 1) ? KAZFO_STAGE_BIAS_Y : KAZFO_STAGE_BIAS_X;
        ASSERT_EQ(m[size_t(r) * c.columns + j], want) << points << " " << k << " " << r << " " << j;
      }
  }
}

void ExpectInFrame(const float* p, int32_t n) {
  for (int32_t i = 0; i < 2 * n; ++i) {
    EXPECT_GE(p[i], 32.0f) << i;
    EXPECT_LE(p[i], 167.0f) << i;
  }
}

}  // namespace

TEST(kazfoEmbeddedModels, TablesHaveTheTrainedShapes) {
  const KazfoModelData& m = kazfoEmbeddedModels();
  ExpectBiasOnly(m.eyebrow, 10);
  ExpectBiasOnly(m.eye, 15);
  for (const auto& n : m.nose) ExpectBiasOnly(n.cascade, 18);
  for (const auto& l : m.lips24) ExpectBiasOnly(l, 24);
  for (const auto& l : m.lips20) ExpectBiasOnly(l, 20);
  // The five stages of every set follow each other without gaps.
  EXPECT_EQ(m.eye.stage(1) - m.eye.stage(0), 30 * 1921);
  ExpectInFrame(m.eyebrowMean, 10);
  ExpectInFrame(m.eyeMean, 15);
  ExpectInFrame(m.eyeAnchorsL, 4);
  ExpectInFrame(m.eyeAnchorsR, 4);
  for (const auto& n : m.nose) ExpectInFrame(n.meanShape, 18), ExpectInFrame(n.anchors, 14);
  ExpectInFrame(m.lipsVariantShapes, 7 * 24);
  ExpectInFrame(m.lipsVariantAnchors, 7 * 10);
  ExpectInFrame(m.lipsFurtherShape, 24);
  ExpectInFrame(m.lips20Shape, 20);
  // Variants 0, 1 and 4 are one shape.
  const std::vector<float> v0(m.lipsVariantShapes, m.lipsVariantShapes + 48);
  EXPECT_EQ(std::vector<float>(m.lipsVariantShapes + 48, m.lipsVariantShapes + 96), v0);
  EXPECT_EQ(std::vector<float>(m.lipsVariantShapes + 4 * 48, m.lipsVariantShapes + 5 * 48), v0);
  EXPECT_NE(std::vector<float>(m.lipsVariantShapes + 2 * 48, m.lipsVariantShapes + 3 * 48), v0);
  for (const int16_t* w : {m.eyebrowWeights, m.eyeWeights, m.noseWeights, m.lipsWeights})
    EXPECT_EQ(w[0], KAZFO_SCORE_WEIGHT);
  EXPECT_EQ(m.type5Weights[KAZFO_TYPE5_WEIGHTS - 1], KAZFO_SCORE_WEIGHT);
  for (int i = 0; i < 3 * 190; ++i) ASSERT_EQ(m.pose95[i], 0.0f);
  EXPECT_EQ(kazfoPoseWeights(41), m.pose41);
  EXPECT_EQ(kazfoPoseWeights(29), m.pose29);
  EXPECT_EQ(kazfoPoseWeights(103), nullptr);
  // The eyebrow box of the embedded mean shape.
  int32_t box[4];
  kazfoMeanShapeBox(m.eyebrowMean, 10, box);
  EXPECT_EQ(std::vector<int32_t>(box, box + 4), (std::vector<int32_t>{50, 88, 100, 24}));
}

TEST(kazfoMeanShapeBox, TruncatesRunningExtremes) {
  // The first point starts the extremes clipped to the crop (min from 200, max from 0).
  const float pts[6] = {250.7f, -3.2f, 40.9f, 60.5f, 150.2f, 10.9f};
  int32_t box[4];
  kazfoMeanShapeBox(pts, 3, box);
  EXPECT_EQ(std::vector<int32_t>(box, box + 4), (std::vector<int32_t>{40, -3, 210, 63}));
}

TEST(kazfoSelectModel, TypesAndTheirSettings) {
  Slot slot;
  OutlineFaceContext& s = *slot.s;
  const KazfoModelData& m = kazfoModels();
  // Creation installed the part types and left modelType at -1.
  EXPECT_EQ(s.modelType, -1);
  EXPECT_EQ(s.stageTables[KAZFO_MODEL_EYEBROW][0], m.eyebrow.stage(0));
  EXPECT_EQ(s.stageTables[KAZFO_MODEL_NOSE][4], m.nose[0].cascade.stage(4));
  EXPECT_EQ(s.stageTables[KAZFO_MODEL_LIPS][2], m.lips24[KAZFO_LIPS24_MAIN].stage(2));
  EXPECT_EQ(s.descDims[KAZFO_MODEL_EYE], 1921);
  EXPECT_EQ(s.descDims[KAZFO_MODEL_LIPS], 3073);
  EXPECT_EQ(s.eyeShapes[1][5], m.eyeMean[5]);
  EXPECT_EQ(s.lipsShape0[47], m.lipsVariantShapes[47]);
  EXPECT_EQ(s.lipsAnchors[6 * 20 + 3], m.lipsVariantAnchors[6 * 20 + 3]);
  EXPECT_EQ(s.noseAnchors[27], m.nose[0].anchors[27]);
  // Type 5, then 2000: the point count and dimension of type 5 stay, patch and layout go back.
  ASSERT_EQ(kazfoSelectModel(slot.s, 5), 0);
  EXPECT_EQ(s.pointCount, 41);
  EXPECT_EQ(s.descDims[KAZFO_MODEL_CURRENT], 2953);
  EXPECT_EQ(s.patchWidth, 24);
  EXPECT_EQ(s.descLength, 72);
  EXPECT_EQ(s.descCellsPerSide, 3);
  EXPECT_EQ(s.modelType, 5);
  ASSERT_EQ(kazfoSelectModel(slot.s, 2000), 0);
  EXPECT_EQ(s.pointCount, 41);
  EXPECT_EQ(s.descDims[KAZFO_MODEL_CURRENT], 2953);
  EXPECT_EQ(s.patchWidth, 32);
  EXPECT_EQ(s.descLength, 128);
  EXPECT_EQ(s.descCellsPerSide, 4);
  // Refused types change nothing and log at level 4 only.
  ASSERT_EQ(kazfoSelectModel(slot.s, 5), 0);
  s.stepFlag = 1;
  for (int32_t type : {2002, 2005, 2006, 0, -1}) {
    kaztest::LogCapture log;
    kazfoSetLogLevel(4);
    EXPECT_EQ(kazfoSelectModel(slot.s, type), 2) << type;
    EXPECT_EQ(log.texts("ZEP"), std::vector<std::string>{"modelType PARA ERROR\n"});
    EXPECT_EQ(s.patchWidth, 24);
    EXPECT_EQ(s.modelType, 5);
    EXPECT_EQ(s.stepFlag, 1);
  }
  kazfoSetLogLevel(3);
  {
    kaztest::LogCapture log;
    EXPECT_EQ(kazfoSelectModel(slot.s, 2002), 2);
    EXPECT_TRUE(log.texts("ZEP").empty());
  }
  kazfoSetLogLevel(1);
  EXPECT_EQ(kazfoSelectModel(nullptr, 5), 2);
  // 2008 keeps the common settings and fails without a message; 2007 and 2009 only set them.
  s.cropGray->width = 17;
  kaztest::LogCapture log;
  kazfoSetLogLevel(4);
  EXPECT_EQ(kazfoSelectModel(slot.s, 2008), 2);
  EXPECT_TRUE(log.texts("ZEP").empty());
  kazfoSetLogLevel(1);
  EXPECT_EQ(s.patchWidth, 32);
  EXPECT_EQ(s.descLength, 128);
  EXPECT_EQ(s.cropGray->width, 200);
  EXPECT_EQ(s.modelType, 5);
  EXPECT_EQ(kazfoSelectModel(slot.s, 2009), 0);
  EXPECT_EQ(s.modelType, 2009);
  EXPECT_EQ(s.stepFlag, 0);
}
