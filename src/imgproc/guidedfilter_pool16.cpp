// guidedfilter_pool16.cpp: the 16-bit guided filter on a caller's task-queue pool: reductions,
// mirrored-edge means in 32-bit fixed point and float mean products, int32 slope and offset, and
// the 4x band route or the general int32 bilinear route before the apply, every step in strips.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "base/kaz_log.h"
#include "src/imgproc/guidedfilter_internal.h"
#include "src/imgproc/kaz_box_means.h"
#include "src/imgproc/kaz_copy.h"
#include "src/imgproc/kaz_guidedfilter.h"
#include "src/imgproc/kaz_image_v1.h"
#include "src/imgproc/kaz_resize.h"
#include "src/imgproc/kaz_resize_v1.h"

namespace {

enum : int32_t {
  kLineImg1 = 7863, kLineImg2 = 7864, kLineImg3 = 7865, kLineImg4 = 7866,
  kLineReducedImg1 = 7782, kLineReducedImg2 = 7783,
  kLineMeanI = 7690, kLineMeanP = 7691, kLineCorrII = 7692, kLineCorrIP = 7693,
  kLineSlope = 7694, kLineOffset = 7695,
  kLineBufA = 7531, kLineBufB = 7532, kLineUpA = 7554, kLineUpB = 7555,
  kLineImgU = 7784,  // the enlarged guide of mode 3, checked like the other records
};

bool Format16(int32_t f) { return f == 10 || f == 11 || f == 24; }

bool Plane16Ok(const KAZ_IMAGE* img) {
  return img->data[0] && img->stride[0] % 2 == 0 && img->stride[0] >= 2 * int64_t{img->width};
}

// Releases what it holds on the caller's thread when it goes; Take hands an image to a task.
struct Held {
  kazMemPool* mem;
  KAZ_IMAGE img{};
  explicit Held(kazMemPool* m) : mem(m) {}
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() {
    if (img.data[0]) kazImageFreeV1(mem, &img);
  }
};

// A release batch: task 0 releases first, task n - 1 releases last (one task both when n = 1).
// The records are cleared so that the caller's guards see nothing left.
void ReleaseBatch(kazBaseVer_1_1_91_kazThreadPool* pool, int32_t n, kazMemPool* mem,
                  std::initializer_list<KAZ_IMAGE*> first, std::initializer_list<KAZ_IMAGE*> last) {
  std::vector<KAZ_IMAGE> a, b;
  for (KAZ_IMAGE* img : first) a.push_back(*img), *img = KAZ_IMAGE{};
  for (KAZ_IMAGE* img : last) b.push_back(*img), *img = KAZ_IMAGE{};
  kazGuidedBatch(pool, n, 0, [&](int32_t i, int32_t, int32_t) {
    if (i == 0)
      for (KAZ_IMAGE& img : a)
        if (img.data[0]) kazImageFreeV1(mem, &img);
    if (i == n - 1)
      for (KAZ_IMAGE& img : b)
        if (img.data[0]) kazImageFreeV1(mem, &img);
    return 0;
  });
}

// rs rounded up to odd, halved.
int32_t Radius(int32_t rs) { return rs / 2; }

// Rows of one strip unit of the mean-product batches.
constexpr int32_t kMeanBlock = 16;

// The 4x scheme on int32 values, in 64 bits so that saturated slopes cannot overflow; every
// result is a weighted mean of int32 values and fits again.
inline int32_t Mix(int64_t p, int64_t q, int32_t c0, int32_t c1) {
  return static_cast<int32_t>((c0 * p + c1 * q + 4) >> 3);
}

void Up4Band32(const int32_t* plane, int32_t w, int32_t h, int32_t stride, int32_t k,
               int32_t* band, int32_t bandStride) {
  static const int32_t kW[4] = {7, 5, 3, 1};
  for (int32_t i = 0; i < 3; ++i) {
    const int32_t* v = plane + static_cast<int64_t>(std::clamp(k - 1 + i, 0, h - 1)) * stride;
    int32_t* out = band + i * int64_t{bandStride};
    for (int32_t x = -1; x < w; ++x) {
      const int64_t p = v[std::clamp(x, 0, w - 1)], q = v[std::clamp(x + 1, 0, w - 1)];
      for (int32_t j = 0; j < 4; ++j) out[4 * x + 2 + j] = Mix(p, q, kW[j], 8 - kW[j]);
    }
  }
  int32_t* r0 = band - 2;
  int32_t* r1 = r0 + bandStride;
  int32_t* r2 = r1 + bandStride;
  int32_t* r3 = r2 + bandStride;
  for (int32_t c = 0; c < 4 * w + 4; ++c) {
    const int64_t h0 = r0[c], h1 = r1[c], h2 = r2[c];
    r0[c] = Mix(h0, h1, 3, 5);
    r1[c] = Mix(h0, h1, 1, 7);
    r2[c] = Mix(h1, h2, 7, 1);
    r3[c] = Mix(h1, h2, 5, 3);
  }
}

}  // namespace

int32_t kazGuidedCoeff16Pool(kazBaseVer_1_1_91_kazThreadPool* pool, const uint16_t* guide,
                             const uint16_t* input, int32_t w, int32_t h, int32_t guideStride,
                             int32_t inputStride, KAZ_IMAGE meanA, KAZ_IMAGE meanB, int32_t rs,
                             int32_t mode, kazMemPool* mem, float eps) {
  (void)mode;  // both modes compute the same statistics
  const int32_t R = Radius(rs);
  const int32_t n = kazGuidedParallelNum(pool);
  const KAZ_IMAGE I = kazGuidedView(kGfU16, w, h, const_cast<uint16_t*>(guide), guideStride);
  const KAZ_IMAGE p = kazGuidedView(kGfU16, w, h, const_cast<uint16_t*>(input), inputStride);
  Held meanI(mem), meanP(mem), corrII(mem), corrIP(mem), slopeA(mem), offsB(mem);
  meanI.img = kazImageCreateV1(mem, w, h, kGfU32, 0, 0, nullptr);
  meanP.img = kazImageCreateV1(mem, w, h, kGfU32, 0, 0, nullptr);
  corrII.img = kazImageCreateV1(mem, w, h, kGfF32, 0, 0, nullptr);
  corrIP.img = kazImageCreateV1(mem, w, h, kGfF32, 0, 0, nullptr);
  slopeA.img = kazImageCreateV1(mem, w, h, kGfS32, 0, 0, nullptr);
  offsB.img = kazImageCreateV1(mem, w, h, kGfS32, 0, 0, nullptr);
  if (!kazGuidedRecordOk(meanI.img, kLineMeanI) || !kazGuidedRecordOk(meanP.img, kLineMeanP) ||
      !kazGuidedRecordOk(corrII.img, kLineCorrII) || !kazGuidedRecordOk(corrIP.img, kLineCorrIP) ||
      !kazGuidedRecordOk(slopeA.img, kLineSlope) || !kazGuidedRecordOk(offsB.img, kLineOffset))
    return 5;
  // The mean products carry their running sums in single precision, so a value depends on the row
  // at which its window started. Every window starts on a block of kMeanBlock rows and the strips
  // are whole blocks, so the bytes are the same for any number of tasks.
  const int32_t blocks = (h + kMeanBlock - 1) / kMeanBlock;
  const auto means = [&](const KAZ_IMAGE* src, KAZ_IMAGE* mean, KAZ_IMAGE* corr, int32_t b0,
                         int32_t b1) {
    int32_t status = 0;
    for (int32_t b = b0; b < b1; ++b) {
      const int32_t r0 = b * kMeanBlock, r1 = std::min(r0 + kMeanBlock, h);
      status |= kazBoxMean16To32(src, mean, R, r0, r1) |
                kazBoxMeanProductFloat(&I, src, corr, R, r0, r1);
    }
    return status;
  };
  int32_t st = kazGuidedBatch(pool, n, blocks, [&](int32_t, int32_t b0, int32_t b1) {
    return means(&I, &meanI.img, &corrII.img, b0, b1);
  });
  if (st == 0)
    st = kazGuidedBatch(pool, n, blocks, [&](int32_t, int32_t b0, int32_t b1) {
      return means(&p, &meanP.img, &corrIP.img, b0, b1);
    });
  if (st == 0)
    st = kazGuidedBatch(pool, n, h, [&](int32_t, int32_t r0, int32_t r1) {
      kazGuidedCoeff16Rows(meanI.img, corrII.img, meanP.img, corrIP.img, &slopeA.img,
                           &offsB.img, w, r0, r1, eps);
      return 0;
    });
  if (st == 0)
    st = kazGuidedBatch(pool, n, meanA.height, [&](int32_t, int32_t r0, int32_t r1) {
      return kazBoxMeanInt32(&slopeA.img, &meanA, R, r0, r1) |
             kazBoxMeanInt32(&offsB.img, &meanB, R, r0, r1);
    });
  if (st == 0)
    ReleaseBatch(pool, n, mem, {&slopeA.img, &offsB.img, &corrII.img},
                 {&meanI.img, &meanP.img, &corrIP.img});
  return st;
}

int32_t kazGuidedResampleApply16Pool(kazBaseVer_1_1_91_kazThreadPool* pool,
                                     const KAZ_IMAGE* meanA, const KAZ_IMAGE* meanB,
                                     KAZ_IMAGE* upA, KAZ_IMAGE* upB, const uint16_t* guide,
                                     uint16_t* output, int32_t columns, int32_t rows,
                                     int32_t guideStride, int32_t outputStride) {
  const int32_t n = kazGuidedParallelNum(pool);
  int32_t st = kazGuidedBatch(pool, n, rows, [&](int32_t, int32_t r0, int32_t r1) {
    return kazResizeInt32Rows(meanA, upA, r0, r1) | kazResizeInt32Rows(meanB, upB, r0, r1);
  });
  if (st != 0) return st;
  return kazGuidedBatch(pool, n, rows, [&](int32_t, int32_t r0, int32_t r1) {
    for (int32_t y = r0; y < r1; ++y)
      kazGuidedApply16Row(kazGfRow<int32_t>(*upA, y), kazGfRow<int32_t>(*upB, y),
                          guide + static_cast<int64_t>(y) * (guideStride / 2),
                          output + static_cast<int64_t>(y) * (outputStride / 2), columns);
    return 0;
  });
}

int32_t kazGuidedApply16Pool(kazBaseVer_1_1_91_kazThreadPool* pool, int32_t guideH,
                             int32_t guideW, int32_t s, int32_t rs, const KAZ_IMAGE* meanA,
                             const KAZ_IMAGE* meanB, const uint16_t* guide, int32_t guideStride,
                             uint16_t* output, int32_t outputStride, kazMemPool* mem) {
  (void)rs;
  const int32_t n = kazGuidedParallelNum(pool);
  const int32_t w = meanA->width, h = meanA->height;
  const int32_t W = w * s, H = meanB->height * s;
  // The general route covers the guide given (mode 0), or W x H when the guide given is the
  // reduced one (mode 3: its width is meanA's).
  const bool reducedGuide = guideW == w && guideH == h;
  const int32_t targetW = reducedGuide ? W : guideW, targetH = reducedGuide ? H : guideH;
  if (s == 4 && W % 4 == 0 && guideW % 4 == 0 && guideH % 4 == 0 && H % 4 == 0) {
    // Band records of every task (A then B), and the frames their margins are released through.
    KAZ_IMAGE* bands = static_cast<KAZ_IMAGE*>(kazMemPoolAlloc(mem, 4 * n * kGfRecordBytes));
    if (!bands) return 5;
    memset(bands, 0, static_cast<size_t>(4 * n) * kGfRecordBytes);
    KAZ_IMAGE* frames = bands + 2 * n;
    bool ok = true;
    for (int32_t i = 0; i < n && ok; ++i) {
      bands[i] = kazImageCreateV1(mem, W, 4, kGfS32, 2, 0, &frames[i]);
      bands[n + i] = kazImageCreateV1(mem, W, 4, kGfS32, 2, 0, &frames[n + i]);
      ok = kazGuidedRecordOk(bands[i], kLineBufA) && kazGuidedRecordOk(bands[n + i], kLineBufB);
    }
    if (ok)
      kazGuidedBatch(pool, n, h, [&](int32_t i, int32_t r0, int32_t r1) {
        kazGuidedUpscale4Apply16Rows(kazGfRow<int32_t>(*meanA, 0), kazGfRow<int32_t>(*meanB, 0), bands[i],
                                     bands[n + i], guide, output, h, w, W, meanA->stride[0],
                                     guideStride, outputStride, r0, r1);
        return 0;
      });
    for (int32_t i = 0; i < 2 * n; ++i)
      if (frames[i].data[0]) kazImageFreeV1(mem, &frames[i]);
    kazMemPoolFree(mem, bands);
    return ok ? 0 : 5;
  }
  Held frameA(mem), frameB(mem);
  KAZ_IMAGE upA = kazImageCreateV1(mem, targetW, targetH, kGfS32, 0, 0, nullptr);
  frameA.img = upA;
  KAZ_IMAGE upB = kazImageCreateV1(mem, targetW, targetH, kGfS32, 0, 0, nullptr);
  frameB.img = upB;
  if (!kazGuidedRecordOk(upA, kLineUpA) || !kazGuidedRecordOk(upB, kLineUpB)) return 5;
  return kazGuidedResampleApply16Pool(pool, meanA, meanB, &upA, &upB, guide, output, targetW,
                                      targetH, guideStride, outputStride);
}

namespace {

int32_t Mode0(kazBaseVer_1_1_91_kazThreadPool* pool, const KAZ_IMAGE* guide,
              const KAZ_IMAGE* input, KAZ_IMAGE* output, int32_t r, int32_t s, kazMemPool* mem,
              float eps) {
  const int32_t Wg = guide->width, Hg = guide->height;
  if (input->width != Wg || input->height != Hg || output->width != Wg || output->height != Hg)
    return 3;
  if (!Plane16Ok(guide) || !Plane16Ok(input) || !Plane16Ok(output) || r < 0) return 3;
  const int32_t w = Wg / s, h = Hg / s, rs = r / s;
  if (w < 1 || h < 1 || !kazGfPaddedFits(w, h, rs, 4)) return 3;
  const int32_t allocW = w + 2 * (rs / 2) + 2, allocH = h + 2 * rs + 2;
  const int32_t n = kazGuidedParallelNum(pool);
  Held img1(mem), img2(mem), img3(mem), img4(mem);
  img1.img = kazGfCreateLogical(mem, allocW, allocH, w, h, kGfS32);
  img2.img = kazGfCreateLogical(mem, allocW, allocH, w, h, kGfS32);
  img3.img = kazGfCreateLogical(mem, allocW, allocH, w, h, kGfU16);
  img4.img = kazGfCreateLogical(mem, allocW, allocH, w, h, kGfU16);
  if (!kazGuidedRecordOk(img1.img, kLineImg1) || !kazGuidedRecordOk(img2.img, kLineImg2) ||
      !kazGuidedRecordOk(img3.img, kLineImg3) || !kazGuidedRecordOk(img4.img, kLineImg4))
    return 5;
  const KAZ_IMAGE gv = kazGuidedView(kGfU16, Wg, Hg, guide->data[0], guide->stride[0]);
  const KAZ_IMAGE iv = kazGuidedView(kGfU16, Wg, Hg, input->data[0], input->stride[0]);
  int32_t st = kazGuidedBatch(pool, n, h, [&](int32_t, int32_t r0, int32_t r1) {
    return r0 < r1 ? kazResizeRows(&gv, &img3.img, 2, r0, r1) : 0;
  });
  if (st == 0)
    st = kazGuidedBatch(pool, n, h, [&](int32_t, int32_t r0, int32_t r1) {
      return r0 < r1 ? kazResizeRows(&iv, &img4.img, 2, r0, r1) : 0;
    });
  if (st == 0)
    st = kazGuidedCoeff16Pool(pool, kazGfRow<uint16_t>(img3.img, 0), kazGfRow<uint16_t>(img4.img, 0), w, h,
                              img3.img.stride[0], img4.img.stride[0], img1.img, img2.img, rs, 0,
                              mem, eps);
  if (st == 0)
    st = kazGuidedApply16Pool(pool, Hg, Wg, s, rs, &img1.img, &img2.img, kazGfRow<uint16_t>(*guide, 0),
                              guide->stride[0], kazGfRow<uint16_t>(*output, 0), output->stride[0], mem);
  if (st == 0) ReleaseBatch(pool, n, mem, {&img1.img, &img2.img}, {&img3.img, &img4.img});
  return st;
}

int32_t Mode3(kazBaseVer_1_1_91_kazThreadPool* pool, const KAZ_IMAGE* guide,
              const KAZ_IMAGE* input, KAZ_IMAGE* output, int32_t r, int32_t s, kazMemPool* mem,
              float eps) {
  const int32_t w = guide->width, h = guide->height;
  // The input is read as w x h, the output written over w s x h s.
  if (input->width != w || input->height != h) return 3;
  if (int64_t{output->height} != int64_t{h} * s || int64_t{output->width} != int64_t{w} * s)
    return 3;
  if (!Plane16Ok(guide) || !Plane16Ok(input) || !Plane16Ok(output) || r < 0) return 3;
  const int32_t rs = r / s;
  if (!kazGfPaddedFits(w, h, rs, 4)) return 3;
  const int32_t allocW = w + 2 * (rs / 2) + 2, allocH = h + 2 * rs + 2;
  const int32_t n = kazGuidedParallelNum(pool);
  Held img1(mem), img2(mem), imgU(mem);
  img1.img = kazGfCreateLogical(mem, allocW, allocH, w, h, kGfS32);
  img2.img = kazGfCreateLogical(mem, allocW, allocH, w, h, kGfS32);
  if (!kazGuidedRecordOk(img1.img, kLineReducedImg1) ||
      !kazGuidedRecordOk(img2.img, kLineReducedImg2))
    return 5;
  imgU.img = kazImageCreateV1(mem, output->width, output->height, kGfU16, 0, 0, nullptr);
  if (!kazGuidedRecordOk(imgU.img, kLineImgU)) return 5;
  const KAZ_IMAGE gv = kazGuidedView(kGfU16, w, h, guide->data[0], guide->stride[0]);
  int32_t st = kazGuidedBatch(pool, n, imgU.img.height, [&](int32_t, int32_t r0, int32_t r1) {
    return r0 < r1 ? kazResizeRows(&gv, &imgU.img, 2, r0, r1) : 0;
  });
  if (st == 0)
    st = kazGuidedCoeff16Pool(pool, kazGfRow<uint16_t>(*guide, 0), kazGfRow<uint16_t>(*input, 0), w, h,
                              guide->stride[0], input->stride[0], img1.img, img2.img, rs, 3, mem,
                              eps);
  if (st == 0)
    st = kazGuidedApply16Pool(pool, h, w, s, rs, &img1.img, &img2.img, kazGfRow<uint16_t>(imgU.img, 0),
                              imgU.img.stride[0], kazGfRow<uint16_t>(*output, 0), output->stride[0],
                              mem);
  return st;
}

}  // namespace

void kazGuidedCoeff16Rows(KAZ_IMAGE meanI, KAZ_IMAGE corrII, KAZ_IMAGE meanP, KAZ_IMAGE corrIP,
                          KAZ_IMAGE* slope, KAZ_IMAGE* offset, int32_t w, int32_t row0,
                          int32_t row1, float eps) {
  for (int32_t y = row0; y < row1; ++y)
    kazGuidedCoeff16Row(kazGfRow<uint32_t>(meanI, y), kazGfRow<float>(corrII, y), kazGfRow<uint32_t>(meanP, y),
                        kazGfRow<float>(corrIP, y), kazGfRow<int32_t>(*slope, y), kazGfRow<int32_t>(*offset, y),
                        w, eps);
}

void kazGuidedUpscale4Apply16Rows(const int32_t* meanA, const int32_t* meanB, KAZ_IMAGE bufA,
                                  KAZ_IMAGE bufB, const uint16_t* guide, uint16_t* output,
                                  int32_t h, int32_t w, int32_t W, int32_t meanStride,
                                  int32_t guideStride, int32_t outputStride, int32_t row0,
                                  int32_t row1) {
  const int32_t pitch = meanStride / 4, band = bufA.stride[0] / 4;
  int32_t* a = kazGfRow<int32_t>(bufA, 0);
  int32_t* b = kazGfRow<int32_t>(bufB, 0);
  for (int32_t y = row0; y < row1; ++y) {
    Up4Band32(meanA, w, h, pitch, y, a, band);
    Up4Band32(meanB, w, h, pitch, y, b, band);
    for (int32_t r = 0; r < 4; ++r) {
      const int64_t oy = 4 * int64_t{y} + r;
      kazGuidedApply16Row(a + r * int64_t{band}, b + r * int64_t{band},
                          guide + oy * (guideStride / 2), output + oy * (outputStride / 2), W);
    }
  }
}

int32_t kazGuidedFilter16Pool(kazBaseVer_1_1_91_kazThreadPool* pool, const KAZ_IMAGE* guide,
                              const KAZ_IMAGE* input, KAZ_IMAGE* output, int32_t r, int32_t s,
                              int32_t mode, kazMemPool* memPool, float eps) {
  if (!pool) puts("threadPool is NNull ");
  if (!guide || !input || !output) return 3;
  if (guide->width < 1 || guide->height < 1 || input->width < 1 || input->height < 1 ||
      output->width < 1 || output->height < 1)
    return 0;
  if (s < 1 || input->width < s || input->height / s <= 7) return kazImageCopy(output, input);
  if (!Format16(guide->format) || !Format16(input->format)) return 4;
  const float e = eps * 65025.0f;
  if (mode == 0) return Mode0(pool, guide, input, output, r, s, memPool, e);
  if (mode == 3) return Mode3(pool, guide, input, output, r, s, memPool, e);
  return 0;
}
