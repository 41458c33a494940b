// small_pipeline.cpp: the refocus pipeline for photos whose shorter side is at most 1023. It works
// at a quarter of the photo (luma, depth and highlights also at half) on four plain threads
// started as two pairs: the first prepares depth, luma, chroma and the padded planes; in the
// second one thread builds the highlight plane and blurs chroma while the other builds the luma
// integrals, waits for the highlight plane and blurs luma. The composition then runs on the
// driver's pool.
#include "refocus/small_pipeline.h"

#include <math.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <initializer_list>

#include "base/kaz_image.h"
#include "base/kaz_soc.h"
#include "cpufilters/plane_utils.h"
#include "platform/system.h"
#include "refocus/depth_refine.h"
#include "refocus/disc_blur.h"
#include "refocus/shine_map.h"

int32_t gSmallPipelineDebug = 0;
char gSmallPipelineDebugPath[260] = "";

namespace {

constexpr int32_t kFormatInt32 = 21;  // four bytes per element
constexpr int32_t kTypeU8 = 0;
constexpr int32_t kTypeS32 = 4;
constexpr int32_t kMaxLevel = 25;
constexpr int32_t kTextureTileSide = 200;

std::atomic<int32_t> gFaultThread{0};
std::atomic<int32_t> gFaultStatus{0};

int32_t InjectedFault(int32_t thread) {
  return gFaultThread.load() == thread ? gFaultStatus.load() : kRefocusOk;
}

// Everything one run shares between the calling thread and the four threads. Each plane has one
// writer; a pair's threads are started after the planes they read are complete and joined
// before anyone else reads what they wrote, except shinePlane, which thread 4 reads only after
// thread 3 has published shineReady.
struct SmallRun {
  SmallRun() = default;
  ~SmallRun() {
    free(bodyRects);
    free(scaledRects);
    if (depthCopy.data[0] != nullptr) kazImageFree(&depthCopy);
  }
  SmallRun(const SmallRun&) = delete;
  SmallRun& operator=(const SmallRun&) = delete;

  RefocusFilter* rf = nullptr;
  KAZ_IMAGE* out = nullptr;
  KAZ_IMAGE* in = nullptr;
  int32_t faceCount = 0;
  const int32_t* rolls = nullptr;
  const KAZ_RECT* rects = nullptr;
  bool refineDepth = false;
  int32_t shineGain = 0;

  int32_t W = 0, H = 0, W2 = 0, H2 = 0, W4 = 0, H4 = 0;
  int32_t level = 0;
  int32_t pad = 0;

  // OR of the final statuses of the current pair's threads.
  std::atomic<int32_t> errors{0};
  // Set by thread 3 (release) once shinePlane and the body rectangles are ready.
  std::atomic<int32_t> shineReady{0};

  KAZ_IMAGE depthCopy{};
  Mat depthPlane;  // view over depthCopy
  Mat inputLuma;   // view over the photo's luma
  Mat smallDepth2x, smallDepth, luma2x, curvedLuma2x, fullU, fullV, chromaU, chromaV;
  Mat refinedMask2x, refinedMask, radiusMap, radiusMap2x, blurY, blurU, blurV;
  KAZ_RECT* bodyRects = nullptr;
  KAZ_RECT* scaledRects = nullptr;

  // Thread 3's planes.
  Mat shineLuma, shineMask, shineRadius, shineBlur1, shineBlur2, shineBlur3;
  uint8_t shineLut[256] = {};
};

uint8_t* RowOf(const KAZ_IMAGE& img, int p, int32_t y) {
  return img.data[p] + static_cast<ptrdiff_t>(y) * img.stride[p];
}

// Step 1: the depth plane copied (row by row at its stride) and scaled by 1.2.
int32_t CopyScaledDepth(SmallRun& run, const KAZ_IMAGE& depth) {
  run.depthCopy = kazImageCreate(depth.width, depth.height, depth.format);
  if (run.depthCopy.data[0] == nullptr) return kRefocusNoMemory;
  uint8_t table[256];
  for (int v = 0; v < 256; ++v) table[v] = ScaleSmallPipelineDepth(static_cast<uint8_t>(v));
  for (int32_t y = 0; y < depth.height; ++y) {
    const uint8_t* s = RowOf(depth, 0, y);
    uint8_t* d = RowOf(run.depthCopy, 0, y);
    for (int32_t x = 0; x < depth.width; ++x) d[x] = table[s[x]];
  }
  run.depthPlane.create(depth.height, depth.width, kTypeU8, run.depthCopy.data[0]);
  run.depthPlane.step = run.depthCopy.stride[0];
  return kRefocusOk;
}

// Step 4: the rectangle buffers and the working planes, in a fixed order.
int32_t AllocatePlanes(SmallRun& run) {
  if (run.faceCount >= 1) {
    const size_t bytes = static_cast<size_t>(run.faceCount) * sizeof(KAZ_RECT);
    run.bodyRects = static_cast<KAZ_RECT*>(malloc(bytes));
    run.scaledRects = static_cast<KAZ_RECT*>(malloc(bytes));
    if (run.bodyRects == nullptr || run.scaledRects == nullptr) return kRefocusNoMemory;
  }
  const int32_t h2 = run.H2, w2 = run.W2, h4 = run.H4, w4 = run.W4;
  struct Plane {
    Mat* m;
    int32_t rows, cols;
  };
  const Plane planes[] = {
      {&run.smallDepth2x, h2, w2}, {&run.smallDepth, h4, w4},   {&run.luma2x, h2, w2},
      {&run.chromaU, h4, w4},      {&run.chromaV, h4, w4},      {&run.fullU, h2, w2},
      {&run.fullV, h2, w2},        {&run.refinedMask2x, h2, w2}, {&run.refinedMask, h4, w4},
      {&run.radiusMap, h4, w4},    {&run.radiusMap2x, h2, w2},  {&run.blurY, h2, w2},
      {&run.blurU, h4, w4},        {&run.blurV, h4, w4},        {&run.curvedLuma2x, h2, w2},
  };
  ImageToMat(*run.in, run.inputLuma);
  for (const Plane& p : planes) {
    p.m->create(p.rows, p.cols, kTypeU8);
    if (p.m->data == nullptr) return kRefocusNoMemory;
  }
  return kRefocusOk;
}

// ---- The four threads ----

void PrepareDepthAndLuma(SmallRun& run) {
  kazBindBigCores();
  int32_t st = InjectedFault(1);
  if (st == kRefocusOk) st = MatResizeGray(run.depthPlane, run.smallDepth2x, run.smallDepth2x.size());
  if (st == kRefocusOk) st = MatResizeGray(run.depthPlane, run.smallDepth, run.smallDepth.size());
  if (st == kRefocusOk) st = MatResizeGray(run.inputLuma, run.luma2x, run.luma2x.size());
  if (st == kRefocusOk) {
    ToneCurves& curves = run.rf->toneCurves;
    curves.g = 3.5f;
    curves.s = 4.0f;
    curves.p = 2.0f;
    BuildToneCurves(&curves);
    // Into the blur domain, the row strides included: both planes share one step.
    const uint8_t* s = run.luma2x.data;
    uint8_t* d = run.curvedLuma2x.data;
    const int64_t bytes = int64_t{run.luma2x.step} * run.luma2x.rows;
    for (int64_t k = 0; k < bytes; ++k) d[k] = static_cast<uint8_t>(curves.inverseInt[s[k]]);
    InitDiscTable(DiscHalfWidthTable);
  }
  run.errors.fetch_or(st);
}

void PrepareChroma(SmallRun& run) {
  kazBindBigCores();
  int32_t st = InjectedFault(2);
  if (st == kRefocusOk) st = SetupPaddedPlanes(run.rf, run.W2, run.H2, run.level);
  if (st == kRefocusOk) {
    const KAZ_IMAGE& in = *run.in;
    switch (run.out->format) {
      case KAZ_FMT_NV12:
      case KAZ_FMT_NV21:
        SplitVU(run.fullU.data, run.fullV.data, in.data[1], run.W2, run.H2, in.stride[1] / 2);
        break;
      case KAZ_FMT_YV12:
        CopyPlaneRows(run.fullV.data, in.data[1], run.fullV.step, in.stride[1], run.W2, run.H2);
        CopyPlaneRows(run.fullU.data, in.data[2], run.fullU.step, in.stride[2], run.W2, run.H2);
        break;
      default:
        break;
    }
    st = MatResizeGray(run.fullU, run.chromaU, run.chromaU.size());
    if (st == kRefocusOk) st = MatResizeGray(run.fullV, run.chromaV, run.chromaV.size());
  }
  run.errors.fetch_or(st);
}

// Thread 3's work up to the chroma blur; a non-zero result skips the rest.
int32_t BuildHighlights(SmallRun& run) {
  RefocusFilter& rf = *run.rf;
  const int32_t pad = run.pad;
  int32_t st = InjectedFault(3);
  if (st != kRefocusOk) return st;
  run.shineLuma.create(run.refinedMask2x.rows, run.refinedMask2x.cols, kTypeU8);
  if (run.shineLuma.data == nullptr) return kRefocusNoMemory;
  st = MatResizeGray(run.curvedLuma2x, run.shineLuma, run.shineLuma.size());
  if (st == kRefocusOk) st = BuildShineLut(run.shineLuma, 2, 16, run.shineLut);
  if (st == kRefocusOk)
    st = kazBokeh_ShineMap(run.shineLuma, run.refinedMask2x, 0, pad, rf.shineValue, rf.shineFlag,
                           run.shineLut);
  if (st != kRefocusOk) return st;
  kazBokeh_ComputeShinMap(pad, run.refinedMask2x, rf.shineValue, rf.shineFlag, rf.shineSum,
                          rf.shineCount, run.refineDepth);

  run.shineMask.create(rf.shineValue.rows, rf.shineValue.cols, kTypeU8);
  run.shineRadius.create(run.radiusMap2x.rows, run.radiusMap2x.cols, run.radiusMap2x.type());
  if (run.shineMask.data == nullptr || run.shineRadius.data == nullptr) return kRefocusNoMemory;
  ClearPaddedBorderHalf(run.shineMask.data, run.shineMask.cols, run.shineMask.rows, 1, 2 * pad);
  MatScaleU8(run.shineRadius, run.radiusMap2x, 2);
  // Discs of radius (2m + 2) >> 2 for radius-map value m.
  kazBokeh_DiskBlurShine(run.shineRadius, run.shineMask, rf.shineSum, rf.shineCount, pad,
                         DiscHalfWidthTable);

  run.shineBlur3.create(run.shineMask.rows, run.shineMask.cols, kTypeU8);
  if (run.shineBlur3.data == nullptr) return kRefocusNoMemory;
  MatScaleU8(run.shineMask, run.shineMask, 6);
  st = RemoveLargeHighlightBlobs(run.shineMask, run.level / 2);
  if (st != kRefocusOk) return st;
  run.shineBlur1.create(run.shineMask.rows, run.shineMask.cols, kTypeU8);
  run.shineBlur2.create(run.shineMask.rows, run.shineMask.cols, kTypeU8);
  if (run.shineBlur1.data == nullptr || run.shineBlur2.data == nullptr) return kRefocusNoMemory;
  st = MatBoxBlur(run.shineMask, run.shineBlur1, 3, 0, run.shineMask.rows);
  if (st == kRefocusOk) st = MatBoxBlur(run.shineBlur1, run.shineBlur2, 3, 0, run.shineBlur1.rows);
  if (st == kRefocusOk) st = MatBoxBlur(run.shineBlur2, run.shineBlur3, 3, 0, run.shineBlur2.rows);
  if (st == kRefocusOk) st = MatResizeGray(run.shineBlur3, rf.shinePlane, rf.shinePlane.size());
  if (st != kRefocusOk) return st;
  // The body rectangles move from quarter to half size.
  RefineRectsByMask(run.faceCount, &run.refinedMask, run.bodyRects, false);
  return kRefocusOk;
}

void BuildHighlightsAndBlurChroma(SmallRun& run) {
  kazBindBigCores();
  const int32_t st = BuildHighlights(run);
  if (st == kRefocusOk) {
    run.shineReady.store(1, std::memory_order_release);
    RefocusFilter& rf = *run.rf;
    const int32_t halfPad = run.pad / 2;
    BuildWeightedRowIntegrals2Plane(run.chromaU, run.chromaV, rf.sumU, rf.sumV, rf.weightUV,
                                    run.refinedMask, halfPad);
    DiscBlurChromaBands(run.radiusMap, run.blurU, run.blurV, halfPad, run.chromaU, run.chromaV,
                        run.refinedMask, rf.sumU, rf.sumV, rf.weightUV, DiscHalfWidthTable);
  }
  run.errors.fetch_or(st);
}

void BlurLuma(SmallRun& run) {
  kazBindBigCores();
  const int32_t st = InjectedFault(4);
  if (st != kRefocusOk) {
    run.errors.fetch_or(st);
    return;
  }
  RefocusFilter& rf = *run.rf;
  BuildWeightedRowIntegrals3Plane(run.curvedLuma2x, rf.sumY, rf.weightY, run.refinedMask2x,
                                  run.pad);
  // The highlight plane comes from thread 3; a failure there ends the wait.
  while (run.shineReady.load(std::memory_order_acquire) == 0) {
    if (run.errors.load() != 0) return;
    const struct timespec ms = {0, 1000000};
    nanosleep(&ms, nullptr);
  }
  kazBokeh_DiscBlur(run.radiusMap2x, run.blurY, run.pad, run.shineGain, run.luma2x,
                    run.refinedMask2x, rf.sumY, rf.weightY, rf.shinePlane, DiscHalfWidthTable,
                    rf.toneCurves.outputCurve);
}

struct ThreadStart {
  void (*body)(SmallRun&);
  SmallRun* run;
};

void* RunThread(void* arg) {
  auto* start = static_cast<ThreadStart*>(arg);
  start->body(*start->run);
  return nullptr;
}

// Starts the pair's two threads (the second only when the first started) and joins them in that
// order. A thread that cannot start is never joined and counts as a failure of 5; its partner,
// already running, is joined as usual. The pair's errors, 0 when both succeeded.
int32_t RunPair(void (*first)(SmallRun&), void (*second)(SmallRun&), SmallRun& run) {
  run.errors.store(0);
  ThreadStart starts[2] = {{first, &run}, {second, &run}};
  pthread_t threads[2];
  bool started[2] = {false, false};
  for (int i = 0; i < 2; ++i) {
    started[i] = kazPlatformThreadStartShouldFail() == 0 &&
                 pthread_create(&threads[i], nullptr, RunThread, &starts[i]) == 0;
    if (!started[i]) {
      run.errors.fetch_or(kRefocusNoMemory);
      break;
    }
  }
  for (int i = 0; i < 2; ++i)
    if (started[i]) pthread_join(threads[i], nullptr);
  return run.errors.load();
}

// Step 6: the faces at quarter size and their body rectangles.
void ScaleFaces(SmallRun& run) {
  const float q = static_cast<float>(run.out->width) * 4.0f * 0.5f / static_cast<float>(run.W2);
  for (int32_t j = 0; j < run.faceCount; ++j) {
    const KAZ_RECT& r = run.rects[j];
    KAZ_RECT& s = run.scaledRects[j];
    s.left = static_cast<int32_t>(static_cast<float>(r.left) / q);
    s.top = static_cast<int32_t>(static_cast<float>(r.top) / q);
    s.right = static_cast<int32_t>(static_cast<float>(r.right) / q);
    s.bottom = static_cast<int32_t>(static_cast<float>(r.bottom) / q);
    BodyRectFromFace(&run.bodyRects[j], &run.smallDepth, s, run.faceCount, run.rolls[j]);
  }
}

// ---- Debug pictures ----

// base: the path cut before its first "_dm"; ext: the path's extension (from its last '.' after
// the last '/'), or empty.
bool DebugNames(char* base, char* ext, size_t size) {
  const char* path = gSmallPipelineDebugPath;
  const char* dm = strstr(path, "_dm");
  const size_t baseLength = dm != nullptr ? static_cast<size_t>(dm - path) : strlen(path);
  if (baseLength >= size) return false;
  memcpy(base, path, baseLength);
  base[baseLength] = '\0';
  const char* slash = strrchr(path, '/');
  const char* dot = strrchr(path, '.');
  const char* e = (dot != nullptr && (slash == nullptr || dot > slash)) ? dot : "";
  if (strlen(e) >= size) return false;
  strcpy(ext, e);
  return true;
}

bool DebugOn() { return gSmallPipelineDebug != 0 && gSmallPipelineDebugPath[0] != '\0'; }

void SaveDebugPlane(const char* base, const char* suffix, const char* ext, const Mat& m) {
  char name[260];
  const int n = snprintf(name, sizeof name, "%s%s%s", base, suffix, ext);
  if (n < 0 || n >= static_cast<int>(sizeof name)) return;  // never under a cut name
  SaveBmp(name, m.data, m.cols, m.rows, m.step, 8);
}

void DebugAfterFirstPair(const SmallRun& run) {
  char base[260], ext[260];
  if (!DebugOn() || !DebugNames(base, ext, sizeof base)) return;
  DebugShowImages("small prepared", base, run.smallDepth, run.luma2x, run.chromaU, run.chromaV);
  SaveBmp(gSmallPipelineDebugPath, run.depthPlane.data, run.depthPlane.cols, run.depthPlane.rows,
          run.depthPlane.step, 8);
  SaveDebugPlane(base, "_quarter", ext, run.smallDepth);
}

void DebugAfterRefinement(const SmallRun& run) {
  char base[260], ext[260];
  if (!DebugOn() || !DebugNames(base, ext, sizeof base)) return;
  DebugShowImages("small joint", base, run.refinedMask, run.luma2x, run.chromaU, run.chromaV);
  SaveDebugPlane(base, "_joint", ".bmp", run.refinedMask);
}

// Steps 5 to 11 after the planes exist.
int32_t Render(SmallRun& run, DepthOfFieldOptions& options, const uint8_t* extra) {
  int32_t st = RunPair(PrepareDepthAndLuma, PrepareChroma, run);
  if (st != kRefocusOk) return st;
  DebugAfterFirstPair(run);

  if (run.faceCount >= 1) ScaleFaces(run);
  kazBaseVer_1_1_91_kazThreadPool* const pool = run.rf->pool;
  if (run.refineDepth) {
    st = JoinBilateralfilter_BGR_Serial(pool, run.smallDepth2x, run.refinedMask2x,
                                        run.refinedMask, run.luma2x, run.fullU, run.fullV,
                                        run.faceCount);
    if (st != kRefocusOk) return st;
  } else {
    run.refinedMask2x = run.smallDepth2x;
    st = MatResizeGray(run.refinedMask2x, run.refinedMask, run.refinedMask.size());
    if (st != kRefocusOk) return st;
  }
  DebugAfterRefinement(run);

  DepthToRadiusMap(run.refinedMask, run.radiusMap, run.level);
  st = MatResizeGray(run.radiusMap, run.radiusMap2x, run.radiusMap2x.size());
  if (st != kRefocusOk) return st;
  run.pad = run.rf->border;
  run.shineGain = options.shineGain;
  options.focusLevel = 0.0f;

  st = RunPair(BuildHighlightsAndBlurChroma, BlurLuma, run);
  if (st != kRefocusOk) return st;

  st = RefineResult(pool, options, run.refinedMask2x, run.blurY, run.blurU, run.blurV, run.out,
                    run.in, const_cast<KAZ_RECT*>(run.rects), run.faceCount, run.refinedMask,
                    run.bodyRects);
  if (st != kRefocusOk || extra == nullptr) return st;

  Mat weights(run.out->height, run.out->width, kTypeU8);
  if (weights.data == nullptr) return kRefocusNoMemory;
  st = MatResizeGray(run.refinedMask2x, weights, weights.size());
  if (st == kRefocusOk)
    BlendTextureThreaded(run.out, weights, run.refinedMask2x, reinterpret_cast<const int8_t*>(extra),
                         kTextureTileSide, kTextureTileSide);
  return st;
}

}  // namespace

SmallPipelineLevels SmallPipelineLevelsFor(int32_t width, int32_t height, int32_t blurLevel) {
  const int64_t area = int64_t{width} * height;
  const int32_t level = static_cast<int32_t>(
      sqrt(static_cast<double>(area) / 1.2e7) * blurLevel + 0.5);
  SmallPipelineLevels l;
  l.blurLevel = level >= 2 ? level - 1 : 1;
  const int32_t m = std::min(width, height);
  if (m >= 1536) {
    l.maskBoxRadius = 5;
    l.maskSmoothRadius = 10;
  } else if (m >= 869) {
    l.maskBoxRadius = 4;
    l.maskSmoothRadius = 5;
  } else if (m >= 581) {
    l.maskBoxRadius = 2;
    l.maskSmoothRadius = 4;
  } else {
    l.maskBoxRadius = 1;
    l.maskSmoothRadius = 3;
  }
  return l;
}

uint8_t ScaleSmallPipelineDepth(uint8_t v) {
  const double s = static_cast<double>(v) * 1.2;
  return static_cast<uint8_t>(s < 255.0 ? s : 255.0);
}

PaddedLayout SmallPipelineLayout(int32_t w2, int32_t h2, int32_t level) {
  const int32_t e = ((-(w2 + 2 * level + 2)) % 32 + 32) % 32;
  const int32_t border = (2 * level + 2 + e) / 2;
  return PaddedLayout{border, w2 + 2 * border, h2 + 2 * border};
}

int32_t SetupPaddedPlanes(RefocusFilter* rf, int32_t w2, int32_t h2, int32_t level) {
  const PaddedLayout layout = SmallPipelineLayout(w2, h2, level);
  rf->border = layout.border;
  rf->paddedWidth = layout.paddedWidth;
  rf->paddedHeight = layout.paddedHeight;
  const int32_t pw = layout.paddedWidth, ph = layout.paddedHeight, border = layout.border;

  rf->sumYImage = CreateImageExtraRow(pw, ph, kFormatInt32);
  if (rf->sumYImage.data[0] != nullptr) rf->sumY.create(ph, pw, kTypeS32, rf->sumYImage.data[0]);
  rf->weightYImage = CreateImageExtraRow(pw, ph, kFormatInt32);
  if (rf->weightYImage.data[0] != nullptr)
    rf->weightY.create(ph, pw, kTypeS32, rf->weightYImage.data[0]);

  // Chroma at the padded quarter size: a pad of border / 2 on each side.
  const int32_t bh = border & ~1;
  for (Mat* m : {&rf->sumU, &rf->sumV, &rf->weightUV}) m->create(h2 / 2 + bh, w2 / 2 + bh, kTypeS32);
  for (Mat* m : {&rf->shinePlane, &rf->shineValue, &rf->shineFlag}) m->create(ph, pw, kTypeU8);
  for (Mat* m : {&rf->shineSum, &rf->shineCount}) m->create(ph, pw, kTypeS32);

  for (const Mat* m : {&rf->sumY, &rf->weightY, &rf->sumU, &rf->sumV, &rf->weightUV,
                       &rf->shinePlane, &rf->shineValue, &rf->shineFlag, &rf->shineSum,
                       &rf->shineCount})
    if (m->data == nullptr) {
      rf->ReleasePlanes();
      return kRefocusNoMemory;
    }
  ClearPaddedBorder(rf->sumY.data, pw, ph, 4, border);
  ClearPaddedBorder(rf->weightY.data, pw, ph, 4, border);
  for (Mat* m : {&rf->sumU, &rf->sumV, &rf->weightUV})
    ClearPaddedBorderHalf(m->data, m->cols, m->rows, 4, border);
  // shinePlane is written whole by the highlight chain.
  for (Mat* m : {&rf->shineValue, &rf->shineFlag, &rf->shineSum, &rf->shineCount})
    ClearPaddedBorder(m->data, m->cols, m->rows, m->depthBytes, border);
  return kRefocusOk;
}

void SetSmallPipelineThreadFault(int32_t thread, int32_t status) {
  gFaultStatus.store(status);
  gFaultThread.store(thread);
}

int32_t applyRefocusFilterSmall(RefocusFilter* rf, DepthOfFieldOptions* options, KAZ_IMAGE* out,
                                KAZ_IMAGE* in, KAZ_IMAGE* depth, int32_t faceCount,
                                const int32_t* rolls, const KAZ_RECT* rects,
                                const uint8_t* extra) {
  // At least 64 on each side, so that every working plane has rows.
  if (rf == nullptr || options == nullptr ||
      !RefocusContractHolds(out, in, depth, faceCount, rolls, rects, 64))
    return kRefocusInvalid;
  RefocusPlanesRelease releaseOnExit{rf};

  SmallRun run;
  run.rf = rf;
  run.out = out;
  run.in = in;
  run.faceCount = faceCount > 0 ? faceCount : 0;
  run.rolls = rolls;
  run.rects = rects;
  run.refineDepth = gRefineDepth.load();
  run.W = in->width;
  run.H = in->height;
  run.W4 = run.W >> 2;
  run.H4 = run.H >> 2;
  run.W2 = 2 * run.W4;
  run.H2 = 2 * run.H4;

  int32_t st = CopyScaledDepth(run, *depth);
  if (st != kRefocusOk) return st;
  if (options->blurLevel == 0) return CopyImage(out, in);

  const SmallPipelineLevels levels = SmallPipelineLevelsFor(run.W, run.H, options->blurLevel);
  options->blurLevel = levels.blurLevel;
  options->maskBoxRadius = levels.maskBoxRadius;
  options->maskSmoothRadius = levels.maskSmoothRadius;

  st = AllocatePlanes(run);
  if (st != kRefocusOk) return st;
  run.level = std::min(options->blurLevel, kMaxLevel);
  return Render(run, *options, extra);
}
