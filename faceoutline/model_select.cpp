// model_select.cpp: the model selector that installs a model type's tables and descriptor
// geometry in a face slot, the eyebrow-box rule, the pose tables and the seam that lets tests put
// other model tables in place of the embedded ones.
#include <string.h>

#include <atomic>

#include "faceoutline/models.h"

namespace {
std::atomic<const KazfoModelData*> g_testModels{nullptr};
}

const KazfoModelData& kazfoModels() {
  const KazfoModelData* m = g_testModels.load(std::memory_order_acquire);
  return m != nullptr ? *m : kazfoEmbeddedModels();
}

void kazfoSetModelsForTest(const KazfoModelData* models) {
  g_testModels.store(models, std::memory_order_release);
}

const float* kazfoPoseWeights(int32_t n) {
  const KazfoModelData& m = kazfoModels();
  switch (n) {
    case 95: return m.pose95;
    case 41: return m.pose41;
    case 29: return m.pose29;
    default: return nullptr;
  }
}

void kazfoMeanShapeBox(const float* points, int32_t n, int32_t box[4]) {
  if (points == nullptr || box == nullptr || n < 1) return;
  // Running extremes, each truncated toward zero before the next point is compared.
  float minX = float(int32_t(points[0] < 200.0f ? points[0] : 200.0f));
  float minY = float(int32_t(points[1] < 200.0f ? points[1] : 200.0f));
  float maxX = float(int32_t(points[0] > 0.0f ? points[0] : 0.0f));
  float maxY = float(int32_t(points[1] > 0.0f ? points[1] : 0.0f));
  for (int32_t i = 1; i < n; ++i) {
    const float x = points[2 * i], y = points[2 * i + 1];
    minX = float(int32_t(x < minX ? x : minX));
    minY = float(int32_t(y < minY ? y : minY));
    maxX = float(int32_t(x > maxX ? x : maxX));
    maxY = float(int32_t(y > maxY ? y : maxY));
  }
  box[0] = int32_t(minX);
  box[1] = int32_t(minY);
  box[2] = int32_t(maxX) - box[0];
  box[3] = int32_t(maxY) - box[1];
}

namespace {

void SetSize(OutlinePlane* p, int32_t w, int32_t h) {
  if (p == nullptr) return;
  p->width = w;
  p->height = h;
}

void CopyPoints(float* dst, const float* src, int32_t n) {
  if (dst != nullptr && src != nullptr) memcpy(dst, src, sizeof(float) * 2 * size_t(n));
}

void InstallStages(const int16_t** table, const KazfoCascade& c) {
  if (table == nullptr) return;
  for (int32_t k = 0; k < KAZFO_CASCADE_STAGES; ++k) table[k] = c.stage(k);
}

}  // namespace

int32_t kazfoSelectModel(OutlineFaceContext* slot, int32_t type) {
  const bool known = type == 5 || type == 2000 || type == 2001 || type == 2003 || type == 2004 ||
                     type == 2007 || type == 2008 || type == 2009;
  if (slot == nullptr || !known) {
    KAZFO_LOGD("modelType PARA ERROR\n");
    return 2;
  }
  OutlineFaceContext& s = *slot;
  s.cropWidth = s.cropHeight = KAZFO_CROP_SIDE;
  s.descLength = 128;
  s.descCellsPerSide = 4;
  s.patchWidth = s.patchHeight = 32;
  // The work planes are set back to their creation sizes.
  SetSize(s.cropGray, 200, 200);
  SetSize(s.faceGrayCopy, 200, 200);
  SetSize(s.smallGray, 90, 30);
  SetSize(s.largeGray, 400, 400);
  SetSize(s.gradMag, 200, 200);
  SetSize(s.gradOri, 200, 200);
  SetSize(s.spareGradSmall[0], 90, 30);
  SetSize(s.spareGradSmall[1], 90, 30);
  if (type == 2008) return 2;

  const KazfoModelData& m = kazfoModels();
  switch (type) {
    case 2000:
      s.descDims[KAZFO_MODEL_EYE] = m.eye.columns;
      s.eyeWeights = m.eyeWeights;
      InstallStages(s.stageTables[KAZFO_MODEL_EYE], m.eye);
      CopyPoints(s.eyeShapes[0], m.eyeMean, KAZFO_EYE_POINTS);
      CopyPoints(s.eyeShapes[1], m.eyeMean, KAZFO_EYE_POINTS);
      CopyPoints(s.eyeAnchorsL, m.eyeAnchorsL, KAZFO_EYE_ANCHORS);
      CopyPoints(s.eyeAnchorsR, m.eyeAnchorsR, KAZFO_EYE_ANCHORS);
      break;
    case 2001:
      s.descDims[KAZFO_MODEL_NOSE] = m.nose[0].cascade.columns;
      s.noseWeights = m.noseWeights;
      InstallStages(s.stageTables[KAZFO_MODEL_NOSE], m.nose[0].cascade);
      CopyPoints(s.noseAnchors, m.nose[0].anchors, KAZFO_NOSE_ANCHORS);
      CopyPoints(s.noseShapes[0], m.nose[0].meanShape, KAZFO_NOSE_POINTS);
      CopyPoints(s.noseShapes[1], m.nose[0].meanShape, KAZFO_NOSE_POINTS);
      break;
    case 2003:
      s.descDims[KAZFO_MODEL_LIPS] = m.lips24[KAZFO_LIPS24_MAIN].columns;
      s.lipsWeights = m.lipsWeights;
      InstallStages(s.stageTables[KAZFO_MODEL_LIPS], m.lips24[KAZFO_LIPS24_MAIN]);
      CopyPoints(s.lipsAnchors, m.lipsVariantAnchors, KAZFO_LIPS_VARIANTS * KAZFO_LIPS_ANCHORS);
      CopyPoints(s.lipsShapes, m.lipsVariantShapes, KAZFO_LIPS_VARIANTS * KAZFO_LIPS24_POINTS);
      CopyPoints(s.lipsShape0, m.lipsVariantShapes, KAZFO_LIPS24_POINTS);
      break;
    case 2004:
      s.descDims[KAZFO_MODEL_EYEBROW] = m.eyebrow.columns;
      s.eyebrowWeights = m.eyebrowWeights;
      s.eyebrowWeights2 = m.eyebrowWeights2;
      InstallStages(s.stageTables[KAZFO_MODEL_EYEBROW], m.eyebrow);
      kazfoMeanShapeBox(m.eyebrowMean, KAZFO_EYEBROW_POINTS, s.eyebrowBox);
      break;
    case 5:
      s.pointCount = KAZFO_KEY_POINTS;
      s.descDims[KAZFO_MODEL_CURRENT] = KAZFO_TYPE5_DIMENSION;
      s.descLength = 72;
      s.descCellsPerSide = 3;
      s.patchWidth = s.patchHeight = 24;
      s.type5Weights = m.type5Weights;
      break;
    default:  // 2007, 2009: the common settings only
      break;
  }
  s.stepFlag = 0;
  s.modelType = type;
  return 0;
}
