// pipeline.h: the RefocusFilter object that both refocus pipelines share, the large-image pipeline
// (17 stages of band tasks on the driver's pool), the small-image pipeline's entry, the process-wide
// refinement switch, and the run values both derive (working scale, disc radius, padded layout,
// the depth copy). Read driver.h first.
#ifndef KAZ_REFOCUS_PIPELINE_H
#define KAZ_REFOCUS_PIPELINE_H

#include <stdint.h>

#include <atomic>

#include "cpufilters/mat.h"
#include "kaz_luma_veil.h"
#include "refocus/refocus_internal.h"
#include "refocus/work_memory.h"

class kazBaseVer_1_1_91_kazThreadPool;

// The driver's refineDepth of the latest call: refine the depth by joint bilateral passes, take
// the highlight level 245 instead of 80. Written by the driver before the pipelines run.
extern std::atomic<bool> gRefineDepth;

// Planes that the row-integral, highlight and disc kernels of both pipelines share, and the run's
// pool. The Mats start empty; the pipeline's set-up fills them and releases them before it returns.
class RefocusFilter {
 public:
  RefocusFilter();
  ~RefocusFilter();
  RefocusFilter(const RefocusFilter&) = delete;
  RefocusFilter& operator=(const RefocusFilter&) = delete;

  // The blur of a prepared photo whose shorter side exceeds 1023 (4:2:0, sides multiples of 16,
  // compact planes) into out (in's format and size). 0; 3 for records outside that contract; 5
  // when a plane cannot be had; otherwise the first failing stage's or step's status.
  int32_t applyRefocusFilter(DepthOfFieldOptions& options, KAZ_IMAGE* out, KAZ_IMAGE* in,
                             KAZ_IMAGE* depth, int32_t orientation, int32_t faceCount,
                             const int32_t* rolls, const KAZ_RECT* rects, const uint8_t* extra);

  // The padded planes for a working size of ws x hs and disc radius R (the large pipeline's first
  // stage). 0, or 5 when one cannot be had (every member released again).
  int32_t SetupPaddedPlanes(int32_t ws, int32_t hs, int32_t radius);
  // Releases the two images and every Mat member; harmless twice.
  void ReleasePlanes();

  // The blocks of the planes below that the large pipeline's set-up leased; declared first, so
  // they go back after the planes.
  WorkLeases leases;
  int32_t paddedWidth = 0;
  int32_t paddedHeight = 0;
  int32_t border = 0;
  Mat sumY;  // int32 view over sumYImage
  KAZ_IMAGE sumYImage;
  Mat sumU, sumV;
  Mat weightY;  // int32 view over weightYImage
  KAZ_IMAGE weightYImage;
  Mat weightUV;
  Mat shineValue, shineFlag;
  Mat shineSum, shineCount;
  Mat shinePlane;
  ToneCurves toneCurves;
  int32_t threadCount = 0;
  kazBaseVer_1_1_91_kazThreadPool* pool = nullptr;  // null: every stage on the calling thread
};

// Releases a RefocusFilter's planes when a run ends, on every path.
struct RefocusPlanesRelease {
  RefocusFilter* rf;
  ~RefocusPlanesRelease() { rf->ReleasePlanes(); }
};

// The prepared records both pipelines take: in and out of one 4:2:0 format and size, sides
// multiples of 16 and at least minSide, every plane present with rows long enough, a depth plane,
// face arrays for a positive count.
bool RefocusContractHolds(const KAZ_IMAGE* out, const KAZ_IMAGE* in, const KAZ_IMAGE* depth,
                          int32_t faceCount, const int32_t* rolls, const KAZ_RECT* rects,
                          int32_t minSide);

// The blur of a prepared photo whose shorter side is at most 1023, with the same contract as
// applyRefocusFilter (no orientation).
int32_t applyRefocusFilterSmall(RefocusFilter* rf, DepthOfFieldOptions* options, KAZ_IMAGE* out,
                                KAZ_IMAGE* in, KAZ_IMAGE* depth, int32_t faceCount,
                                const int32_t* rolls, const KAZ_RECT* rects,
                                const uint8_t* extra);

// Working scale shift of the large pipeline: 2 (quarter) when W x H < 6,000,000 or when
// T > min(W, H) >> 3 (T = 420 with captureEffectFirst, else 320), else 3 (eighth).
int32_t RefocusScaleShift(int32_t width, int32_t height, bool captureEffectFirst);

// Disc radius R from L = min(blurLevel, 25), the depth map's sides, the face-area ratio, the
// photo's sides and the scale shift; limited to 0..26, the rows of the disc table.
int32_t RefocusDiscRadius(int32_t blurLevel, int32_t depthWidth, int32_t depthHeight,
                          float faceAreaRatio, int32_t width, int32_t height, int32_t shift);

// Padded full working size over Wf x Hf for radius R: border = R + 1 + e / 2 with
// e = (-(Wf + 2R + 2)) mod 32, so paddedWidth = Wf + 2 border is a multiple of 32.
struct PaddedLayout {
  int32_t border;
  int32_t paddedWidth;
  int32_t paddedHeight;
};
PaddedLayout RefocusPaddedLayout(int32_t wf, int32_t hf, int32_t radius);

// copy = a new image of depth's sides and format holding its first plane, every 128 turned into
// 96 when faceCount >= 2 (two subjects make the undecided level count as nearer). 0; 3 for a null
// record or plane or a side below 1; 5 without memory. Free copy with kazImageFree.
int32_t CopyDepthForRun(const KAZ_IMAGE* depth, int32_t faceCount, KAZ_IMAGE* copy);

// Measurement seam for benchmarks: while set, the large pipeline reports each stage (1..17) and
// each named step between stages, and the driver its own steps, with their wall time. Null ends
// it.
enum {
  kRefocusStepSetUp = 0,    // depth copy and working planes
  kRefocusStepRefine = 18,  // faces and depth refinement after stage 3
  kRefocusStepBetween = 19,  // the other steps between stages, summed over the run
  kRefocusStepCompose = 20,  // RefineResult
  kRefocusStepTexture = 21,
  kRefocusStepPrepare = 22,  // the driver: pool, conversion to NV21, preparation of the images
  kRefocusStepFinish = 23,   // the driver: crop and conversion back, release, pool teardown
  kRefocusStepCount = 24,
};
typedef void (*RefocusStageHook)(int32_t step, int64_t nanoseconds, void* user);
void SetRefocusStageHook(RefocusStageHook hook, void* user);
// The start of a step (0 without a hook), and its end reported to the hook.
int64_t RefocusStepStart();
void RefocusStepEnd(int32_t step, int64_t start);

#endif
