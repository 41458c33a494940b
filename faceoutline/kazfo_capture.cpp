// kazfo_capture.cpp: the capture pipeline: per face, box clamping and rejection, the roll's
// orientation code, the chain of steps from the landmark step to the lips, the pose and the two
// outline scores; failed faces are zeroed.
#include <string.h>

#include <algorithm>

#include "faceoutline/kazfo_internal.h"

namespace {

float* Attribute(OutlineFaceContext* slot, int index) {
  return reinterpret_cast<float*>(slot->outline.attributes) + index;
}

void SetAttribute(int32_t* attributes, int index, float value) {
  memcpy(&attributes[index], &value, sizeof value);
}

}  // namespace

int32_t kazfoFaceSteps(OutlineFaceContext* slot, const KAZ_IMAGE* image, int32_t* keyPoints,
                       int32_t* landmarkPoints) {
  if (slot == nullptr || image == nullptr || keyPoints == nullptr || landmarkPoints == nullptr)
    return 1;
  const KazfoSteps& st = kazfoSteps();
  int32_t* points = slot->outline.points;
  int32_t r = st.interp(slot, image->width, image->height, keyPoints, KAZFO_KEY_POINTS, points,
                KAZFO_DENSE_POINTS);
  if (r != 0) {
    KAZFO_LOGD("interp-ret=%d\n", r);
    return r;
  }
  // The contour comes straight from the landmark network; interp's own contour is replaced.
  memcpy(points, landmarkPoints, 19 * 2 * sizeof(int32_t));

  struct Part {
    int kind;  // 0 eyebrow, 1 eye, 2 nose, 3 lips
    int side;
    int attribute;
    const char* line;
  };
  static const Part kParts[] = {
      {0, 1, KAZFO_ATTR_EYEBROW_L, "eyebrowL-ret=%d\n"},
      {0, 0, KAZFO_ATTR_EYEBROW_R, "eyebrowR-ret=%d\n"},
      {1, 1, KAZFO_ATTR_EYE_L, "eyeL-ret=%d\n"},
      {1, 0, KAZFO_ATTR_EYE_R, "eyeR-ret=%d\n"},
      {2, 0, KAZFO_ATTR_NOSE, "nose-ret=%d\n"},
      {3, 0, KAZFO_ATTR_LIPS, "lips-ret=%d\n"},
  };
  for (const Part& p : kParts) {
    float* attr = Attribute(slot, p.attribute);
    switch (p.kind) {
      case 0: r = st.eyebrow(slot, image, p.side, keyPoints, points, attr); break;
      case 1: r = st.eye(slot, image, p.side, keyPoints, points, attr); break;
      case 2: r = st.nose(slot, image, keyPoints, points, attr); break;
      default: r = st.lips(slot, image, keyPoints, points, attr); break;
    }
    if (r != 0) {
      kazfoLog(KAZFO_LOG_DEBUG, 3, p.line, r);
      return r;
    }
  }

  float outlineF[2 * KAZFO_DENSE_POINTS];
  for (int k = 0; k < 2 * KAZFO_DENSE_POINTS; ++k) outlineF[k] = static_cast<float>(points[k]);
  st.estimatePose(outlineF, image->width, image->height, KAZFO_DENSE_POINTS, slot->outline.pose);
  st.scoreOutline(slot, 0, points, slot->outline.attributes);
  return 0;
}

namespace {

// The landmark step, then the rest of the face; the first failure is logged and returned.
int32_t RunSteps(const KazfoSteps& st, OutlineFaceContext* slot, const KAZ_IMAGE* image,
                 const int32_t box[4], int32_t code, int32_t roll, int32_t* keyPoints,
                 int32_t* landmarkPoints) {
  const int32_t r = st.dl55(slot, image, box[0], box[1], box[2], box[3], code, roll, keyPoints,
                            landmarkPoints);
  if (r != 0) {
    KAZFO_LOGD("dl55-ret=%d\n", r);
    return r;
  }
  return kazfoFaceSteps(slot, image, keyPoints, landmarkPoints);
}

}  // namespace

int32_t kazfoCapture(OutlineEngine* engine, const KAZ_IMAGE* image, const FaceList* faces,
                     FaceOutline* out[KAZFO_MAX_FACES]) {
  if (engine == nullptr || image == nullptr || faces == nullptr || out == nullptr ||
      image->data[0] == nullptr || faces->rects == nullptr || image->width < 1 || image->height < 1 || faces->count < 1)
    return 2;
  for (OutlineFaceContext* slot : engine->slots)
    if (slot == nullptr) return 2;

  const KazfoSteps& st = kazfoSteps();
  for (OutlineFaceContext* slot : engine->slots) {
    if (slot->modelType != 5) {
      int32_t r = st.selectModel(slot, 5);
      if (r != 0) return r;
    }
  }
  kazfoLog(KAZFO_LOG_PROGRESS, 4, "CAPTURE\n");
  const int32_t n = std::min(faces->count, static_cast<int32_t>(KAZFO_MAX_FACES));
  int32_t keyPoints[2 * KAZFO_KEY_POINTS] = {};
  int32_t landmarkPoints[2 * KAZFO_LANDMARKS] = {};

  const int32_t width = image->width, height = image->height;
  for (int32_t i = 0; i < n; ++i) {
    OutlineFaceContext* slot = engine->slots[i];
    const KAZ_RECT& rc = faces->rects[i];
    // A list without rolls stands for upright faces.
    const int32_t roll = faces->rolls != nullptr ? faces->rolls[i] : 0;
    const int32_t left = std::clamp(rc.left, 0, width - 1);
    const int32_t top = std::clamp(rc.top, 0, height - 1);
    // Right and bottom are not clamped; 64 bits keep extreme rectangles from wrapping.
    const int64_t w = static_cast<int64_t>(rc.right) - left;
    const int64_t h = static_cast<int64_t>(rc.bottom) - top;
    kazfoLog(KAZFO_LOG_PROGRESS, 4, "facerct-%d left=%d top=%d right=%d bottom=%d roll=%d\n", i,
             rc.left, rc.top, rc.right, rc.bottom, roll);
    if (w < 5 || h < 5 || w > INT32_MAX || h > INT32_MAX || rc.left >= width - 1 ||
        rc.top >= height - 1) {
      slot->outline.status = 2;
      kazfoLog(KAZFO_LOG_WARN, 5, "facerct wh below 5\n");
      continue;
    }
    int32_t code = 1, residual = 0;
    st.quantizeRoll(roll, &code, &residual);
    st.selectModel(slot, 5);
    slot->stepFlag = 0;
    const int32_t box[4] = {left, top, static_cast<int32_t>(w), static_cast<int32_t>(h)};
    slot->outline.status = RunSteps(st, slot, image, box, code, roll, keyPoints, landmarkPoints);
  }

  int32_t failed = 0, lastStatus = 0;
  for (int32_t i = 0; i < n; ++i) {
    FaceOutline& o = engine->slots[i]->outline;
    if (o.status != 0) {
      o.iOutlinesNum = 0;
      o.attributeCount = 0;
      o.poseCount = 0;
      memset(o.attributes, 0, KAZFO_ATTRIBUTES * sizeof(int32_t));
      memset(o.points, 0, 2 * KAZFO_OUTLINE_POINTS * sizeof(int32_t));
      memset(o.pose, 0, KAZFO_POSE_VALUES * sizeof(float));
      ++failed;
      lastStatus = o.status;
    } else {
      o.iOutlinesNum = KAZFO_OUTLINE_POINTS;
      o.attributeCount = KAZFO_ATTRIBUTES;
      o.poseCount = KAZFO_POSE_VALUES;
    }
    out[i] = &o;
  }
  // Against the processed faces, so a list of more than five cannot hide five failures.
  if (failed == n) {
    kazfoLog(KAZFO_LOG_PROGRESS, 4, "detect error\n");
    return lastStatus;
  }
  return 0;
}

int32_t kazfoScoreOutline(OutlineFaceContext* slot, int32_t unused, const int32_t* points,
                          int32_t* attributes) {
  if (slot == nullptr || points == nullptr || attributes == nullptr) return 1;
  const float a = slot->imageToCrop[0], b = slot->imageToCrop[1];
  const float tx = slot->imageToCrop[2], ty = slot->imageToCrop[3];
  float mapped[2 * KAZFO_OUTLINE_POINTS];
  for (int k = 0; k < KAZFO_OUTLINE_POINTS; ++k) {
    const float x = static_cast<float>(points[2 * k]), y = static_cast<float>(points[2 * k + 1]);
    mapped[2 * k] = a * x - b * y + tx;
    mapped[2 * k + 1] = b * x + a * y + ty;
  }
  int16_t* desc = slot->descVec[0];
  kazfoPatchDescriptors72(mapped, KAZFO_OUTLINE_POINTS, 24, 24, 3, 72, slot->faceGradMag,
                          slot->faceGradOri, desc);
  float score = 0.0f;
  kazfoLinearScore(kazfoOutlineScoreWeights(), desc, KAZFO_OUTLINE_SCORE_VALUES, &score);
  slot->outlineScore = score;
  SetAttribute(attributes, KAZFO_ATTR_OUTLINE, score);
  score = 0.0f;
  kazfoLinearScore(kazfoContourScoreWeights(), desc, KAZFO_CONTOUR_SCORE_VALUES, &score);
  slot->contourScore = score;
  SetAttribute(attributes, KAZFO_ATTR_CONTOUR, score);
  memcpy(&attributes[KAZFO_ATTR_EYE_L_COPY], &attributes[KAZFO_ATTR_EYE_L], 2 * sizeof(int32_t));
  return 0;
}
