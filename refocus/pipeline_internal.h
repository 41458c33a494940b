// pipeline_internal.h: what the large-image pipeline's files share: the working planes of one run
// and the stage-group bodies that pipeline.cpp orders into stages (pipeline_stages_mask.cpp for
// the set-up, downscaling, refinement and highlight steps, pipeline_stages_blur.cpp for the
// composition). Read pipeline.cpp first.
#ifndef KAZ_REFOCUS_PIPELINE_INTERNAL_H
#define KAZ_REFOCUS_PIPELINE_INTERNAL_H

#include <stdint.h>

#include "cpufilters/mat.h"
#include "kaz_luma_veil.h"
#include "refocus/pipeline.h"
#include "refocus/refocus_internal.h"
#include "refocus/work_memory.h"

// Everything one run creates besides the RefocusFilter members; owners free their buffers when
// the run ends, on every path. Band tasks read the run through a reference: the calling thread
// waits for every task of a stage before it touches the run again.
struct RefocusRun {
  RefocusRun() = default;
  ~RefocusRun();
  RefocusRun(const RefocusRun&) = delete;
  RefocusRun& operator=(const RefocusRun&) = delete;

  // The working planes' blocks; declared first, so the planes are gone when they go back.
  WorkLeases leases;

  KAZ_IMAGE* out = nullptr;
  KAZ_IMAGE* in = nullptr;
  const KAZ_IMAGE* depth = nullptr;
  int32_t orientation = 0;
  int32_t faceCount = 0;
  const int32_t* rolls = nullptr;
  const KAZ_RECT* rects = nullptr;
  bool refineDepth = false;  // gRefineDepth as the run found it

  int32_t W = 0, H = 0;    // prepared photo
  int32_t shift = 2;       // 2: quarter scale, 3: eighth
  int32_t ws = 0, hs = 0;  // working size
  int32_t radius = 0;      // disc radius R

  KAZ_IMAGE depthCopy{};
  Mat depthPlane;  // view over depthCopy
  Mat smallDepth, refinedMask, refinedMask2x, refinedMaskHalf;
  Mat inputLuma;  // view over the input's first plane
  Mat luma2x, curvedLuma2x, luma;
  Mat fullU, fullV, chromaU, chromaV;
  Mat radiusMap, radiusMap2x;
  Mat blurY, blurU, blurV;
  Mat shineLuma, shineMask, shineBlur1, shineBlur2, shineBlur3;
  Mat maskFull;
  uint8_t shineLut[256] = {};
  KAZ_RECT* bodyRects = nullptr;
  KAZ_RECT* scaledRects = nullptr;

  bool eighth() const { return shift == 3; }
};

// Steps 1 to 4 of a run: the depth copy, the scale, the rectangle buffers and the working planes.
// 0; 3 or 5 from the depth copy; 5 when a buffer cannot be had.
int32_t SetUpRun(RefocusRun& run, const DepthOfFieldOptions& options);

// Stage 2, task i of n: depth and luma resized to their working sizes, the luma's band mapped
// into the blur domain through curves' inverse table, and the band's chroma rows split.
int32_t DownscaleBand(const RefocusRun& run, const ToneCurves& curves, int32_t i, int32_t n);
// Stage 3, task i of n: the curved luma and both chroma planes resized to the working size.
int32_t WorkingPlanesBand(const RefocusRun& run, int32_t i, int32_t n);

// After stage 3: the faces at the working scale and their body rectangles, then the refined
// depth (or the plain resize without refinement) and at eighth scale the mask at half size.
int32_t RefineDepthStep(RefocusRun& run, kazBaseVer_1_1_91_kazThreadPool* pool,
                        const DepthOfFieldOptions& options);
// Stage 4's work on the radius map's rows [r0, r1): the map by the depth map's size. Every row
// depends on the whole refined mask and its own index only, so bands may run at once.
void RadiusMapRows(RefocusRun& run, const DepthOfFieldOptions& options, int32_t r0, int32_t r1);
// After stage 4: the focus level, the luma copy for the highlights and their curve.
int32_t HighlightCurveStep(RefocusRun& run, DepthOfFieldOptions& options);

// After stage 17: the planes the composition does not read are released, the result composed
// into out and, with a tile, the texture laid over it.
int32_t ComposeStep(RefocusRun& run, kazBaseVer_1_1_91_kazThreadPool* pool,
                    DepthOfFieldOptions& options, const uint8_t* extra);

// Wall time of one step, reported to the stage hook when one is set.
class RefocusStepClock {
 public:
  explicit RefocusStepClock(int32_t step);
  ~RefocusStepClock();
  RefocusStepClock(const RefocusStepClock&) = delete;
  RefocusStepClock& operator=(const RefocusStepClock&) = delete;

 private:
  int32_t step_;
  int64_t start_;
};

#endif
