// guidedfilter_pool.cpp: the 8-bit grey guided filter on a caller's task-queue pool: the steps of
// the fixed-point filter as batches of row strips, working images from the caller's arena, the
// coefficient strip kernel and the fused 4x enlarge-and-apply strip kernel.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "src/imgproc/guidedfilter_internal.h"
#include "src/imgproc/kaz_boxblur_v1.h"
#include "src/imgproc/kaz_copy.h"
#include "src/imgproc/kaz_guidedfilter.h"
#include "src/imgproc/kaz_image_v1.h"
#include "src/imgproc/kaz_resize.h"

namespace {

enum : int32_t {
  kLineImg4 = 5705, kLineImg1 = 5712, kLineImg2 = 5713, kLineImg3 = 5714,
  kLineMeanP = 5159, kLineMeanI = 5160, kLineCorrII = 5161, kLineCorrIP = 5162,
  kLineSlope = 5205, kLineOffset = 5206,
  kLineBufA = 5422, kLineBufB = 5423, kLineUp2A = 5382, kLineUp2B = 5383,
  kLineUpA = 5440, kLineUpB = 5441,
};

// The working images of one call; everything still held is released in the order of creation
// (statistics first, then the output buffers, then img1 .. img4).
struct PoolRecords {
  kazMemPool* mem = nullptr;
  KAZ_IMAGE img1{}, img2{}, img3{}, img4{};
  KAZ_IMAGE meanI{}, meanP{}, corrII{}, corrIP{}, slopeA{}, offsB{};
  KAZ_IMAGE frameUpA{}, frameUpB{};
  KAZ_IMAGE* framesA = nullptr;  // n padded-frame records each
  KAZ_IMAGE* framesB = nullptr;
  int32_t n = 0;

  void Free(KAZ_IMAGE* img) {
    if (img->data[0]) kazImageFreeV1(mem, img);
  }
  void FreeStats() {
    for (KAZ_IMAGE* img : {&meanI, &corrII, &meanP, &corrIP, &slopeA, &offsB}) Free(img);
  }
  ~PoolRecords() {
    FreeStats();
    Free(&frameUpA);
    Free(&frameUpB);
    for (KAZ_IMAGE* frames : {framesA, framesB}) {
      if (!frames) continue;
      for (int32_t i = 0; i < n; ++i) Free(&frames[i]);
      kazMemPoolFree(mem, frames);
    }
    for (KAZ_IMAGE* img : {&img1, &img2, &img3, &img4}) Free(img);
  }
};

KAZ_IMAGE* RecordArray(kazMemPool* mem, int32_t n) {
  void* p = kazMemPoolAlloc(mem, n * kGfRecordBytes);
  if (p) memset(p, 0, static_cast<size_t>(n) * kGfRecordBytes);
  return static_cast<KAZ_IMAGE*>(p);
}

bool PlaneOk(const KAZ_IMAGE* img) { return img->data[0] && img->stride[0] >= img->width; }

// The apply over rows [r0, r1) of W columns from enlarged planes.
int ApplyStrip(const KAZ_IMAGE& upA, const KAZ_IMAGE& upB, const KAZ_IMAGE* guide,
               KAZ_IMAGE* output, int32_t W, int32_t r0, int32_t r1) {
  for (int32_t y = r0; y < r1; ++y)
    kazGuidedApplyRow(kazGfRow<int16_t>(upA, y), kazGfRow<int16_t>(upB, y), kazGfRow<uint8_t>(*guide, y),
                      kazGfRow<uint8_t>(*output, y), W);
  return 0;
}

}  // namespace

int32_t kazGuidedFilterGrayPool(kazBaseVer_1_1_91_kazThreadPool* pool, const KAZ_IMAGE* guide,
                                const KAZ_IMAGE* input, KAZ_IMAGE* output, int32_t r, int32_t s,
                                int32_t variant, kazMemPool* memPool, float eps) {
  const int32_t W = guide->width, H = guide->height;
  if (variant == 2 && (int64_t{input->width} * s != W || int64_t{input->height} * s != H))
    return 3;
  if (variant == 0 && (input->width != W || input->height != H)) return 3;
  // Every route writes the guide's area of the output.
  if (output->width != W || output->height != H) return 3;
  if (!PlaneOk(guide) || !PlaneOk(output) || (variant != 1 && !PlaneOk(input))) return 3;
  if (r < 0) return 3;
  const bool self = variant == 1;
  const int32_t w = W / s, h = H / s, rs = r / s;
  if (w < 1 || h < 1 || !kazGfPaddedFits(w, h, rs, 2)) return 3;
  const int32_t allocW = w + 2 * (rs / 2) + 2, allocH = h + 2 * rs + 2;
  const int32_t R = rs / 2;  // rs rounded up to odd, halved
  const int32_t n = kazGuidedParallelNum(pool);

  PoolRecords rec;
  rec.mem = memPool;
  //
  rec.img1 = kazGfCreateLogical(memPool, allocW, allocH, w, h, kGfS16);
  rec.img2 = kazGfCreateLogical(memPool, allocW, allocH, w, h, kGfS16);
  rec.img3 = kazGfCreateLogical(memPool, allocW, allocH, w, h, kGfGrey);
  if (!self) rec.img4 = kazGfCreateLogical(memPool, allocW, allocH, w, h, kGfGrey);
  if ((!self && !kazGuidedRecordOk(rec.img4, kLineImg4)) ||
      !kazGuidedRecordOk(rec.img1, kLineImg1) || !kazGuidedRecordOk(rec.img2, kLineImg2) ||
      !kazGuidedRecordOk(rec.img3, kLineImg3))
    return 5;

  // X-2 as stages 1 and 2: the truncating bilinear reduction needs two rows per strip.
  const int32_t nReduce = std::clamp(h / 2, 1, n);
  const KAZ_IMAGE guideView = kazGuidedView(kGfGrey, W, H, guide->data[0], guide->stride[0]);
  int32_t st = kazGuidedBatch(pool, nReduce, h, [&](int32_t, int32_t r0, int32_t r1) {
    return r0 < r1 ? kazResizeBilinearRows(&guideView, &rec.img3, 2, r0, r1) : 0;
  });
  if (st == 0 && !self) {
    const KAZ_IMAGE inputView =
        kazGuidedView(kGfGrey, input->width, input->height, input->data[0], input->stride[0]);
    st = kazGuidedBatch(pool, nReduce, h, [&](int32_t, int32_t r0, int32_t r1) {
      return r0 < r1 ? kazResizeBilinearRows(&inputView, &rec.img4, 2, r0, r1) : 0;
    });
  }
  if (st != 0) return st;

  // as stages 3 and 4.
  rec.meanI = kazImageCreateV1(memPool, w, h, kGfU16, 0, 0, nullptr);
  rec.corrII = kazImageCreateV1(memPool, w, h, kGfU32, 0, 0, nullptr);
  if (!self) {
    rec.meanP = kazImageCreateV1(memPool, w, h, kGfU16, 0, 0, nullptr);
    rec.corrIP = kazImageCreateV1(memPool, w, h, kGfU32, 0, 0, nullptr);
  }
  const KAZ_IMAGE& meanP = self ? rec.meanI : rec.meanP;
  const KAZ_IMAGE& corrIP = self ? rec.corrII : rec.corrIP;
  if (!kazGuidedRecordOk(meanP, kLineMeanP) || !kazGuidedRecordOk(rec.meanI, kLineMeanI) ||
      !kazGuidedRecordOk(rec.corrII, kLineCorrII) || !kazGuidedRecordOk(corrIP, kLineCorrIP))
    return 5;
  st = kazGuidedBatch(pool, n, h, [&](int32_t, int32_t r0, int32_t r1) {
    return kazBoxMean16(&rec.img3, &rec.meanI, R, r0, r1) |
           kazBoxMeanProduct32(&rec.img3, &rec.img3, &rec.corrII, R, r0, r1);
  });
  if (st == 0 && !self)
    st = kazGuidedBatch(pool, n, h, [&](int32_t, int32_t r0, int32_t r1) {
      return kazBoxMean16(&rec.img4, &rec.meanP, R, r0, r1) |
             kazBoxMeanProduct32(&rec.img3, &rec.img4, &rec.corrIP, R, r0, r1);
    });
  if (st != 0) return st;

  // as stage 5.
  if (!self) {
    rec.slopeA = kazImageCreateV1(memPool, w, h, kGfS16, 0, 0, nullptr);
    rec.offsB = kazImageCreateV1(memPool, w, h, kGfS16, 0, 0, nullptr);
  }
  KAZ_IMAGE* slope = self ? &rec.img1 : &rec.slopeA;
  KAZ_IMAGE* offset = self ? &rec.img2 : &rec.offsB;
  if (!kazGuidedRecordOk(*slope, kLineSlope) || !kazGuidedRecordOk(*offset, kLineOffset)) return 5;
  st = kazGuidedBatch(pool, n, h, [&](int32_t, int32_t r0, int32_t r1) {
    kazGuidedCoeffRows(rec.meanI, rec.corrII, meanP, corrIP, slope, offset, w, variant, r0, r1,
                       eps);
    return 0;
  });
  // X-7 as stage 6.
  if (st == 0 && !self)
    st = kazGuidedBatch(pool, n, h, [&](int32_t, int32_t r0, int32_t r1) {
      return kazBoxBlurV1Rows(&rec.slopeA, &rec.img1, R, r0, r1) |
             kazBoxBlurV1Rows(&rec.offsB, &rec.img2, R, r0, r1);
    });
  if (st != 0) return st;
  rec.FreeStats();

  // Third phase: X-8 .. X-12.
  rec.n = n;
  rec.framesA = RecordArray(memPool, n);
  rec.framesB = RecordArray(memPool, n);
  if (!rec.framesA || !rec.framesB) return 5;
  if (s == 4 && W % 4 == 0 && H % 4 == 0) {
    KAZ_IMAGE* bandsA = RecordArray(memPool, n);
    KAZ_IMAGE* bandsB = RecordArray(memPool, n);
    bool ok = bandsA && bandsB;
    for (int32_t i = 0; i < n && ok; ++i) {
      bandsA[i] = kazImageCreateV1(memPool, W, 4, kGfS16, 2, 0, &rec.framesA[i]);
      bandsB[i] = kazImageCreateV1(memPool, W, 4, kGfS16, 2, 0, &rec.framesB[i]);
      ok = kazGuidedRecordOk(rec.framesA[i], kLineBufA) &&
           kazGuidedRecordOk(rec.framesB[i], kLineBufB);
    }
    if (ok)
      kazGuidedBatch(pool, n, h, [&](int32_t i, int32_t r0, int32_t r1) {
        kazGuidedUpscale4ApplyRows(&rec.img1, &rec.img2, &bandsA[i], &bandsB[i], guide->data[0],
                                   output->data[0], h, w, W, guide->stride[0], output->stride[0],
                                   r0, r1);
        return 0;
      });
    kazMemPoolFree(memPool, bandsA);
    kazMemPoolFree(memPool, bandsB);
    return ok ? 0 : 5;
  }
  const bool twice = s == 2 && W % 2 == 0 && H % 2 == 0;
  const KAZ_IMAGE upA = kazImageCreateV1(memPool, W, H, kGfS16, 2, 0, &rec.frameUpA);
  const KAZ_IMAGE upB = kazImageCreateV1(memPool, W, H, kGfS16, 2, 0, &rec.frameUpB);
  if (!kazGuidedRecordOk(rec.frameUpA, twice ? kLineUp2A : kLineUpA) ||
      !kazGuidedRecordOk(rec.frameUpB, twice ? kLineUp2B : kLineUpB))
    return 5;
  if (twice) {
    // Stage 8.
    st = kazGuidedBatch(pool, n, H, [&](int32_t, int32_t r0, int32_t r1) {
      if (r0 >= r1) return 0;
      return kazResizeRows(&rec.img1, const_cast<KAZ_IMAGE*>(&upA), 2, r0, r1) |
             kazResizeRows(&rec.img2, const_cast<KAZ_IMAGE*>(&upB), 2, r0, r1);
    });
  } else {
    // Stage 10 on one worker.
    st = kazGuidedBatch(pool, n, H, [&](int32_t i, int32_t, int32_t) {
      if (i != 0) return 0;
      const int16_t* src[2] = {kazGfRow<int16_t>(rec.img1, 0), kazGfRow<int16_t>(rec.img2, 0)};
      int16_t* dst[2] = {kazGfRow<int16_t>(upA, 0), kazGfRow<int16_t>(upB, 0)};
      return kazResizePlanes16(src, 2, dst, w, h, rec.img1.stride[0] / 2, W, H,
                               upA.stride[0] / 2);
    });
  }
  if (st != 0) return st;
  // Stage 9 or 11.
  return kazGuidedBatch(pool, n, H, [&](int32_t, int32_t r0, int32_t r1) {
    return ApplyStrip(upA, upB, guide, output, W, r0, r1);
  });
}

void kazGuidedCoeffRows(KAZ_IMAGE meanI, KAZ_IMAGE corrII, KAZ_IMAGE meanP, KAZ_IMAGE corrIP,
                        KAZ_IMAGE* slope, KAZ_IMAGE* offset, int32_t w, int32_t variant,
                        int32_t row0, int32_t row1, float eps) {
  const bool self = variant == 1;
  const float e128 = 128.0f * eps;
  for (int32_t y = row0; y < row1; ++y)
    kazGuidedCoeffRow(kazGfRow<uint16_t>(meanI, y), kazGfRow<uint32_t>(corrII, y),
                      self ? nullptr : kazGfRow<uint16_t>(meanP, y),
                      self ? nullptr : kazGfRow<uint32_t>(corrIP, y), kazGfRow<int16_t>(*slope, y),
                      kazGfRow<int16_t>(*offset, y), w, e128, self);
}

void kazGuidedUpscale4ApplyRows(const KAZ_IMAGE* meanA, const KAZ_IMAGE* meanB, KAZ_IMAGE* bufA,
                                KAZ_IMAGE* bufB, const uint8_t* guide, uint8_t* output,
                                int32_t h, int32_t w, int32_t W, int32_t guideStride,
                                int32_t outputStride, int32_t row0, int32_t row1) {
  (void)W;  // 4w by construction
  kazGuidedUp4ApplyPlanes(kazGfRow<int16_t>(*meanA, 0), meanA->stride[0] / 2, kazGfRow<int16_t>(*meanB, 0),
                          meanB->stride[0] / 2, kazGfRow<int16_t>(*bufA, 0), kazGfRow<int16_t>(*bufB, 0),
                          bufA->stride[0] / 2, guide, guideStride, output, outputStride, h, w,
                          row0, row1);
}

int32_t kazGuidedFilterPool(kazBaseVer_1_1_91_kazThreadPool* pool, const KAZ_IMAGE* guide,
                            const KAZ_IMAGE* input, KAZ_IMAGE* output, int32_t r, int32_t s,
                            int32_t mode, kazMemPool* memPool, float eps) {
  if (!pool) puts("threadPool is NNull ");
  if (!guide || !input || !output) return 3;
  if (guide->width < 1 || guide->height < 1 || input->width < 1 || input->height < 1 ||
      output->width < 1 || output->height < 1)
    return 0;
  if (s < 1 || input->width < s || input->height / s <= 7) return kazImageCopy(output, input);
  const float e = eps * 65025.0f;
  if (!kazGuidedGreyFormat(guide->format) || !kazGuidedGreyFormat(input->format))
    return kazGuidedColorImages(guide, input, output, r, s, e);
  switch (mode) {
    case 0: return kazGuidedFilterGrayPool(pool, guide, input, output, r, s, 0, memPool, e);
    case 1: return kazGuidedFloatImages(guide, input, output, r, s, e);
    case 2: return kazGuidedFilterGrayPool(pool, guide, input, output, r, s, 1, memPool, e);
    case 3: return kazGuidedFilterGrayPool(pool, guide, input, output, r, s, 2, memPool, e);
    default: return 3;
  }
}
