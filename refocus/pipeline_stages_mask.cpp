// pipeline_stages_mask.cpp: the first half of the large-image pipeline's work: the RefocusFilter
// planes, the run's set-up, downscaling, the depth refinement step, the radius map and the
// highlight curve.
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "base/kaz_image.h"
#include "cpufilters/plane_utils.h"
#include "cpufilters/pool_batch.h"
#include "refocus/depth_refine.h"
#include "refocus/pipeline_internal.h"
#include "refocus/shine_map.h"
#include "refocus/stage_batch.h"
#include "refocus/subject_mask.h"

namespace {

constexpr int32_t kFormatInt32 = 21;  // four bytes per element
constexpr int32_t kTypeU8 = 0;
constexpr int32_t kTypeS32 = 4;

// Every 128 (undecided) of a depth map with two or more subjects counts as nearer.
constexpr uint8_t kUndecidedDepth = 128;
constexpr uint8_t kUndecidedDepthManyFaces = 96;

uint8_t* RowOf(const Mat& m, int32_t y) { return m.data + static_cast<int64_t>(y) * m.step; }
uint8_t* RowOf(const KAZ_IMAGE& img, int p, int32_t y) {
  return img.data[p] + static_cast<int64_t>(y) * img.stride[p];
}

// The band's chroma rows [r0, r1) of the input into fullU and fullV, by the output's format:
// U of NV21 (the second byte of a pair) into fullU, V into fullV; YV12's plane 1 into fullV.
void SplitChromaRows(const RefocusRun& run, int32_t r0, int32_t r1) {
  const KAZ_IMAGE& in = *run.in;
  const int32_t half = run.W / 2;
  switch (run.out->format) {
    case KAZ_FMT_NV12:
    case KAZ_FMT_NV21:
      SplitVU(RowOf(run.fullU, r0), RowOf(run.fullV, r0), RowOf(in, 1, r0), half, r1 - r0,
              in.stride[1] / 2);
      break;
    case KAZ_FMT_YV12:
      for (int32_t y = r0; y < r1; ++y) {
        memcpy(RowOf(run.fullV, y), RowOf(in, 1, y), static_cast<size_t>(half));
        memcpy(RowOf(run.fullU, y), RowOf(in, 2, y), static_cast<size_t>(half));
      }
      break;
    default:
      break;
  }
}

// An int32 image of width x height over a leased block with one slack row below (as
// CreateImageExtraRow makes it); all zero without memory.
KAZ_IMAGE LeaseImageExtraRow(WorkLeases& leases, int32_t width, int32_t height) {
  KAZ_IMAGE img;
  memset(&img, 0, sizeof img);
  const int64_t stride = int64_t{width} * 4;
  if (width < 1 || height < 0 || stride * (int64_t{height} + 1) > INT32_MAX) return img;
  img.data[0] = leases.Take(static_cast<size_t>(stride * (height + 1)));
  if (img.data[0] == nullptr) return img;
  img.format = kFormatInt32;
  img.width = width;
  img.height = height;
  img.stride[0] = static_cast<int32_t>(stride);
  return img;
}

}  // namespace

RefocusFilter::RefocusFilter() {
  memset(&sumYImage, 0, sizeof sumYImage);
  memset(&weightYImage, 0, sizeof weightYImage);
}

RefocusFilter::~RefocusFilter() { ReleasePlanes(); }

void RefocusFilter::ReleasePlanes() {
  // The small-image pipeline makes these images and planes its own way: what was not leased is
  // freed.
  for (KAZ_IMAGE* img : {&sumYImage, &weightYImage}) {
    if (img->data[0] == nullptr) continue;
    if (leases.Give(img->data[0]))
      img->data[0] = nullptr;
    else
      ReleaseImage(img);
  }
  sumY.release();
  weightY.release();
  for (Mat* m : {&sumU, &sumV, &weightUV, &shineValue, &shineFlag, &shineSum, &shineCount,
                 &shinePlane})
    ReturnMat(leases, *m);
}

int32_t RefocusFilter::SetupPaddedPlanes(int32_t ws, int32_t hs, int32_t radius) {
  const PaddedLayout layout = RefocusPaddedLayout(2 * ws, 2 * hs, radius);
  border = layout.border;
  paddedWidth = layout.paddedWidth;
  paddedHeight = layout.paddedHeight;

  sumYImage = LeaseImageExtraRow(leases, paddedWidth, paddedHeight);
  if (sumYImage.data[0] != nullptr) sumY.create(paddedHeight, paddedWidth, kTypeS32, sumYImage.data[0]);
  weightYImage = LeaseImageExtraRow(leases, paddedWidth, paddedHeight);
  if (weightYImage.data[0] != nullptr)
    weightY.create(paddedHeight, paddedWidth, kTypeS32, weightYImage.data[0]);

  // The padded working size: a pad of border >> 1 on each side.
  const int32_t bh = border & ~1;
  const int32_t rows = hs + bh, cols = ws + bh;
  LeaseMat(leases, sumU, rows, cols, kTypeS32);
  LeaseMat(leases, sumV, rows, cols, kTypeS32);
  LeaseMat(leases, weightUV, rows, cols, kTypeS32);
  LeaseMat(leases, shinePlane, paddedHeight, paddedWidth, kTypeU8);  // written whole by the resize
  LeaseMat(leases, shineValue, rows, cols, kTypeU8);
  LeaseMat(leases, shineFlag, rows, cols, kTypeU8);
  LeaseMat(leases, shineSum, rows, cols, kTypeS32);
  LeaseMat(leases, shineCount, rows, cols, kTypeS32);

  for (const Mat* m : {&sumY, &weightY, &sumU, &sumV, &weightUV, &shinePlane, &shineValue,
                       &shineFlag, &shineSum, &shineCount})
    if (m->data == nullptr) {
      ReleasePlanes();
      return kRefocusNoMemory;
    }
  ClearPaddedBorder(sumY.data, sumY.cols, sumY.rows, 4, border);
  ClearPaddedBorder(weightY.data, weightY.cols, weightY.rows, 4, border);
  for (Mat* m : {&sumU, &sumV, &weightUV, &shineValue, &shineFlag, &shineSum, &shineCount})
    ClearPaddedBorderHalf(m->data, m->cols, m->rows, m->depthBytes, border);
  return kRefocusOk;
}

int32_t CopyDepthForRun(const KAZ_IMAGE* depth, int32_t faceCount, KAZ_IMAGE* copy) {
  if (depth == nullptr || copy == nullptr || depth->data[0] == nullptr) return kRefocusInvalid;
  const int32_t w = depth->width, h = depth->height;
  if (w < 1 || h < 1 || depth->stride[0] < w) return kRefocusInvalid;
  *copy = kazImageCreate(w, h, depth->format);
  if (copy->data[0] == nullptr) return kRefocusNoMemory;
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* d = RowOf(*copy, 0, y);
    memcpy(d, RowOf(*depth, 0, y), static_cast<size_t>(w));
    if (faceCount >= 2)
      for (int32_t x = 0; x < w; ++x)
        if (d[x] == kUndecidedDepth) d[x] = kUndecidedDepthManyFaces;
  }
  return kRefocusOk;
}

RefocusRun::~RefocusRun() {
  free(bodyRects);
  free(scaledRects);
  if (depthCopy.data[0] != nullptr) kazImageFree(&depthCopy);
}

int32_t SetUpRun(RefocusRun& run, const DepthOfFieldOptions& options) {
  const int32_t st = CopyDepthForRun(run.depth, run.faceCount, &run.depthCopy);
  if (st != kRefocusOk) return st;
  run.depthPlane.create(run.depthCopy.height, run.depthCopy.width, kTypeU8, run.depthCopy.data[0]);
  run.depthPlane.step = run.depthCopy.stride[0];

  run.W = run.in->width;
  run.H = run.in->height;
  run.shift = RefocusScaleShift(run.W, run.H, options.captureEffectFirst);
  run.ws = run.W >> run.shift;
  run.hs = run.H >> run.shift;

  if (run.faceCount >= 1) {
    const size_t bytes = static_cast<size_t>(run.faceCount) * sizeof(KAZ_RECT);
    run.bodyRects = static_cast<KAZ_RECT*>(malloc(bytes));
    run.scaledRects = static_cast<KAZ_RECT*>(malloc(bytes));
    if (run.bodyRects == nullptr || run.scaledRects == nullptr) return kRefocusNoMemory;
  }

  const int32_t ws = run.ws, hs = run.hs, W = run.W, H = run.H;
  WorkLeases& l = run.leases;
  LeaseMat(l, run.smallDepth, hs, ws, kTypeU8);
  LeaseMat(l, run.refinedMask, hs, ws, kTypeU8);
  LeaseMat(l, run.refinedMask2x, 2 * hs, 2 * ws, kTypeU8);
  LeaseMat(l, run.luma2x, 2 * hs, 2 * ws, kTypeU8);
  LeaseMat(l, run.luma, hs, ws, kTypeU8);
  LeaseMat(l, run.chromaU, hs, ws, kTypeU8);
  LeaseMat(l, run.chromaV, hs, ws, kTypeU8);
  ImageToMat(*run.in, run.inputLuma);
  LeaseMat(l, run.fullU, H / 2, W / 2, kTypeU8);
  LeaseMat(l, run.fullV, H / 2, W / 2, kTypeU8);
  LeaseMat(l, run.radiusMap, hs, ws, kTypeU8);
  LeaseMat(l, run.radiusMap2x, 2 * hs, 2 * ws, kTypeU8);
  LeaseMat(l, run.blurY, 2 * hs, 2 * ws, kTypeU8);
  LeaseMat(l, run.blurU, hs, ws, kTypeU8);
  LeaseMat(l, run.blurV, hs, ws, kTypeU8);
  LeaseMat(l, run.curvedLuma2x, 2 * hs, 2 * ws, kTypeU8);
  for (const Mat* m : {&run.smallDepth, &run.refinedMask, &run.refinedMask2x, &run.luma2x,
                       &run.luma, &run.chromaU, &run.chromaV, &run.fullU, &run.fullV,
                       &run.radiusMap, &run.radiusMap2x, &run.blurY, &run.blurU, &run.blurV,
                       &run.curvedLuma2x})
    if (m->data == nullptr) return kRefocusNoMemory;
  return kRefocusOk;
}

int32_t DownscaleBand(const RefocusRun& run, const ToneCurves& curves, int32_t i, int32_t n) {
  int32_t st = kRefocusOk;
  const auto keep = [&st](int32_t s) {
    if (st == kRefocusOk) st = s;
  };
  int32_t r0 = BatchBandStart(run.smallDepth.rows, i, n), r1 = BatchBandStart(run.smallDepth.rows, i + 1, n);
  if (r0 < r1)
    keep(MatResizeGrayRows(run.depthPlane, run.smallDepth, run.smallDepth.size(), r0, r1));

  r0 = BatchBandStart(run.luma2x.rows, i, n);
  r1 = BatchBandStart(run.luma2x.rows, i + 1, n);
  if (r0 < r1) {
    keep(MatResizeGrayRows(run.inputLuma, run.luma2x, run.luma2x.size(), r0, r1));
    // Into the blur domain, the row strides included: both planes share one step.
    const uint8_t* s = RowOf(run.luma2x, r0);
    uint8_t* d = RowOf(run.curvedLuma2x, r0);
    const int64_t bytes = int64_t{run.luma2x.step} * (r1 - r0);
    for (int64_t k = 0; k < bytes; ++k) d[k] = static_cast<uint8_t>(curves.inverseInt[s[k]]);
  }

  r0 = BatchBandStart(run.H / 2, i, n);
  r1 = BatchBandStart(run.H / 2, i + 1, n);
  if (r0 < r1) SplitChromaRows(run, r0, r1);
  return st;
}

int32_t WorkingPlanesBand(const RefocusRun& run, int32_t i, int32_t n) {
  const int32_t r0 = BatchBandStart(run.luma.rows, i, n), r1 = BatchBandStart(run.luma.rows, i + 1, n);
  if (r0 >= r1) return kRefocusOk;
  int32_t st = MatResizeGrayRows(run.curvedLuma2x, run.luma, run.luma.size(), r0, r1);
  if (st == kRefocusOk)
    st = MatResizeGrayRows(run.fullU, run.chromaU, run.chromaU.size(), r0, r1);
  if (st == kRefocusOk)
    st = MatResizeGrayRows(run.fullV, run.chromaV, run.chromaV.size(), r0, r1);
  return st;
}

int32_t RefineDepthStep(RefocusRun& run, kazBaseVer_1_1_91_kazThreadPool* pool,
                        const DepthOfFieldOptions& options) {
  // Faces at the working scale (q is 4 or 8).
  const float q = static_cast<float>(run.W) * 4.0f * 0.5f / static_cast<float>(2 * run.ws);
  for (int32_t j = 0; j < run.faceCount; ++j) {
    const KAZ_RECT& r = run.rects[j];
    KAZ_RECT& s = run.scaledRects[j];
    s.left = static_cast<int32_t>(static_cast<float>(r.left) / q);
    s.top = static_cast<int32_t>(static_cast<float>(r.top) / q);
    s.right = static_cast<int32_t>(static_cast<float>(r.right) / q);
    s.bottom = static_cast<int32_t>(static_cast<float>(r.bottom) / q);
    BodyRectFromFace(&run.bodyRects[j], &run.smallDepth, s, run.faceCount, run.rolls[j]);
  }

  int32_t st;
  if (run.refineDepth) {
    // This test admits 0.075 itself; the radius-map test below wants a ratio below it.
    if (run.faceCount <= 1 && options.faceAreaRatio <= 0.075f)
      st = RefineSubjectCrop(pool, run.smallDepth, run.refinedMask, run.refinedMask2x, run.luma,
                             run.chromaU, run.chromaV, run.faceCount, run.depth->width);
    else
      st = JoinBilateralfilter_BGR_Down4(pool, run.smallDepth, run.refinedMask, run.refinedMask2x,
                                         run.luma, run.chromaU, run.chromaV, run.faceCount,
                                         run.depth->width, false);
    if (st != kRefocusOk) return st;
  } else {
    run.refinedMask = run.smallDepth;
    const Mat& from = run.depthPlane.cols >= run.smallDepth.cols ? run.depthPlane : run.refinedMask;
    st = ResizeGrayOnPool(pool, from, run.refinedMask2x);
    // Its other statuses cannot arise here (the same sizes passed stage 2); without memory the
    // plane would stay unwritten.
    if (st == kRefocusNoMemory) return st;
  }

  if (run.eighth()) {
    LeaseMat(run.leases, run.refinedMaskHalf, run.H / 2, run.W / 2, kTypeU8);
    if (run.refinedMaskHalf.data == nullptr) return kRefocusNoMemory;
    st = ResizeGrayOnPool(pool, run.refinedMask2x, run.refinedMaskHalf);
    if (st != kRefocusOk) return st;
  }
  return kRefocusOk;
}

void RadiusMapRows(RefocusRun& run, const DepthOfFieldOptions& options, int32_t r0,
                   int32_t r1) {
  const bool depth512 = run.depth->width == 512 && run.depth->height == 512;
  if (depth512 && run.refineDepth && options.faceAreaRatio < 0.075f)
    MaskToLevelMapHalves(run.radiusMap, run.refinedMask, run.radius, run.orientation,
                         run.faceCount, run.rolls, options.faceAreaRatio, r0, r1);
  else if (depth512)
    DepthToRadiusMapRows(run.refinedMask, run.radiusMap, run.radius, r0, r1);
  else
    MaskToLevelMapQuarters(run.radiusMap, run.refinedMask, run.radius, run.orientation,
                           run.faceCount, run.rolls, r0, r1);
}

int32_t HighlightCurveStep(RefocusRun& run, DepthOfFieldOptions& options) {
  options.focusLevel = 0.0f;
  LeaseMat(run.leases, run.shineLuma, run.refinedMask.rows, run.refinedMask.cols, kTypeU8);
  if (run.shineLuma.data == nullptr) return kRefocusNoMemory;
  int32_t st = MatResizeGray(run.luma, run.shineLuma, run.shineLuma.size());
  if (st != kRefocusOk) return st;
  return BuildShineLut(run.shineLuma, 2, 16, run.shineLut);
}
