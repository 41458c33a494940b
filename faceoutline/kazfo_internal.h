// kazfo_internal.h: what the files of the face outline engine share: the plane record, the face
// slot OutlineFaceContext, the engine, the normface records, the engine log, and the declarations
// of every step the capture pipeline calls (each defined by the file that owns the step).
// Read kazfo.h first.
#ifndef KAZ_FACEOUTLINE_KAZFO_INTERNAL_H
#define KAZ_FACEOUTLINE_KAZFO_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "base/kaz_task_pool.h"
#include "faceoutline/face_warp.h"
#include "faceoutline/kazfo.h"
#include "faceoutline/landmark_net.h"
#include "faceoutline/normface.h"
#include "faceoutline/outline_plane.h"
#include "kaz_luma_veil.h"

struct znrt_net;

// ---------------------------------------------------------------------------------------------
// Engine log: tag "ZEP", Android log then the same text on standard output, gated by the
// process-wide level that kazfoInit sets (0 silences everything).

enum {
  KAZFO_LOG_ERROR = 1,     // priority 6
  KAZFO_LOG_WARN = 2,      // priority 5 ("facerct wh below 5")
  KAZFO_LOG_PROGRESS = 3,  // priority 4
  KAZFO_LOG_DEBUG = 4      // priority 3 (step results, model selection)
};

int32_t kazfoLogLevel();
void kazfoSetLogLevel(int32_t level);
// Writes when the engine level is at least level; the format ends in "\n" as every engine text.
void kazfoLog(int32_t level, int32_t prio, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

#define KAZFO_LOGE(...) kazfoLog(KAZFO_LOG_ERROR, 6, __VA_ARGS__)
#define KAZFO_LOGD(...) kazfoLog(KAZFO_LOG_DEBUG, 3, __VA_ARGS__)

// ---------------------------------------------------------------------------------------------
// Planes.

enum { KAZFO_PLANE_U8 = 0, KAZFO_PLANE_S16 = 1 };

// Zero-filled plane, or null when a side is below 1, the kind is unknown or memory is short.
OutlinePlane* kazfoCreatePlane(int32_t width, int32_t height, int32_t kind);
void kazfoSafeFree(void* block);

// ---------------------------------------------------------------------------------------------
// The face slot.

// Indices of the per-model tables (descriptor dimensions, stage tables).
enum {
  KAZFO_MODEL_CURRENT = 0,
  KAZFO_MODEL_EYE = 1,
  KAZFO_MODEL_NOSE = 2,
  KAZFO_MODEL_LIPS = 3,
  KAZFO_MODEL_SPARE = 4,
  KAZFO_MODEL_EYEBROW = 5,
  KAZFO_MODEL_EXTRA = 6,  // stage tables only
  KAZFO_STAGE_TABLES = 7,
  KAZFO_STAGES_PER_TABLE = 6
};

enum {
  KAZFO_CROP_SIDE = 200,
  KAZFO_DESC_VECTOR = 13185,  // 103 x 128 + 1
  KAZFO_LANDMARKS = 51,
  KAZFO_KEY_POINTS = 41,
  KAZFO_DENSE_POINTS = 95,
  KAZFO_LIPS_VARIANTS = 7,
  KAZFO_INTERP_BUFFER = 100,
  KAZFO_INTERP_WORK = 1000
};

struct LandmarkNet;

struct OutlineFaceContext {
  int32_t cropWidth, cropHeight;  // 200 x 200
  float keyAngle;                 // radians, written by the eyebrow step
  float* stepTransform;           // 6 floats
  int32_t partCropOrigin[2];      // x, y of the eyebrow crop frame in image pixels
  float imageToCrop[4];           // a, b, tx, ty: x' = a x - b y + tx, y' = b x + a y + ty

  // int16 planes.
  OutlinePlane* faceGradMag;  // 200 x 200, kept for the attribute scores
  OutlinePlane* faceGradOri;
  OutlinePlane* gradMag;  // 200 x 200, of the current crop
  OutlinePlane* gradOri;
  OutlinePlane* spareGrad[2];       // 200 x 200
  OutlinePlane* spareGradSmall[2];  // 90 x 30

  // 8-bit planes.
  OutlinePlane* cropGray;         // 200 x 200: the face crop, then each part crop
  OutlinePlane* faceGrayCopy;     // 200 x 200: copy of the grey face crop
  OutlinePlane* eyebrowGrayCopy;  // 200 x 200: the eyebrow crop before its rotation
  OutlinePlane* spareGray[2];     // 200 x 200
  OutlinePlane* smallGray;        // 90 x 30
  OutlinePlane* largeGray;        // 400 x 400

  int32_t descLength;         // 128 (72 while model type 5 is selected)
  int32_t descCellsPerSide;   // 4 (3)
  int32_t descDims[6];        // KAZFO_MODEL_CURRENT..EYEBROW: 13185, 1921, 2305, 3073, 0, 1281
  int32_t patchWidth, patchHeight;  // 32 x 32 (24 x 24)
  int16_t* descVec[2];        // KAZFO_DESC_VECTOR values each
  int32_t* descSums[2];       // KAZFO_DESC_VECTOR values each

  int32_t stageCount;  // 5
  // Per model, a table of KAZFO_STAGES_PER_TABLE stage matrices (KAZFO_MODEL_*).
  const int16_t** stageTables[KAZFO_STAGE_TABLES];
  float* shapes[4];  // 103 points each: current and previous shapes of the cascades

  int32_t pointCount;  // current shape size: 103 at creation; 51 then 41 in the landmark step
  int32_t eyePoints, nosePoints, lipsPoints, sparePoints, eyebrowPoints;  // 15 18 24 15 10

  // Landmark check (written by the landmark step, read by the nose and lips steps).
  int32_t faceState;      // 2 open mouth, else 0
  float lipGap;           // inner lip gap, key points 39 and 40
  float mouthHeight;      // key points 36 and 38
  float checkPose[3];
  float refinedMouthHeight;  // written by the lips step

  // Shape work block (one allocation): the arrays below point into it.
  float* shapeWork;
  float* meanShape;    // 103 points, zeroed at creation
  float* offsets;      // 2 x 103 cascade offsets
  float* tempShape[2]; // 103 points each
  // Part arrays (filled by the model selector).
  float* eyeShapes[2];     // 15 points each
  float* spareShapes[2];   // 15 points each
  float* noseShapes[2];    // 18 points each
  float* lipsShapes;       // KAZFO_LIPS_VARIANTS x 24 points (variant shapes)
  float* lipsShape0;       // 24 points: copy of variant shape 0
  float* eyeAnchorsL;      // 4 points
  float* eyeAnchorsR;      // 4 points
  float* noseAnchors;      // 14 points
  float* lipsAnchors;      // KAZFO_LIPS_VARIANTS x 10 points

  float* imagePoints;  // 51 landmark points in image pixels
  float* cropPoints;   // 103 points: 51 landmark points in crop pixels; reused by the eyebrow step
  float* keyPointsF;   // 41 key points in image pixels
  int32_t* eyebrowBox; // left, top, width, height of the eyebrow mean shape
  int32_t stepFlag;

  // Score weights (installed by the model selector).
  const int16_t* type5Weights;
  const int16_t* eyeWeights;
  const int16_t* noseWeights;
  const int16_t* lipsWeights;
  const int16_t* eyebrowWeights;
  const int16_t* eyebrowWeights2;

  float outlineScore, eyeScore, noseScore, lipsScore, eyebrowScore, contourScore;

  float tracker[11];          // -10000 x 10, then -5000
  int32_t trackerBlock[16];   // zeros
  int32_t trackerPair[2];     // 0, 1
  int32_t modelType;          // -1 after creation
  int32_t* trackScratch;      // fifteen zeroed 32-bit words

  // Dense interpolation work.
  float* interpKnots;
  float* interpCoeffs;
  float* interpParams;
  float* interpEval;
  float* interpWeights;
  float* interpU;
  float* interpPoints;  // interleaved
  float* interpWork;    // KAZFO_INTERP_WORK floats
  int32_t interpUnused; // 2
  float* denseX;        // 103 each
  float* denseY;
  float* keyX;
  float* keyY;

  FaceOutline outline;
  kazTaskPool* pool;
  LandmarkNet* landmarkNet;  // owned by slot 0
  LandmarkNet* taskNet;      // made and owned by the pool-task landmark step, else null
  NormFaceEngine* normFace;  // owned by slot 0
  KAZ_IMAGE faceCrop;        // 200 x 200 BGR24
  NormFaceBoxList* faceBoxes;
  int32_t spreadStatus;
  KAZ_IMAGE smallCrop;  // 32 x 32 BGR24
  int32_t capPlatform, modeFlag, b_mode;
};

struct OutlineEngine {
  OutlineFaceContext* slots[KAZFO_MAX_FACES];
};

OutlineFaceContext* kazfoCreateSlot(int32_t index, LandmarkNet* landmark, NormFaceEngine* normFace,
                                    const OutlineInitParams* params);
void kazfoFreeSlot(OutlineFaceContext** slot, int32_t index);
int32_t kazfoGpuSupported();
int32_t kazfoCapture(OutlineEngine* engine, const KAZ_IMAGE* image, const FaceList* faces,
                     FaceOutline* out[KAZFO_MAX_FACES]);
int32_t kazfoScoreOutline(OutlineFaceContext* slot, int32_t unused, const int32_t* points,
                          int32_t* attributes);

// Embedded weights of the two outline scores, in descriptor order (point-major).
enum { KAZFO_OUTLINE_SCORE_VALUES = 7416, KAZFO_CONTOUR_SCORE_VALUES = 1368 };
const int16_t* kazfoOutlineScoreWeights();
const int16_t* kazfoContourScoreWeights();

// ---------------------------------------------------------------------------------------------
// Steps owned by other files of the engine, called by the slots and the capture pipeline.
// Point arrays are (x, y) pairs; attribute pointers address one float score.

// Landmark step: 41 key points and 51 landmark points, int32 image pixels.
int32_t dl55(OutlineFaceContext* slot, const KAZ_IMAGE* image, int32_t left, int32_t top, int32_t w,
             int32_t h, int32_t code, int32_t roll, int32_t* keyPoints, int32_t* landmarkPoints);
// The steps of one face after the landmark step (interp, the contour copy, the four part steps,
// pose and outline scores), each logged on failure. 0 or the first failing step's status.
int32_t kazfoFaceSteps(OutlineFaceContext* slot, const KAZ_IMAGE* image, int32_t* keyPoints,
                       int32_t* landmarkPoints);

// The pool-task form of the landmark step, which the capture path does not use: normface and a
// network engine of the slot's own (slot->taskNet) made as two pool tasks (run here when the pool
// cannot take them), both awaited, each status checked, then the rest of the step on that engine.
int32_t dl55Parallel(OutlineFaceContext* slot, const KAZ_IMAGE* image, int32_t left, int32_t top,
                     int32_t w, int32_t h, int32_t code, int32_t roll, int32_t* keyPoints,
                     int32_t* landmarkPoints);
struct Dl55NormTaskArgs {
  OutlineFaceContext* slot;
  int32_t unused;  // handed on to the normface engine (0)
  const KAZ_IMAGE* image;
  const NormFaceResult* result;  // out: the face's normface record
  int32_t status;
};
struct Dl55NetTaskArgs {
  OutlineFaceContext* slot;
  int32_t status;
};
struct FaceStepsTaskArgs {
  OutlineFaceContext* slot;
  const KAZ_IMAGE* image;
  int32_t* keyPoints;
  int32_t* landmarkPoints;
  int32_t status;
};
// Pool task bodies (kazTaskPoolFunc): normface and crop; a mode-3 engine into slot->taskNet (the
// one an earlier task made released first); the face steps (a failure stored in the slot's
// outline status); slot->taskNet released.
int32_t dl55NormTask(void* arg);
int32_t dl55NetTask(void* arg);
int32_t faceStepsTask(void* arg);
int32_t netReleaseTask(void* arg);
// Dense interpolation: nKey key points into nOut dense points.
int32_t interp(OutlineFaceContext* slot, int32_t width, int32_t height, const int32_t* keyPoints,
               int32_t nKey, int32_t* out, int32_t nOut);
// Part refinements; side 1 is "L", 0 is "R".
int32_t eyebrow(OutlineFaceContext* slot, const KAZ_IMAGE* image, int32_t side,
                const int32_t* keyPoints, int32_t* points, float* attribute);
int32_t eye(OutlineFaceContext* slot, const KAZ_IMAGE* image, int32_t side, const int32_t* keyPoints,
            int32_t* points, float* attribute);
int32_t nose(OutlineFaceContext* slot, const KAZ_IMAGE* image, const int32_t* keyPoints,
             int32_t* points, float* attribute);
int32_t lips(OutlineFaceContext* slot, const KAZ_IMAGE* image, const int32_t* keyPoints,
             int32_t* points, float* attribute);

// Model tables: 0 when the type was installed, else 2.
int32_t kazfoSelectModel(OutlineFaceContext* slot, int32_t type);

// The part cascades (part_steps.cpp). kazfoRunCascade: stageCount stages on the n-point shape in
// the current part crop's gradient planes: 128-value descriptors (32 x 32 patches, 4 x 4 cells),
// the stage's regression product, the sums times 2^-25 subtracted from the points. 0; 1 for
// missing arguments or a missing stage. kazfoScorePoints: the linear score of the 128-value
// descriptors of m points with 128 m weights. kazfoUnmapSimilarity: crop points back through the
// inverse of the similarity t. kazfoNoseSet: the nose set (0..3) of the two pose values.
int32_t kazfoRunCascade(OutlineFaceContext* slot, const int16_t* const* stages, float* shape,
                        int32_t n);
float kazfoScorePoints(OutlineFaceContext* slot, const float* points, int32_t m,
                       const int16_t* weights);
void kazfoUnmapSimilarity(const float t[4], float* points, int32_t n);
int32_t kazfoNoseSet(float pose1, float pose2);

// The lips model of a face: variant 0, 2, 3, 5, 6 or 7, cascade points 24 or 20, crop mirrored.
struct KazfoLipsChoice {
  int32_t variant;
  int32_t points;
  bool mirrored;
};
KazfoLipsChoice kazfoChooseLips(int32_t faceState, float pose1, float pose2, float gap,
                                float height);

// Geometry.
int32_t kazfoQuantizeRoll(int32_t roll, int32_t* code, int32_t* residual);
int32_t kazfoEstimatePose(const float* points, int32_t width, int32_t height, int32_t n,
                          float pose[3]);
// Border rule: index p of a row of n mapped by border code (4: reflection without repeating the
// edge pixel). 0; 1 for a code above 4.
int32_t kazfoBorderIndex(int32_t p, int32_t n, int32_t code, int32_t* out);
// Least-squares similarity carrying points A onto points B: T = a, b, tx, ty; all 0 when
// degenerate.
void kazfoFitSimilarity(const float* a, const float* b, int32_t n, float t[4]);
int32_t kazfoRotateImageByCode(KAZ_IMAGE* dst, const KAZ_IMAGE* src, int32_t code);

// Scores.
int32_t kazfoPatchDescriptors72(const float* points, int32_t n, int32_t patchWidth,
                                int32_t patchHeight, int32_t cellsPerSide, int32_t length,
                                const OutlinePlane* magnitude, const OutlinePlane* orientation,
                                int16_t* out);
int32_t kazfoLinearScore(const int16_t* weights, const int16_t* values, int32_t count, float* score);

// ---------------------------------------------------------------------------------------------
// Test seam: the slots and the capture call every step above through this table, which starts
// out holding the functions declared above. Tests swap in fakes to drive one step at a time.
struct KazfoSteps {
  LandmarkNet* (*landmarkNetCreate)(int32_t);
  int32_t (*landmarkNetDestroy)(LandmarkNet*);
  NormFaceEngine* (*normFaceCreate)();
  int32_t (*normFaceDestroy)(NormFaceEngine*);
  int32_t (*selectModel)(OutlineFaceContext*, int32_t);
  int32_t (*quantizeRoll)(int32_t, int32_t*, int32_t*);
  int32_t (*dl55)(OutlineFaceContext*, const KAZ_IMAGE*, int32_t, int32_t, int32_t, int32_t,
                  int32_t, int32_t, int32_t*, int32_t*);
  int32_t (*interp)(OutlineFaceContext*, int32_t, int32_t, const int32_t*, int32_t, int32_t*,
                    int32_t);
  int32_t (*eyebrow)(OutlineFaceContext*, const KAZ_IMAGE*, int32_t, const int32_t*, int32_t*,
                     float*);
  int32_t (*eye)(OutlineFaceContext*, const KAZ_IMAGE*, int32_t, const int32_t*, int32_t*, float*);
  int32_t (*nose)(OutlineFaceContext*, const KAZ_IMAGE*, const int32_t*, int32_t*, float*);
  int32_t (*lips)(OutlineFaceContext*, const KAZ_IMAGE*, const int32_t*, int32_t*, float*);
  int32_t (*estimatePose)(const float*, int32_t, int32_t, int32_t, float*);
  int32_t (*scoreOutline)(OutlineFaceContext*, int32_t, const int32_t*, int32_t*);
};

const KazfoSteps& kazfoSteps();
// Replaces the table (null restores the real steps). Not for concurrent use with running engines.
void kazfoSetStepsForTest(const KazfoSteps* steps);
KazfoSteps kazfoDefaultSteps();

#endif
