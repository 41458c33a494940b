// guidedfilter_fixed.cpp: the fixed-point grey guided filter: reduction by s, running-window
// means as 16- and 32-bit integers, Q11 slope and grey-level offset planes, their box mean, and
// the exact 2x, exact 4x (bands of four rows) or general bilinear enlargement before the apply.
// Also the record check, the views and the 4x band kernels that the pool form shares.
#include <stdint.h>

#include <algorithm>

#include "base/kaz_image.h"
#include "base/kaz_log.h"
#include "src/imgproc/guidedfilter_internal.h"
#include "src/imgproc/kaz_boxblur_v1.h"
#include "src/imgproc/kaz_guidedfilter.h"
#include "src/imgproc/kaz_image_v1.h"
#include "src/imgproc/kaz_resize.h"

namespace {

// Lines of the record checks, as the library has always reported them.
enum : int32_t {
  kLineR4 = 5522, kLineR1 = 5525, kLineR2 = 5526, kLineR3 = 5527,
  kLineMeanP = 4867, kLineMeanI = 4868, kLineCorrII = 4869, kLineCorrIP = 4870,
  kLineA = 4901, kLineB = 4902,
  kLineUp2A = 5271, kLineUp2B = 5272, kLineBandA = 5294, kLineBandB = 5295,
  kLineUpA = 5318, kLineUpB = 5319,
};

void FreeBase(KAZ_IMAGE* img) {
  if (img->data[0]) kazImageFree(img);
}

void FreeV1(KAZ_IMAGE* img) {
  if (img->data[0]) kazImageFreeV1(nullptr, img);
}

// A record created at the padded size whose logical size is the reduced one.
KAZ_IMAGE CreateReduced(int32_t sw, int32_t sh, int32_t half, int32_t sr, int32_t format) {
  KAZ_IMAGE img = kazImageCreate(sw + 2 * half + 2, sh + 2 * sr + 2, format);
  img.width = sw;
  img.height = sh;
  return img;
}

// Everything one call creates; released in one place whatever happened.
struct Records {
  KAZ_IMAGE r1{}, r2{}, r3{}, r4{}, r5{}, r6{}, r7{}, r8{}, ra{}, rb{};
  KAZ_IMAGE upA{}, upB{};  // frames of the enlarged planes or of the bands
  void FreeStats() {
    for (KAZ_IMAGE* img : {&r5, &r6, &r7, &r8}) FreeBase(img);
    FreeV1(&ra);
    FreeV1(&rb);
  }
  ~Records() {
    FreeStats();
    FreeV1(&upA);
    FreeV1(&upB);
    for (KAZ_IMAGE* img : {&r1, &r2, &r3, &r4}) FreeBase(img);
  }
};

void ApplyAll(const KAZ_IMAGE& a, const KAZ_IMAGE& b, const uint8_t* guide, int32_t gs,
              uint8_t* out, int32_t os, int32_t W, int32_t H) {
  for (int32_t y = 0; y < H; ++y)
    kazGuidedApplyRow(kazGfRow<int16_t>(a, y), kazGfRow<int16_t>(b, y), guide + static_cast<int64_t>(y) * gs,
                      out + static_cast<int64_t>(y) * os, W);
}

}  // namespace

KAZ_IMAGE kazGfCreateLogical(kazMemPool* memPool, int32_t allocW, int32_t allocH, int32_t w,
                             int32_t h, int32_t format) {
  KAZ_IMAGE img = kazImageCreateV1(memPool, allocW, allocH, format, 0, 0, nullptr);
  img.width = w;
  img.height = h;
  return img;
}

bool kazGuidedRecordOk(const KAZ_IMAGE& img, int32_t line) {
  if (img.data[0] && img.width >= 0 && img.height >= 0 && img.stride[0] >= img.width) return true;
  KAZ_LOG_DBG("%s %d kazImage.data[0]=%p\n", kazGuidedFilterPath, line,
              static_cast<const void*>(img.data[0]));
  return false;
}

KAZ_IMAGE kazGuidedView(int32_t format, int32_t width, int32_t height, void* data,
                        int32_t stride) {
  KAZ_IMAGE v{};
  v.format = format;
  v.width = width;
  v.height = height;
  v.data[0] = static_cast<uint8_t*>(data);
  v.stride[0] = stride;
  return v;
}

void kazGuidedUp4Band(const int16_t* plane, int32_t w, int32_t h, int32_t stride, int32_t k,
                      int16_t* band, int32_t bandStride) {
  for (int32_t i = 0; i < 3; ++i) {
    const int32_t y = std::clamp(k - 1 + i, 0, h - 1);
    kazGuidedUp4HRow(plane + static_cast<int64_t>(y) * stride, band + i * int64_t{bandStride}, w);
  }
  kazGuidedUp4VRows(band - 2, bandStride, 4 * w + 4);
}

void kazGuidedUp4ApplyPlanes(const int16_t* meanA, int32_t strideA, const int16_t* meanB,
                             int32_t strideB, int16_t* bandA, int16_t* bandB, int32_t bandStride,
                             const uint8_t* guide, int32_t guideStride, uint8_t* out,
                             int32_t outStride, int32_t h, int32_t w, int32_t row0, int32_t row1) {
  for (int32_t k = row0; k < row1; ++k) {
    kazGuidedUp4Band(meanA, w, h, strideA, k, bandA, bandStride);
    kazGuidedUp4Band(meanB, w, h, strideB, k, bandB, bandStride);
    for (int32_t r = 0; r < 4; ++r) {
      const int64_t y = 4 * int64_t{k} + r;
      kazGuidedApplyRow(bandA + r * int64_t{bandStride}, bandB + r * int64_t{bandStride},
                        guide + y * guideStride, out + y * outStride, 4 * w);
    }
  }
}

int32_t kazGuidedFilterFixed(const uint8_t* guidePlane, const uint8_t* inputPlane,
                             uint8_t* outputPlane, int32_t width, int32_t height,
                             int32_t guideStride, int32_t inputStride, int32_t outputStride,
                             int32_t radius, int32_t subsample, int32_t selfGuided, float e) {
  const bool self = selfGuided != 0;
  if (!guidePlane || !outputPlane || (!self && !inputPlane)) return 3;
  if (width < 1 || height < 1 || subsample < 1 || radius < 0) return 3;
  if (guideStride < width || outputStride < width || (!self && inputStride < width)) return 3;
  const int32_t W = width, H = height, s = subsample;
  const int32_t sw = W / s, sh = H / s, sr = radius / s, half = sr / 2, hd = sr / 2;
  if (sw < 1 || sh < 1 || !kazGfPaddedFits(sw, sh, sr, 2)) return 3;

  Records rec;
  rec.r1 = CreateReduced(sw, sh, half, sr, kGfS16);
  rec.r2 = CreateReduced(sw, sh, half, sr, kGfS16);
  rec.r3 = CreateReduced(sw, sh, half, sr, kGfGrey);
  if (!self) rec.r4 = CreateReduced(sw, sh, half, sr, kGfGrey);
  if ((!self && !kazGuidedRecordOk(rec.r4, kLineR4)) || !kazGuidedRecordOk(rec.r1, kLineR1) ||
      !kazGuidedRecordOk(rec.r2, kLineR2) || !kazGuidedRecordOk(rec.r3, kLineR3))
    return 5;

  // bilinear reductions of grey views of the guide and the input.
  const KAZ_IMAGE guideView =
      kazGuidedView(kGfGrey, W, H, const_cast<uint8_t*>(guidePlane), guideStride);
  int32_t st = kazResizeAuto(&guideView, &rec.r3, 2);
  if (st == 0 && !self) {
    const KAZ_IMAGE inputView =
        kazGuidedView(kGfGrey, W, H, const_cast<uint8_t*>(inputPlane), inputStride);
    st = kazResizeAuto(&inputView, &rec.r4, 2);
  }
  if (st != 0) return st;

  // window means of I, p, I * I and I * p (x128).
  rec.r5 = kazImageCreate(sw, sh, kGfU16);
  rec.r7 = kazImageCreate(sw, sh, kGfU32);
  if (!self) {
    rec.r6 = kazImageCreate(sw, sh, kGfU16);
    rec.r8 = kazImageCreate(sw, sh, kGfU32);
  }
  const KAZ_IMAGE& mI = rec.r5;
  const KAZ_IMAGE& mP = self ? rec.r5 : rec.r6;
  const KAZ_IMAGE& mII = rec.r7;
  const KAZ_IMAGE& mIP = self ? rec.r7 : rec.r8;
  if (!kazGuidedRecordOk(mP, kLineMeanP) || !kazGuidedRecordOk(mI, kLineMeanI) ||
      !kazGuidedRecordOk(mII, kLineCorrII) || !kazGuidedRecordOk(mIP, kLineCorrIP))
    return 5;
  st = kazBoxMean16(&rec.r3, &rec.r5, hd, 0, sh);
  if (st == 0) st = kazBoxMeanProduct32(&rec.r3, &rec.r3, &rec.r7, hd, 0, sh);
  if (st == 0 && !self) st = kazBoxMean16(&rec.r4, &rec.r6, hd, 0, sh);
  if (st == 0 && !self) st = kazBoxMeanProduct32(&rec.r3, &rec.r4, &rec.r8, hd, 0, sh);
  if (st != 0) return st;

  // slope (Q11) and offset per reduced pixel.
  if (!self) {
    rec.ra = kazImageCreateInBufferV1(sw, sh, kGfS16, 0, 0, nullptr, nullptr, 0);
    rec.rb = kazImageCreateInBufferV1(sw, sh, kGfS16, 0, 0, nullptr, nullptr, 0);
  }
  const KAZ_IMAGE& ra = self ? rec.r1 : rec.ra;
  const KAZ_IMAGE& rb = self ? rec.r2 : rec.rb;
  if (!kazGuidedRecordOk(ra, kLineA) || !kazGuidedRecordOk(rb, kLineB)) return 5;
  const float e128 = 128.0f * e;
  for (int32_t y = 0; y < sh; ++y)
    kazGuidedCoeffRowDivide(kazGfRow<uint16_t>(mI, y), kazGfRow<uint32_t>(mII, y), kazGfRow<uint16_t>(mP, y),
                            kazGfRow<uint32_t>(mIP, y), kazGfRow<int16_t>(ra, y), kazGfRow<int16_t>(rb, y), sw,
                            e128, self);

  // the guided form averages the coefficients; the self-guided form keeps them.
  if (!self) {
    st = kazBoxBlurV1Rows(&rec.ra, &rec.r1, hd, 0, sh);
    if (st == 0) st = kazBoxBlurV1Rows(&rec.rb, &rec.r2, hd, 0, sh);
    if (st != 0) return st;
  }
  rec.FreeStats();

  // X-8 .. X-12: enlarge and apply.
  KAZ_IMAGE upA{}, upB{};
  if (s == 2 && W % 2 == 0 && H % 2 == 0) {
    upA = kazImageCreateInBufferV1(2 * sw, 2 * sh, kGfS16, 2, 0, &rec.upA, nullptr, 0);
    upB = kazImageCreateInBufferV1(2 * sw, 2 * sh, kGfS16, 2, 0, &rec.upB, nullptr, 0);
    if (!kazGuidedRecordOk(rec.upA, kLineUp2A) || !kazGuidedRecordOk(rec.upB, kLineUp2B)) return 5;
    st = kazResizeAuto(&rec.r1, &upA, 2);
    if (st == 0) st = kazResizeAuto(&rec.r2, &upB, 2);
    if (st != 0) return st;
    ApplyAll(upA, upB, guidePlane, guideStride, outputPlane, outputStride, W, H);
  } else if (s == 4 && W % 4 == 0 && H % 4 == 0) {
    upA = kazImageCreateInBufferV1(4 * sw, 4, kGfS16, 2, 0, &rec.upA, nullptr, 0);
    upB = kazImageCreateInBufferV1(4 * sw, 4, kGfS16, 2, 0, &rec.upB, nullptr, 0);
    if (!kazGuidedRecordOk(rec.upA, kLineBandA) || !kazGuidedRecordOk(rec.upB, kLineBandB))
      return 5;
    kazGuidedUp4ApplyPlanes(kazGfRow<int16_t>(rec.r1, 0), rec.r1.stride[0] / 2, kazGfRow<int16_t>(rec.r2, 0),
                            rec.r2.stride[0] / 2, kazGfRow<int16_t>(upA, 0), kazGfRow<int16_t>(upB, 0),
                            upA.stride[0] / 2, guidePlane, guideStride, outputPlane,
                            outputStride, sh, sw, 0, sh);
  } else {
    upA = kazImageCreateInBufferV1(W, H, kGfS16, 2, 0, &rec.upA, nullptr, 0);
    upB = kazImageCreateInBufferV1(W, H, kGfS16, 2, 0, &rec.upB, nullptr, 0);
    if (!kazGuidedRecordOk(rec.upA, kLineUpA) || !kazGuidedRecordOk(rec.upB, kLineUpB)) return 5;
    const int16_t* src[2] = {kazGfRow<int16_t>(rec.r1, 0), kazGfRow<int16_t>(rec.r2, 0)};
    int16_t* dst[2] = {kazGfRow<int16_t>(upA, 0), kazGfRow<int16_t>(upB, 0)};
    st = kazResizePlanes16(src, 2, dst, sw, sh, rec.r1.stride[0] / 2, W, H, upA.stride[0] / 2);
    if (st != 0) return st;
    ApplyAll(upA, upB, guidePlane, guideStride, outputPlane, outputStride, W, H);
  }
  return 0;
}
