// landmark_step.cpp: the landmark step of one face (dl55): normface theta and square, the 200 x 200
// face crop, the 51-point landmark network, the spread check with the built-in mean shape, the two
// landmark repairs, the crop's grey plane and gradients, the landmark check, the points mapped back
// into the image, the image-to-crop similarity and the 41 key points. Also its pool-task variant,
// which the capture path does not use.
#include <string.h>

#include "faceoutline/descriptors.h"
#include "faceoutline/geometry.h"
#include "faceoutline/kazfo_internal.h"

namespace {

constexpr int32_t kCrop = KAZFO_CROP_SIDE;

// Step 1: the face box record the normface engine reads.
void FillFaceBoxes(OutlineFaceContext* slot, int32_t left, int32_t top, int32_t w, int32_t h,
                   int32_t code, int32_t roll) {
  NormFaceBoxList* list = slot->faceBoxes;
  list->boxes[0] = left;
  list->boxes[1] = top;
  list->boxes[2] = w;
  list->boxes[3] = h;
  list->orientations[0] = code;
  list->rolls[0] = roll;
}

// Steps 2 and 3: theta and square of the face, and the face crop. 0, 2 (normface) or the warp's
// status; *result receives the face's normface record.
int32_t NormAndWarp(OutlineFaceContext* slot, const KAZ_IMAGE* image, int32_t code,
                    const NormFaceResult** result) {
  NormFaceResult* out[KAZ_NORMFACE_FACES] = {};
  const int32_t st = kazNormFaceProcess(slot->normFace, 0, image, slot->faceBoxes, out);
  if (st != 0 || out[0] == nullptr || out[0]->status != 0) {
    KAZFO_LOGE("kazNormFaceProcess %d\n", st);
    return 2;
  }
  const int32_t warp = get_normface_bili(image, out[0]->theta, out[0]->box, code, &slot->faceCrop);
  if (warp != 0) {
    KAZFO_LOGE("get_normface_bili %d\n", warp);
    return warp;
  }
  *result = out[0];
  return 0;
}

void CopyPlane(OutlinePlane* dst, const OutlinePlane* src, size_t elementBytes) {
  dst->width = src->width;
  dst->height = src->height;
  memcpy(dst->data, src->data, size_t(src->width) * size_t(src->height) * elementBytes);
}

// Steps 4 to 12 on the face crop, with the network engine net and its ignored argument.
int32_t Landmarks(OutlineFaceContext* slot, const KAZ_IMAGE* image, const NormFaceResult* norm,
                  int32_t code, LandmarkNet* net, int32_t netArg, int32_t* keyPoints,
                  int32_t* landmarkPoints) {
  const KAZ_IMAGE& crop = slot->faceCrop;
  // A failed run fails the face instead of handing on an earlier face's points.
  const float* raw = LandmarkNetRun(net, netArg, crop.data[0], crop.width, crop.height,
                                    crop.stride[0]);
  if (raw == nullptr) {
    KAZFO_LOGE("LandmarkNetRun %d\n", 2);
    return 2;
  }
  float* pts = slot->cropPoints;
  for (int32_t i = 0; i < 2 * KAZFO_LANDMARKS; ++i) pts[i] = raw[i] * 200.0f;

  slot->spreadStatus = kazfoSpreadCheck(pts, KAZFO_LANDMARKS);
  slot->pointCount = KAZFO_LANDMARKS;
  if (slot->spreadStatus != 0) memcpy(pts, kLandmarkMeanShape, sizeof(kLandmarkMeanShape));
  kazfoFixPointPairs(pts, KAZFO_LANDMARKS);
  kazfoFixContour(pts, KAZFO_LANDMARKS);

  ConvertBGRToGray(slot->cropGray, &crop);
  kazfoGradientPlanes(slot->cropGray, slot->gradMag, slot->gradOri);
  CopyPlane(slot->faceGradMag, slot->gradMag, sizeof(int16_t));
  CopyPlane(slot->faceGradOri, slot->gradOri, sizeof(int16_t));
  memcpy(slot->faceGrayCopy->data, slot->cropGray->data, size_t(kCrop) * kCrop);

  slot->faceState = kazfoLandmarkCheck(pts, kCrop, kCrop, KAZFO_LANDMARKS, slot->checkPose,
                                       &slot->lipGap, &slot->mouthHeight);

  mapCropPointsToImage(image->width, image->height, norm->theta, norm->box, code, 0, kCrop, kCrop,
                       pts, slot->imagePoints, KAZFO_LANDMARKS);
  kazfoFitSimilarity(pts, slot->imagePoints, KAZFO_LANDMARKS, slot->stepTransform);
  memcpy(slot->imageToCrop, slot->stepTransform, sizeof(slot->imageToCrop));

  for (int32_t i = 0; i < 2 * KAZFO_LANDMARKS; ++i)
    landmarkPoints[i] = int32_t(slot->imagePoints[i]);
  static const int32_t kContour[9] = {0, 2, 4, 6, 9, 12, 14, 16, 18};
  for (int32_t k = 0; k < KAZFO_KEY_POINTS; ++k) {
    const int32_t l = k < 9 ? kContour[k] : k + 10;
    slot->keyPointsF[2 * k] = slot->imagePoints[2 * l];
    slot->keyPointsF[2 * k + 1] = slot->imagePoints[2 * l + 1];
    keyPoints[2 * k] = int32_t(slot->keyPointsF[2 * k]);
    keyPoints[2 * k + 1] = int32_t(slot->keyPointsF[2 * k + 1]);
  }
  slot->pointCount = KAZFO_KEY_POINTS;
  return 0;
}

// The argument checks of both forms: 0 or the status to return.
int32_t CheckArguments(const OutlineFaceContext* slot, const KAZ_IMAGE* image,
                       const int32_t* keyPoints, const int32_t* landmarkPoints) {
  int32_t st = 0;
  if (image == nullptr)
    st = 3;
  else if (slot == nullptr || keyPoints == nullptr || landmarkPoints == nullptr ||
           slot->faceBoxes == nullptr)
    st = 1;
  if (st != 0) KAZFO_LOGE("ERROR %d\n", st);
  return st;
}

}  // namespace

int32_t dl55(OutlineFaceContext* slot, const KAZ_IMAGE* image, int32_t left, int32_t top, int32_t w,
             int32_t h, int32_t code, int32_t roll, int32_t* keyPoints, int32_t* landmarkPoints) {
  const int32_t bad = CheckArguments(slot, image, keyPoints, landmarkPoints);
  if (bad != 0) return bad;
  FillFaceBoxes(slot, left, top, w, h, code, roll);
  const NormFaceResult* norm = nullptr;
  const int32_t st = NormAndWarp(slot, image, code, &norm);
  if (st != 0) return st;
  return Landmarks(slot, image, norm, code, slot->landmarkNet, 2, keyPoints, landmarkPoints);
}

// ---------------------------------------------------------------------------------------------
// The pool-task form: normface and a network engine of the slot's own made side by side.

int32_t dl55NormTask(void* arg) {
  auto* a = static_cast<Dl55NormTaskArgs*>(arg);
  a->status = NormAndWarp(a->slot, a->image, a->slot->faceBoxes->orientations[0], &a->result);
  return a->status;
}

int32_t dl55NetTask(void* arg) {
  auto* a = static_cast<Dl55NetTaskArgs*>(arg);
  OutlineFaceContext* slot = a->slot;
  // The slot's own engine replaces (and releases) the one an earlier task made; the shared engine
  // stays where it is.
  kazfoSteps().landmarkNetDestroy(slot->taskNet);
  slot->taskNet = kazfoSteps().landmarkNetCreate(3);
  a->status = slot->taskNet != nullptr ? 0 : 5;
  return a->status;
}

int32_t netReleaseTask(void* arg) {
  auto* a = static_cast<Dl55NetTaskArgs*>(arg);
  kazfoSteps().landmarkNetDestroy(a->slot->taskNet);
  a->slot->taskNet = nullptr;
  a->status = 0;
  return 0;
}

int32_t faceStepsTask(void* arg) {
  auto* a = static_cast<FaceStepsTaskArgs*>(arg);
  a->status = kazfoFaceSteps(a->slot, a->image, a->keyPoints, a->landmarkPoints);
  if (a->status != 0) a->slot->outline.status = a->status;
  return a->status;
}

namespace {

// Submits the task, or runs it here when the pool cannot take it. The id to wait for, or -1.
int32_t SubmitOrRun(kazTaskPool* pool, kazTaskPoolFunc fn, void* arg) {
  const int32_t id = pool != nullptr ? kazTaskPoolSubmit(pool, fn, arg) : -1;
  if (id < 0) fn(arg);
  return id;
}

}  // namespace

int32_t dl55Parallel(OutlineFaceContext* slot, const KAZ_IMAGE* image, int32_t left, int32_t top,
                     int32_t w, int32_t h, int32_t code, int32_t roll, int32_t* keyPoints,
                     int32_t* landmarkPoints) {
  const int32_t bad = CheckArguments(slot, image, keyPoints, landmarkPoints);
  if (bad != 0) return bad;
  FillFaceBoxes(slot, left, top, w, h, code, roll);
  Dl55NormTaskArgs norm{slot, 0, image, nullptr, 2};
  Dl55NetTaskArgs net{slot, 5};
  const int32_t normId = SubmitOrRun(slot->pool, dl55NormTask, &norm);
  const int32_t netId = SubmitOrRun(slot->pool, dl55NetTask, &net);
  // Both tasks are awaited before either result is read, so neither outlives the call.
  if (normId >= 0) kazTaskPoolWait(slot->pool, normId);
  if (netId >= 0) kazTaskPoolWait(slot->pool, netId);
  if (norm.status != 0) return norm.status;
  if (net.status != 0) return net.status;
  return Landmarks(slot, image, norm.result, code, slot->taskNet, 3, keyPoints, landmarkPoints);
}
