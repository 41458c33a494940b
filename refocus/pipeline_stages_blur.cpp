// pipeline_stages_blur.cpp: the end of the large-image pipeline: the planes the composition does
// not read are released, the blurred planes are composed over the sharp photo, and a texture tile
// is laid over the result.
#include <initializer_list>

#include "base/kaz_image.h"
#include "refocus/pipeline_internal.h"
#include "refocus/stage_batch.h"

namespace {

constexpr int32_t kTextureTileSide = 200;

}  // namespace

int32_t ComposeStep(RefocusRun& run, kazBaseVer_1_1_91_kazThreadPool* pool,
                    DepthOfFieldOptions& options, const uint8_t* extra) {
  // The masks at half and a quarter of the photo's size: at quarter scale the refined mask at
  // twice and at the working scale, at eighth scale the half-size mask and the one at twice.
  Mat& maskHalf = run.eighth() ? run.refinedMaskHalf : run.refinedMask2x;
  Mat& maskQuarter = run.eighth() ? run.refinedMask2x : run.refinedMask;

  // Give back what the composition does not read before it takes its own planes, which may then
  // reuse these blocks. The working depth stays while the quarter mask shares its buffer.
  WorkLeases& l = run.leases;
  if (run.eighth()) {
    ReturnMat(l, run.refinedMask);
    ReturnMat(l, run.smallDepth);
  } else if (run.refinedMask.data != run.smallDepth.data) {
    ReturnMat(l, run.smallDepth);
  }
  for (Mat* m : {&run.curvedLuma2x, &run.luma2x, &run.luma, &run.chromaU, &run.chromaV,
                 &run.inputLuma, &run.fullU, &run.fullV, &run.radiusMap, &run.radiusMap2x,
                 &run.shineLuma, &run.shineMask, &run.shineBlur1, &run.shineBlur2,
                 &run.shineBlur3})
    ReturnMat(l, *m);
  run.depthPlane.release();
  if (run.depthCopy.data[0] != nullptr) kazImageFree(&run.depthCopy);

  int32_t st;
  {
    RefocusStepClock clock(kRefocusStepCompose);
    // The composition does not read the photo's face list; its body rectangles carry the faces.
    st = RefineResult(pool, options, maskHalf, run.blurY, run.blurU, run.blurV, run.out, run.in,
                      const_cast<KAZ_RECT*>(run.rects), run.faceCount, maskQuarter,
                      run.bodyRects);
  }
  if (st != kRefocusOk || extra == nullptr) return st;

  RefocusStepClock clock(kRefocusStepTexture);
  LeaseMat(run.leases, run.maskFull, run.out->height, run.out->width, 0);
  if (run.maskFull.data == nullptr) return kRefocusNoMemory;
  st = ResizeGrayOnPool(pool, maskHalf, run.maskFull);
  if (st != kRefocusOk) return st;
  BlendTextureThreaded(run.out, run.maskFull, maskHalf, reinterpret_cast<const int8_t*>(extra),
                       kTextureTileSide, kTextureTileSide);
  return kRefocusOk;
}
