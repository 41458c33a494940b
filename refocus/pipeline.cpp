// pipeline.cpp: the large-image refocus pipeline: the order of its 17 stages of band tasks on the
// call's pool, the steps on the calling thread between them, and the combined statuses. Each stage
// is one batch (cpufilters/pool_batch.h): its tasks are queued, all awaited, their statuses ORed;
// a non-zero status ends the run. The stage bodies live in pipeline_stages_*.cpp and call the
// kernels of refocus/, cpufilters/ and src/imgproc.
#include "refocus/pipeline.h"

#include <math.h>

#include <atomic>
#include <chrono>

#include "cpufilters/labeling.h"
#include "cpufilters/pool_batch.h"
#include "cpufilters/resample2x.h"
#include "refocus/disc_blur.h"
#include "refocus/pipeline_internal.h"
#include "refocus/shine_map.h"
#include "refocus/stage_batch.h"

namespace {

std::atomic<RefocusStageHook> gStageHook{nullptr};
std::atomic<void*> gStageHookUser{nullptr};

// The disc blurs' rows cost what their radii make them cost, so their tasks take chunks of this
// many rows of the full working size (half as many on the half-size planes) in turn.
constexpr int32_t kDiscChunkRows = 32;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// One stage: its wall time is reported under its number.
template <class Run>
int32_t Stage(int32_t number, const Run& run) {
  RefocusStepClock clock(number);
  return run();
}

// MatResizeFast's exact 2x upscale of the radius map, in row bands on the pool: each band of
// source rows writes its own output rows, so the bytes are those of the whole-plane call.
int32_t DoubleRadiusMap(kazBaseVer_1_1_91_kazThreadPool* pool, const Mat& src, const Mat& dst) {
  if (src.data == nullptr || dst.data == nullptr || dst.rows != 2 * src.rows ||
      dst.cols != 2 * src.cols)
    return MatResizeFast(src, dst, dst.size());
  return RunBandStage(pool, src.rows, [&src, &dst](int32_t r0, int32_t r1) {
    UpScale2Bilinear(dst.data + int64_t{2} * r0 * dst.step, src.data + int64_t{r0} * src.step,
                     src.cols, r1 - r0, src.step, dst.step, r0 == 0, r1 == src.rows);
    return kRefocusOk;
  });
}

}  // namespace

bool RefocusContractHolds(const KAZ_IMAGE* out, const KAZ_IMAGE* in, const KAZ_IMAGE* depth,
                          int32_t faceCount, const int32_t* rolls, const KAZ_RECT* rects,
                          int32_t minSide) {
  if (out == nullptr || in == nullptr || depth == nullptr || depth->data[0] == nullptr ||
      depth->width < 1 || depth->height < 1 || depth->stride[0] < depth->width)
    return false;
  const int32_t f = in->format, w = in->width, h = in->height;
  if (f != KAZ_FMT_NV12 && f != KAZ_FMT_NV21 && f != KAZ_FMT_YV12) return false;
  if (out->format != f || out->width != w || out->height != h) return false;
  if (w < minSide || h < minSide || w % 16 != 0 || h % 16 != 0) return false;
  const int planes = f == KAZ_FMT_YV12 ? 3 : 2;
  const int32_t chromaBytes = f == KAZ_FMT_YV12 ? w / 2 : w;
  for (const KAZ_IMAGE* img : {in, out})
    for (int p = 0; p < planes; ++p)
      if (img->data[p] == nullptr || img->stride[p] < (p == 0 ? w : chromaBytes)) return false;
  return faceCount < 1 || (rolls != nullptr && rects != nullptr);
}

int64_t RefocusStepStart() { return gStageHook.load() != nullptr ? NowNs() : 0; }

void RefocusStepEnd(int32_t step, int64_t start) {
  const RefocusStageHook hook = gStageHook.load();
  if (hook != nullptr) hook(step, NowNs() - start, gStageHookUser.load());
}

RefocusStepClock::RefocusStepClock(int32_t step) : step_(step), start_(RefocusStepStart()) {}

RefocusStepClock::~RefocusStepClock() { RefocusStepEnd(step_, start_); }

void SetRefocusStageHook(RefocusStageHook hook, void* user) {
  gStageHookUser.store(user);
  gStageHook.store(hook);
}

int32_t RefocusScaleShift(int32_t width, int32_t height, bool captureEffectFirst) {
  const int32_t t = captureEffectFirst ? 420 : 320;
  const int32_t minSide = width < height ? width : height;
  if (int64_t{width} * height < 6000000 || t > (minSide >> 3)) return 2;
  return 3;
}

int32_t RefocusDiscRadius(int32_t blurLevel, int32_t depthWidth, int32_t depthHeight,
                          float faceAreaRatio, int32_t width, int32_t height, int32_t shift) {
  const int32_t level = blurLevel < 25 ? blurLevel : 25;
  int32_t r = level;
  if (depthWidth == 256 && depthHeight == 256) {
    r = shift == 3 ? level >> 1 : level;
  } else if (depthWidth == 512 && depthHeight == 512) {
    const int32_t half = level >> 1;
    if (faceAreaRatio < 0.015f) {
      r = half;
    } else if (faceAreaRatio >= 0.075f) {
      r = static_cast<int32_t>(sqrt(static_cast<double>(int64_t{width} * height) / 1.2e7) * level +
                               0.5);
    } else {
      // The ramp in single precision, the rounding half added in double.
      const float ramp = (faceAreaRatio - 0.015f) * static_cast<float>(level - half) /
                             0.060000002f +
                         static_cast<float>(half);
      r = static_cast<int32_t>(static_cast<double>(ramp) + 0.5);
    }
    if (shift == 3) r = (r >> 1) > 1 ? r >> 1 : 1;
  }
  // The disc table has rows 0..26; a larger radius (512 x 512 depth, a large face, a photo above
  // about 2.2e7 pixels at quarter scale) would read past it.
  if (r > kDiscMaxRadius) r = kDiscMaxRadius;
  return r < 0 ? 0 : r;
}

PaddedLayout RefocusPaddedLayout(int32_t wf, int32_t hf, int32_t radius) {
  const int32_t e = ((-(wf + 2 * radius + 2)) % 32 + 32) % 32;
  const int32_t border = radius + 1 + e / 2;
  return PaddedLayout{border, wf + 2 * border, hf + 2 * border};
}

int32_t RefocusFilter::applyRefocusFilter(DepthOfFieldOptions& options, KAZ_IMAGE* out,
                                          KAZ_IMAGE* in, KAZ_IMAGE* depth, int32_t orientation,
                                          int32_t faceCount, const int32_t* rolls,
                                          const KAZ_RECT* rects, const uint8_t* extra) {
  if (!RefocusContractHolds(out, in, depth, faceCount, rolls, rects, 16)) return kRefocusInvalid;
  // On success stage 17 has released the members already.
  RefocusPlanesRelease releaseOnExit{this};

  RefocusRun run;
  run.out = out;
  run.in = in;
  run.depth = depth;
  run.orientation = orientation;
  run.faceCount = faceCount > 0 ? faceCount : 0;
  run.rolls = rolls;
  run.rects = rects;
  run.refineDepth = gRefineDepth.load();

  int32_t st;
  {
    RefocusStepClock clock(kRefocusStepSetUp);
    st = SetUpRun(run, options);
  }
  if (st != kRefocusOk) return st;
  if (options.blurLevel <= 0) return CopyImage(out, in);
  run.radius = RefocusDiscRadius(options.blurLevel, depth->width, depth->height,
                                 options.faceAreaRatio, run.W, run.H, run.shift);

  kazBaseVer_1_1_91_kazThreadPool* const p = pool;
  const int32_t R = run.radius;
  const auto table = DiscHalfWidthTable;

  // 1: the padded planes.
  st = Stage(1, [&] {
    return RunPoolBatch(p, [this, &run](int32_t i, int32_t) -> int32_t {
      return i == 0 ? SetupPaddedPlanes(run.ws, run.hs, run.radius) : kRefocusOk;
    });
  });
  if (st != kRefocusOk) return st;
  const int32_t pad = border, halfPad = border >> 1;
  {
    RefocusStepClock clock(kRefocusStepBetween);
    toneCurves.g = 3.5f;
    toneCurves.s = 4.0f;
    toneCurves.p = 2.0f;
    BuildToneCurves(&toneCurves);
    InitDiscTable(DiscHalfWidthTable);
  }

  // 2: depth and luma to their working sizes, luma into the blur domain, chroma split.
  st = Stage(2, [&] {
    return RunPoolBatch(p, [&run, this](int32_t i, int32_t n) -> int32_t {
      return DownscaleBand(run, toneCurves, i, n);
    });
  });
  if (st != kRefocusOk) return st;
  // 3: curved luma and chroma to the working size.
  st = Stage(3, [&] {
    return RunPoolBatch(p, [&run](int32_t i, int32_t n) -> int32_t {
      return WorkingPlanesBand(run, i, n);
    });
  });
  if (st != kRefocusOk) return st;
  {
    RefocusStepClock clock(kRefocusStepRefine);
    st = RefineDepthStep(run, p, options);
  }
  if (st != kRefocusOk) return st;

  // 4: the radius map, in row bands; its routines have no failure to report.
  st = Stage(4, [&] {
    return RunBandStage(p, run.radiusMap.rows, [&run, &options](int32_t r0, int32_t r1) {
      RadiusMapRows(run, options, r0, r1);
      return kRefocusOk;
    });
  });
  if (st != kRefocusOk) return st;
  {
    RefocusStepClock clock(kRefocusStepBetween);
    st = HighlightCurveStep(run, options);
  }
  if (st != kRefocusOk) return st;

  // 5, 6: highlight values and flags, their sum and count integrals.
  const int32_t focus = static_cast<int32_t>(options.focusLevel);
  st = Stage(5, [&] {
    return RunBandStage(p, run.shineLuma.rows, [&run, this, focus, halfPad](int32_t r0, int32_t r1) {
      return ShineMapRows(run.shineLuma, run.refinedMask, focus, halfPad, shineValue, shineFlag,
                          run.shineLut, r0, r1);
    });
  });
  if (st != kRefocusOk) return st;
  st = Stage(6, [&] {
    return RunBandStage(p, run.refinedMask.rows, [&run, this, halfPad](int32_t r0, int32_t r1) {
      ComputeShinMapRows(halfPad, run.refinedMask, shineValue, shineFlag, shineSum, shineCount,
                         r0, r1, run.refineDepth);
      return kRefocusOk;
    });
  });
  if (st != kRefocusOk) return st;
  LeaseMat(run.leases, run.shineMask, shineValue.rows, shineValue.cols, 0);
  if (run.shineMask.data == nullptr) return kRefocusNoMemory;
  ClearPaddedBorderHalf(run.shineMask.data, run.shineMask.cols, run.shineMask.rows, 1, pad);

  // 7: highlights spread into discs; 8: scaled by 4 and cleared of blobs too large for lights.
  st = Stage(7, [&] {
    return RunRowChunks(p, run.radiusMap.rows, kDiscChunkRows / 2,
                        [&run, this, halfPad, table](int32_t r0, int32_t r1) {
      DiskBlurShineRows(run.radiusMap, run.shineMask, shineSum, shineCount, r0, r1, halfPad,
                        table);
      return kRefocusOk;
    });
  });
  if (st != kRefocusOk) return st;
  LeaseMat(run.leases, run.shineBlur3, run.shineMask.rows, run.shineMask.cols, 0);
  if (run.shineBlur3.data == nullptr) return kRefocusNoMemory;
  st = Stage(8, [&] {
    return RunPoolBatch(p, [&run, R](int32_t i, int32_t) -> int32_t {
      if (i != 0) return kRefocusOk;
      MatScaleU8(run.shineMask, run.shineMask, 4);
      return CleanMaskByComponents(run.shineMask, 0, 255, static_cast<int32_t>(2.4 * R * R));
    });
  });
  if (st != kRefocusOk) return st;
  LeaseMat(run.leases, run.shineBlur1, run.shineBlur3.rows, run.shineBlur3.cols, 0);
  LeaseMat(run.leases, run.shineBlur2, run.shineBlur3.rows, run.shineBlur3.cols, 0);
  if (run.shineBlur1.data == nullptr || run.shineBlur2.data == nullptr) return kRefocusNoMemory;

  // 9 to 11: three box blurs of radius 2, the second result scaled by 3; 12: to the padded full
  // working size.
  st = Stage(9, [&] {
    return RunBandStage(p, run.shineMask.rows, [&run](int32_t r0, int32_t r1) {
      return MatBoxBlur(run.shineMask, run.shineBlur1, 2, r0, r1);
    });
  });
  if (st != kRefocusOk) return st;
  st = Stage(10, [&] {
    return RunBandStage(p, run.shineBlur1.rows, [&run](int32_t r0, int32_t r1) {
      return MatBoxBlur(run.shineBlur1, run.shineBlur2, 2, r0, r1);
    });
  });
  if (st != kRefocusOk) return st;
  {
    RefocusStepClock clock(kRefocusStepBetween);
    MatScaleU8(run.shineBlur2, run.shineBlur2, 3);
  }
  st = Stage(11, [&] {
    return RunBandStage(p, run.shineBlur2.rows, [&run](int32_t r0, int32_t r1) {
      return MatBoxBlur(run.shineBlur2, run.shineBlur3, 2, r0, r1);
    });
  });
  if (st != kRefocusOk) return st;
  st = Stage(12, [&] {
    return RunBandStage(p, shinePlane.rows, [&run, this](int32_t r0, int32_t r1) {
      return MatResizeGrayRows(run.shineBlur3, shinePlane, shinePlane.size(), r0, r1);
    });
  });
  if (st != kRefocusOk) return st;
  {
    RefocusStepClock clock(kRefocusStepBetween);
    st = DoubleRadiusMap(p, run.radiusMap, run.radiusMap2x);
    if (st == kRefocusOk)
      RefineRectsByMask(run.faceCount, &run.refinedMask, run.bodyRects, run.eighth());
  }
  if (st != kRefocusOk) return st;

  // 13, 14: weighted row integrals of luma (padded full working size) and chroma.
  st = Stage(13, [&] {
    return RunBandStage(p, run.curvedLuma2x.rows, [&run, this, pad](int32_t r0, int32_t r1) {
      BuildWeightedRowIntegrals3(run.curvedLuma2x, sumY, weightY, run.refinedMask2x, r0, r1, pad);
      return kRefocusOk;
    });
  });
  if (st != kRefocusOk) return st;
  st = Stage(14, [&] {
    return RunBandStage(p, run.chromaU.rows, [&run, this, halfPad](int32_t r0, int32_t r1) {
      BuildWeightedRowIntegrals2(run.chromaU, run.chromaV, sumU, sumV, weightUV, run.refinedMask,
                                 r0, r1, halfPad);
      return kRefocusOk;
    });
  });
  if (st != kRefocusOk) return st;

  // 15, 16: the disc blurs of chroma and luma.
  st = Stage(15, [&] {
    return RunRowChunks(p, run.radiusMap.rows, kDiscChunkRows / 2,
                        [&run, this, halfPad, table](int32_t r0, int32_t r1) {
      DiscBlurChromaRows(run.radiusMap, run.blurU, run.blurV, r0, r1, halfPad, run.chromaU,
                         run.chromaV, run.refinedMask, sumU, sumV, weightUV, table);
      return kRefocusOk;
    });
  });
  if (st != kRefocusOk) return st;
  const int32_t gain = options.shineGain;
  st = Stage(16, [&] {
    return RunRowChunks(p, run.radiusMap2x.rows, kDiscChunkRows,
                        [&run, this, pad, gain, table](int32_t r0, int32_t r1) {
      DiscBlurRows(run.radiusMap2x, run.blurY, r0, r1, pad, gain, run.luma2x, run.refinedMask2x,
                   sumY, weightY, shinePlane, table, toneCurves.outputCurve);
      return kRefocusOk;
    });
  });
  if (st != kRefocusOk) return st;

  // 17: the shared planes are no longer needed.
  st = Stage(17, [&] {
    return RunPoolBatch(p, [this](int32_t i, int32_t) -> int32_t {
      if (i == 0) ReleasePlanes();
      return kRefocusOk;
    });
  });
  if (st != kRefocusOk) return st;

  return ComposeStep(run, p, options, extra);
}
