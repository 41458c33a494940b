// kazfo.cpp: the outline engine's entries kazfoInit, kazfoDetectOutline and kazfoUninit, the five
// face slots with all their working memory, the planes, the engine log and the step table.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <new>

#include "base/kaz_alloc.h"
#include "base/kaz_image.h"
#include "faceoutline/kazfo_internal.h"
#include "platform/android_log.h"
#include "znrt/libznrt.h"

static_assert(sizeof(FaceOutline) == 56, "FaceOutline is a 56-byte record");
static_assert(sizeof(OutlineInitParams) == 24, "six int32 values");

// ---------------------------------------------------------------------------------------------
// Log.

namespace {
// Process-wide; engines on other threads read it while an Init writes it.
std::atomic<int32_t> g_logLevel{1};
}  // namespace

int32_t kazfoLogLevel() { return g_logLevel.load(std::memory_order_relaxed); }
void kazfoSetLogLevel(int32_t level) { g_logLevel.store(level, std::memory_order_relaxed); }

void kazfoLog(int32_t level, int32_t prio, const char* fmt, ...) {
  if (kazfoLogLevel() < level) return;
  va_list ap;
  va_start(ap, fmt);
  va_list again;
  va_copy(again, ap);
  __k_android_log_vprint(prio, "ZEP", fmt, ap);
  vprintf(fmt, again);
  va_end(again);
  va_end(ap);
}

// ---------------------------------------------------------------------------------------------
// Step table.

KazfoSteps kazfoDefaultSteps() {
  KazfoSteps s;
  s.landmarkNetCreate = LandmarkNetCreate;
  s.landmarkNetDestroy = LandmarkNetDestroy;
  s.normFaceCreate = kazNormFaceCreate;
  s.normFaceDestroy = kazNormFaceDestroy;
  s.selectModel = kazfoSelectModel;
  s.quantizeRoll = kazfoQuantizeRoll;
  s.dl55 = dl55;
  s.interp = interp;
  s.eyebrow = eyebrow;
  s.eye = eye;
  s.nose = nose;
  s.lips = lips;
  s.estimatePose = kazfoEstimatePose;
  s.scoreOutline = kazfoScoreOutline;
  return s;
}

namespace {
const KazfoSteps* g_testSteps = nullptr;
}

const KazfoSteps& kazfoSteps() {
  static const KazfoSteps real = kazfoDefaultSteps();
  return g_testSteps != nullptr ? *g_testSteps : real;
}

void kazfoSetStepsForTest(const KazfoSteps* steps) { g_testSteps = steps; }

// ---------------------------------------------------------------------------------------------
// Planes and blocks.

namespace {

// Zeroed block from the guarded allocator, or null (also for sizes beyond int32).
void* ZeroBlock(int64_t bytes) {
  if (bytes < 0 || bytes > INT32_MAX - KAZ_ALLOC_OVERHEAD) return nullptr;
  void* p = iacMalloc(static_cast<int32_t>(bytes));
  if (p != nullptr) memset(p, 0, static_cast<size_t>(bytes));
  return p;
}

template <class T>
T* ZeroArray(int64_t count) {
  return static_cast<T*>(ZeroBlock(count * static_cast<int64_t>(sizeof(T))));
}

template <class T>
void FreeBlock(T*& p) {
  iacFree(const_cast<void*>(static_cast<const void*>(p)));
  p = nullptr;
}

void FreePlane(OutlinePlane*& p) {
  kazfoSafeFree(p);
  p = nullptr;
}

}  // namespace

OutlinePlane* kazfoCreatePlane(int32_t width, int32_t height, int32_t kind) {
  if (width < 1 || height < 1) return nullptr;
  int64_t element;
  if (kind == KAZFO_PLANE_U8)
    element = 1;
  else if (kind == KAZFO_PLANE_S16)
    element = 2;
  else
    return nullptr;
  // Elements start 16 bytes into the block, right after the header.
  constexpr int64_t kHeader = (sizeof(OutlinePlane) + 15) / 16 * 16;
  auto* plane = static_cast<OutlinePlane*>(
      ZeroBlock(kHeader + static_cast<int64_t>(width) * height * element));
  if (plane == nullptr) return nullptr;
  plane->width = width;
  plane->height = height;
  plane->data = reinterpret_cast<unsigned char*>(plane) + kHeader;
  return plane;
}

void kazfoSafeFree(void* block) {
  if (block != nullptr) iacFree(block);
}

// ---------------------------------------------------------------------------------------------
// Slots.

int32_t kazfoGpuSupported() {
  const char* name = gpu_name();
  if (name == nullptr) return 0;
  // Over ten bytes with the terminating zero; strncmp stops at a shorter name's end.
  return strncmp(name, "Adreno615", 10) == 0 || strncmp(name, "Adreno616", 10) == 0;
}

namespace {

constexpr int32_t kPts103 = 2 * KAZFO_OUTLINE_POINTS;  // floats of a 103-point array

// Every buffer of steps 3 and 5 of the slot's creation; false when one cannot be made.
bool AllocateBuffers(OutlineFaceContext* s) {
  s->trackScratch = ZeroArray<int32_t>(15);
  s->smallGray = kazfoCreatePlane(90, 30, KAZFO_PLANE_U8);
  s->cropGray = kazfoCreatePlane(200, 200, KAZFO_PLANE_U8);
  s->faceGrayCopy = kazfoCreatePlane(200, 200, KAZFO_PLANE_U8);
  s->eyebrowGrayCopy = kazfoCreatePlane(200, 200, KAZFO_PLANE_U8);
  s->spareGray[0] = kazfoCreatePlane(200, 200, KAZFO_PLANE_U8);
  s->spareGray[1] = kazfoCreatePlane(200, 200, KAZFO_PLANE_U8);
  s->largeGray = kazfoCreatePlane(2 * s->cropWidth, 2 * s->cropHeight, KAZFO_PLANE_U8);
  s->faceGradMag = kazfoCreatePlane(200, 200, KAZFO_PLANE_S16);
  s->faceGradOri = kazfoCreatePlane(200, 200, KAZFO_PLANE_S16);
  s->gradMag = kazfoCreatePlane(200, 200, KAZFO_PLANE_S16);
  s->gradOri = kazfoCreatePlane(200, 200, KAZFO_PLANE_S16);
  s->spareGrad[0] = kazfoCreatePlane(200, 200, KAZFO_PLANE_S16);
  s->spareGrad[1] = kazfoCreatePlane(200, 200, KAZFO_PLANE_S16);
  s->spareGradSmall[0] = kazfoCreatePlane(90, 30, KAZFO_PLANE_S16);
  s->spareGradSmall[1] = kazfoCreatePlane(90, 30, KAZFO_PLANE_S16);
  bool ok = s->trackScratch && s->smallGray && s->cropGray && s->faceGrayCopy &&
            s->eyebrowGrayCopy && s->spareGray[0] && s->spareGray[1] && s->largeGray &&
            s->faceGradMag && s->faceGradOri && s->gradMag && s->gradOri && s->spareGrad[0] &&
            s->spareGrad[1] && s->spareGradSmall[0] && s->spareGradSmall[1];
  if (!ok) return false;

  for (auto& table : s->stageTables) {
    table = ZeroArray<const int16_t*>(KAZFO_STAGES_PER_TABLE);
    if (table == nullptr) return false;
  }
  for (int i = 0; i < 2; ++i) {
    s->descVec[i] = ZeroArray<int16_t>(KAZFO_DESC_VECTOR);
    s->descSums[i] = ZeroArray<int32_t>(KAZFO_DESC_VECTOR);
    if (!s->descVec[i] || !s->descSums[i]) return false;
  }
  for (auto& shape : s->shapes) {
    shape = ZeroArray<float>(kPts103);
    if (shape == nullptr) return false;
  }

  // Shape work block: mean shape, offsets, two temporary shapes, then the point buffers of the
  // landmark step (51 image points, 103 crop points, 41 key points).
  const int32_t work = 4 * kPts103 + 2 * KAZFO_LANDMARKS + kPts103 + 2 * KAZFO_KEY_POINTS;
  s->shapeWork = ZeroArray<float>(work);
  if (s->shapeWork == nullptr) return false;
  float* p = s->shapeWork;
  s->meanShape = p, p += kPts103;
  s->offsets = p, p += kPts103;
  s->tempShape[0] = p, p += kPts103;
  s->tempShape[1] = p, p += kPts103;
  s->imagePoints = p, p += 2 * KAZFO_LANDMARKS;
  s->cropPoints = p, p += kPts103;
  s->keyPointsF = p;

  // Part arrays: eye shapes and anchors, the spare model, nose shapes and anchors, lips shapes
  // and anchors.
  float* eye = ZeroArray<float>(2 * 2 * s->eyePoints + 2 * 2 * 4);
  float* spare = ZeroArray<float>(2 * 2 * s->sparePoints);
  float* noseBlock = ZeroArray<float>(2 * 2 * s->nosePoints + 2 * 14);
  float* lipsBlock = ZeroArray<float>((KAZFO_LIPS_VARIANTS + 1) * 2 * s->lipsPoints +
                                      KAZFO_LIPS_VARIANTS * 2 * 10);
  s->eyeShapes[0] = eye;
  s->spareShapes[0] = spare;
  s->noseShapes[0] = noseBlock;
  s->lipsShapes = lipsBlock;
  if (!eye || !spare || !noseBlock || !lipsBlock) return false;
  s->eyeShapes[1] = eye + 2 * s->eyePoints;
  s->eyeAnchorsL = eye + 4 * s->eyePoints;
  s->eyeAnchorsR = s->eyeAnchorsL + 8;
  s->spareShapes[1] = spare + 2 * s->sparePoints;
  s->noseShapes[1] = noseBlock + 2 * s->nosePoints;
  s->noseAnchors = noseBlock + 4 * s->nosePoints;
  s->lipsShape0 = lipsBlock + KAZFO_LIPS_VARIANTS * 2 * s->lipsPoints;
  s->lipsAnchors = s->lipsShape0 + 2 * s->lipsPoints;

  s->eyebrowBox = ZeroArray<int32_t>(4);
  s->stepTransform = ZeroArray<float>(6);
  if (!s->eyebrowBox || !s->stepTransform) return false;

  float** interp100[] = {&s->interpKnots, &s->interpCoeffs,  &s->interpParams, &s->interpEval,
                         &s->interpWeights, &s->interpU, &s->interpPoints};
  for (float** b : interp100) {
    *b = ZeroArray<float>(KAZFO_INTERP_BUFFER);
    if (*b == nullptr) return false;
  }
  s->interpWork = ZeroArray<float>(KAZFO_INTERP_WORK);
  if (s->interpWork == nullptr) return false;
  s->interpUnused = 2;
  float** dense[] = {&s->denseX, &s->denseY, &s->keyX, &s->keyY};
  for (float** b : dense) {
    *b = ZeroArray<float>(KAZFO_OUTLINE_POINTS);
    if (*b == nullptr) return false;
  }
  return true;
}

bool AllocateOutline(OutlineFaceContext* s) {
  s->outline.points = ZeroArray<int32_t>(kPts103);
  s->outline.attributes = ZeroArray<int32_t>(KAZFO_ATTRIBUTES);
  s->outline.pose = ZeroArray<float>(KAZFO_POSE_VALUES);
  return s->outline.points && s->outline.attributes && s->outline.pose;
}

bool CaptureModes(const OutlineFaceContext* s) { return s->b_mode == 0 && s->modeFlag == 0; }

}  // namespace

OutlineFaceContext* kazfoCreateSlot(int32_t index, LandmarkNet* landmark, NormFaceEngine* normFace,
                                    const OutlineInitParams* params) {
  if (params == nullptr) return nullptr;
  auto* s = ZeroArray<OutlineFaceContext>(1);
  if (s == nullptr) return nullptr;
  s->b_mode = params->b_mode;
  if (s->b_mode < 0 || s->b_mode > 2) {
    kazfoFreeSlot(&s, index);
    return nullptr;
  }
  if (s->b_mode == 0) {
    s->modeFlag = params->modeFlag;
    s->capPlatform = (s->modeFlag == 1 || s->modeFlag == 2) ? 0 : params->capPlatform;
  }

  s->cropWidth = s->cropHeight = KAZFO_CROP_SIDE;
  s->patchWidth = s->patchHeight = 32;
  s->descLength = 128;
  s->descCellsPerSide = 4;
  s->descDims[KAZFO_MODEL_CURRENT] = 13185;
  s->descDims[KAZFO_MODEL_EYE] = 1921;
  s->descDims[KAZFO_MODEL_NOSE] = 2305;
  s->descDims[KAZFO_MODEL_LIPS] = 3073;
  s->descDims[KAZFO_MODEL_EYEBROW] = 1281;
  s->stageCount = 5;
  s->pointCount = KAZFO_OUTLINE_POINTS;
  s->eyePoints = 15;
  s->nosePoints = 18;
  s->lipsPoints = 24;
  s->sparePoints = 15;
  s->eyebrowPoints = 10;
  for (int i = 0; i < 10; ++i) s->tracker[i] = -10000.0f;
  s->tracker[10] = -5000.0f;
  s->trackerPair[0] = 0;
  s->trackerPair[1] = 1;

  if (!AllocateBuffers(s)) {
    kazfoFreeSlot(&s, index);
    return nullptr;
  }

  const KazfoSteps& steps = kazfoSteps();
  // The model tables are built on first use; a slot that finds no memory for them is not made.
  try {
    for (int32_t type : {2000, 2009, 2003, 2001, 2004}) steps.selectModel(s, type);
  } catch (const std::bad_alloc&) {
    kazfoFreeSlot(&s, index);
    return nullptr;
  }
  s->modelType = -1;
  s->outline.iOutlinesNum = 0;
  s->outline.attributeCount = 0;
  s->outline.poseCount = 0;
  s->outline.status = 0;

  if (!AllocateOutline(s)) {
    kazfoFreeSlot(&s, index);
    return nullptr;
  }

  if (CaptureModes(s)) {
    bool ok = true;
    if (index == 0) {
      s->normFace = steps.normFaceCreate();
      ok = s->normFace != nullptr;
      if (ok && s->capPlatform != 1) {
        s->landmarkNet = steps.landmarkNetCreate(2);
        ok = s->landmarkNet != nullptr;
      }
    } else {
      s->normFace = normFace;
      if (s->capPlatform != 1) s->landmarkNet = landmark;
    }
    if (ok) {
      s->faceCrop = kazImageCreate(KAZFO_CROP_SIDE, KAZFO_CROP_SIDE, KAZ_FMT_BGR24);
      s->smallCrop = kazImageCreate(32, 32, KAZ_FMT_BGR24);
      s->faceBoxes = ZeroArray<NormFaceBoxList>(1);
      if (s->faceBoxes != nullptr) {
        s->faceBoxes->boxes = ZeroArray<int32_t>(16);
        s->faceBoxes->valuesPerBox = 4;
        s->faceBoxes->count = 1;
        s->faceBoxes->orientations = ZeroArray<int32_t>(1);
        s->faceBoxes->rolls = ZeroArray<int32_t>(1);
      }
      s->spreadStatus = 0;
      ok = s->faceCrop.data[0] && s->smallCrop.data[0] && s->faceBoxes && s->faceBoxes->boxes &&
           s->faceBoxes->orientations && s->faceBoxes->rolls;
    }
    if (!ok) {
      kazfoFreeSlot(&s, index);
      return nullptr;
    }
  }
  return s;
}

void kazfoFreeSlot(OutlineFaceContext** slot, int32_t index) {
  if (slot == nullptr || *slot == nullptr) return;
  OutlineFaceContext* s = *slot;
  FreeBlock(s->trackScratch);
  OutlinePlane** planes[] = {&s->smallGray,     &s->cropGray,          &s->faceGrayCopy,
                             &s->eyebrowGrayCopy, &s->spareGray[0],    &s->spareGray[1],
                             &s->largeGray,     &s->faceGradMag,       &s->faceGradOri,
                             &s->gradMag,       &s->gradOri,           &s->spareGrad[0],
                             &s->spareGrad[1],  &s->spareGradSmall[0], &s->spareGradSmall[1]};
  for (OutlinePlane** p : planes) FreePlane(*p);
  for (auto& table : s->stageTables) FreeBlock(table);
  for (int i = 0; i < 2; ++i) {
    FreeBlock(s->descVec[i]);
    FreeBlock(s->descSums[i]);
  }
  for (auto& shape : s->shapes) FreeBlock(shape);
  FreeBlock(s->shapeWork);
  FreeBlock(s->eyeShapes[0]);
  FreeBlock(s->spareShapes[0]);
  FreeBlock(s->noseShapes[0]);
  FreeBlock(s->lipsShapes);
  FreeBlock(s->eyebrowBox);
  FreeBlock(s->stepTransform);
  float** interpBuffers[] = {&s->interpKnots, &s->interpCoeffs, &s->interpParams,
                             &s->interpEval,  &s->interpWeights, &s->interpU,
                             &s->interpPoints, &s->interpWork,  &s->denseX,
                             &s->denseY,      &s->keyX,          &s->keyY};
  for (float** b : interpBuffers) FreeBlock(*b);
  FreeBlock(s->outline.points);
  FreeBlock(s->outline.attributes);
  FreeBlock(s->outline.pose);

  const KazfoSteps& steps = kazfoSteps();
  if (CaptureModes(s) && index == 0) {
    steps.normFaceDestroy(s->normFace);
    if (s->capPlatform != 1) steps.landmarkNetDestroy(s->landmarkNet);
  }
  steps.landmarkNetDestroy(s->taskNet);
  s->taskNet = nullptr;
  s->normFace = nullptr;
  s->landmarkNet = nullptr;
  // Every slot made its own crops and box record, so every slot releases them.
  kazImageFree(&s->faceCrop);
  kazImageFree(&s->smallCrop);
  if (s->faceBoxes != nullptr) {
    FreeBlock(s->faceBoxes->boxes);
    FreeBlock(s->faceBoxes->orientations);
    FreeBlock(s->faceBoxes->rolls);
    FreeBlock(s->faceBoxes);
  }
  FreeBlock(*slot);
}

// ---------------------------------------------------------------------------------------------
// Entries.

namespace {

void ReleaseEngine(OutlineEngine* engine, kazTaskPool* pool) {
  if (pool != nullptr) kazTaskPoolDestroy(pool);
  if (engine == nullptr) return;
  for (int32_t i = 0; i < KAZFO_MAX_FACES; ++i) kazfoFreeSlot(&engine->slots[i], i);
  iacFree(engine);
}

}  // namespace

OutlineEngine* kazfoInit(OutlineInitParams* params) {
  if (params == nullptr) return nullptr;
  kazfoSetLogLevel(params->logLevel);
  if (static_cast<uint32_t>(params->logLevel) > 5u) {
    kazfoSetLogLevel(1);
    KAZFO_LOGE("log-level param error\n");
    return nullptr;
  }
  if (params->capPlatform == 1 && kazfoGpuSupported() == 0) params->capPlatform = 0;

  kazTaskPool* pool = kazTaskPoolCreateSimple(nullptr, 5, 1);
  auto* engine = ZeroArray<OutlineEngine>(1);
  if (pool == nullptr || engine == nullptr) {
    ReleaseEngine(engine, pool);
    KAZFO_LOGE("Alloc Memory error\n");
    return nullptr;
  }
  OutlineFaceContext* first = kazfoCreateSlot(0, nullptr, nullptr, params);
  engine->slots[0] = first;
  bool ok = first != nullptr;
  if (ok) {
    LandmarkNet* sharedNet = nullptr;
    NormFaceEngine* sharedNorm = nullptr;
    if (params->b_mode == 0 && params->modeFlag == 0) {
      sharedNorm = first->normFace;
      if (params->capPlatform != 1) sharedNet = first->landmarkNet;
    }
    first->pool = pool;
    for (int32_t i = 1; i < KAZFO_MAX_FACES && ok; ++i) {
      engine->slots[i] = kazfoCreateSlot(i, sharedNet, sharedNorm, params);
      ok = engine->slots[i] != nullptr;
      if (ok) engine->slots[i]->pool = pool;
    }
  }
  if (!ok) {
    ReleaseEngine(engine, pool);
    KAZFO_LOGE("Alloc Memory error\n");
    return nullptr;
  }
  return engine;
}

void kazfoUninit(OutlineEngine** engine) {
  if (engine == nullptr) return;
  OutlineEngine* e = *engine;
  if (e != nullptr) ReleaseEngine(e, e->slots[0] != nullptr ? e->slots[0]->pool : nullptr);
  *engine = nullptr;
}

int32_t kazfoDetectOutline(OutlineEngine* engine, const KAZ_IMAGE* image, const FaceList* faces,
                           FaceOutline* out[KAZFO_MAX_FACES]) {
  if (engine == nullptr) {
    KAZFO_LOGE("Outline handle is not initialized\n");
    return 2;
  }
  if (image == nullptr || faces == nullptr) {
    KAZFO_LOGE("Input image or face is empty\n");
    return 2;
  }
  if (image->data[0] == nullptr || faces->rects == nullptr || faces->count < 1) {
    KAZFO_LOGE("Input image has no data or face data is null or face number is zero even smaller\n");
    return 2;
  }
  if (image->width < 1 || image->height < 1) {
    KAZFO_LOGE("The height or width of input image is smmaller than zero\n");
    return 2;
  }
  const OutlineFaceContext* first = engine->slots[0];
  if (first == nullptr || out == nullptr) return 2;
  if (first->b_mode == 1 || first->b_mode == 2) return 2;
  if (first->capPlatform != 0) {
    if (first->capPlatform == 2)
      KAZFO_LOGE("The DSP mode is not supported yet\n");
    else if (first->capPlatform != 1)
      KAZFO_LOGE("The capPlatform mode is not supported, capPlatform = %d\n", first->capPlatform);
    return 2;
  }
  if (first->modeFlag != 0) return 2;
  // Tables built on first use and the networks' containers raise std::bad_alloc when memory is
  // short: the detection fails like any other, and the engine stays usable.
  try {
    return kazfoCapture(engine, image, faces, out);
  } catch (const std::bad_alloc&) {
    KAZFO_LOGE("Alloc Memory error\n");
    return 1;
  }
}
