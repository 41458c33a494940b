// composition.cpp: the final composition of both refocus pipelines: the blend mask is prepared
// (threshold, softer body regions, box blur), the blurred luma and chroma are brought to half and a
// quarter of the photo's size, and the 2x upscale-and-blend kernels write the result over the sharp
// photo, every step as a stage of band tasks on the pool.
#include "cpufilters/box3x3.h"
#include "refocus/refocus_internal.h"
#include "refocus/stage_batch.h"
#include "refocus/work_memory.h"

namespace {

bool IsGray8(const Mat& m) {
  return m.data != nullptr && m.nChannels == 1 && m.depthBytes == 1 && m.cols >= 1 &&
         m.rows >= 1 && m.step >= m.cols;
}

bool HasSize(const Mat& m, int32_t cols, int32_t rows) { return m.cols == cols && m.rows == rows; }

bool PlaneOk(const KAZ_IMAGE* img, int p, int32_t rowBytes) {
  return img->data[p] != nullptr && img->stride[p] >= rowBytes;
}

template <class T>
T* RowOf(T* base, int32_t row, int32_t step) {
  return base + static_cast<ptrdiff_t>(row) * step;
}

// Records outside the composition's contract: 3.
bool ContractHolds(const Mat& mask, const Mat& blurY, const Mat& blurU, const Mat& blurV,
                   const KAZ_IMAGE* out, const KAZ_IMAGE* in, int32_t faceCount,
                   const KAZ_RECT* bodyRects, const Mat& maskQuarter, bool* halfPath) {
  if (out == nullptr || in == nullptr) return false;
  // The sharp pairs are read and the output pairs written in place, so both images must share
  // one chroma order (NV12 into NV21 would swap U and V).
  if (in->format != out->format || in->width != out->width || in->height != out->height)
    return false;
  const int32_t w = out->width, h = out->height;
  if (w < 4 || h < 4 || w % 4 != 0 || h % 4 != 0) return false;
  if (!PlaneOk(out, 0, w) || !PlaneOk(in, 0, w)) return false;
  const int32_t f = out->format;
  if (f == KAZ_FMT_NV12 || f == KAZ_FMT_NV21) {
    if (!PlaneOk(out, 1, w) || !PlaneOk(in, 1, w)) return false;
  } else if (f == KAZ_FMT_YV12) {
    for (int p = 1; p <= 2; ++p)
      if (!PlaneOk(out, p, w / 2) || !PlaneOk(in, p, w / 2)) return false;
    if (!IsGray8(maskQuarter) || !HasSize(maskQuarter, w / 4, h / 4)) return false;
  }
  if (!IsGray8(mask) || !HasSize(mask, w / 2, h / 2)) return false;
  if (!IsGray8(blurY) || !IsGray8(blurU) || !IsGray8(blurV)) return false;
  if (HasSize(blurY, w / 2, h / 2)) {
    *halfPath = true;
    if (!HasSize(blurU, w / 4, h / 4) || !HasSize(blurV, w / 4, h / 4) || blurU.step != blurV.step)
      return false;
  } else if (HasSize(blurY, w / 4, h / 4)) {
    *halfPath = false;
  } else {
    return false;
  }
  return faceCount < 1 || bodyRects != nullptr;
}

}  // namespace

int32_t RefineResult(kazBaseVer_1_1_91_kazThreadPool* pool, DepthOfFieldOptions& options,
                     Mat& mask, Mat& blurY, Mat& blurU, Mat& blurV, KAZ_IMAGE* out,
                     KAZ_IMAGE* in, KAZ_RECT* faces, int32_t faceCount, Mat maskQuarter,
                     KAZ_RECT* bodyRects) {
  (void)faces;  // the photo's face list is not needed here; the body rectangles carry it
  bool halfPath = false;
  if (!ContractHolds(mask, blurY, blurU, blurV, out, in, faceCount, bodyRects, maskQuarter,
                     &halfPath))
    return kRefocusInvalid;
  const int32_t w = out->width, h = out->height;

  Mat y;
  ImageToMat(*out, y);
  WorkLeases leases;  // declared before the planes over its blocks
  Mat blend, halfY;
  LeaseMat(leases, blend, mask.rows, mask.cols, mask.type());
  LeaseMat(leases, halfY, h / 2, w / 2, blurY.type());
  if (blend.data == nullptr || halfY.data == nullptr) return kRefocusNoMemory;

  Mat halfBlurY, quarterU, quarterV;
  int32_t st;
  if (halfPath) {
    halfBlurY = blurY;
    quarterU = blurU;
    quarterV = blurV;
  } else {
    LeaseMat(leases, quarterU, h / 4, w / 4, 0);
    LeaseMat(leases, quarterV, h / 4, w / 4, 0);
    if (quarterU.data == nullptr || quarterV.data == nullptr) return kRefocusNoMemory;
    const Mat bu = blurU, bv = blurV, qu = quarterU, qv = quarterV;
    st = RunBandStage(pool, qu.rows, [bu, bv, qu, qv](int32_t r0, int32_t r1) {
      const int32_t s = MatResizeGrayRows(bu, qu, qu.size(), r0, r1);
      return s != kRefocusOk ? s : MatResizeGrayRows(bv, qv, qv.size(), r0, r1);
    });
    if (st != kRefocusOk) return st;
  }

  // Threshold of the blend mask.
  {
    const Mat m = mask;
    const DepthOfFieldOptions o = options;
    st = RunBandStage(pool, m.rows, [m, o](int32_t r0, int32_t r1) {
      Mat band = m;
      ThresholdMaskRows(band, o, r0, r1);
      return kRefocusOk;
    });
    if (st != kRefocusOk) return st;
  }

  // Body regions, one after another on this thread, each blurred from its own pixels only. A
  // rectangle that is empty after rounding or too small for the blur keeps the mask as it is.
  for (int32_t k = 0; k < faceCount; ++k) {
    KAZ_RECT r = bodyRects[k];
    Mat crop;
    const int32_t c = CropToRect(crop, mask, &r);
    if (c == kRefocusNoMemory) return c;
    if (c != kRefocusOk) continue;
    const int32_t b = MatBoxBlurToRect(crop, mask, &r, options.maskSmoothRadius, 0, crop.rows);
    if (b == kRefocusNoMemory) return b;
  }

  // The blend mask: the box mean of the whole mask. A mask too small for the blur (4) would leave
  // the blend plane unwritten, so its status counts.
  {
    const Mat m = mask, bl = blend;
    const int32_t radius = options.maskBoxRadius;
    st = RunBandStage(pool, m.rows, [m, bl, radius](int32_t r0, int32_t r1) {
      Mat d = bl;
      return MatBoxBlur(m, d, radius, r0, r1);
    });
    if (st != kRefocusOk) return st;
  }

  if (!halfPath) {
    LeaseMat(leases, halfBlurY, h / 2, w / 2, 0);
    if (halfBlurY.data == nullptr) return kRefocusNoMemory;
    const Mat src = blurY, dst = halfBlurY;
    st = RunBandStage(pool, dst.rows, [src, dst](int32_t r0, int32_t r1) {
      return MatResizeGrayRows(src, dst, dst.size(), r0, r1);
    });
    if (st != kRefocusOk) return st;
  }

  {
    const Mat src = halfBlurY, dst = halfY;
    st = RunBandStage(pool, src.rows, [src, dst](int32_t r0, int32_t r1) {
      return BoxFilter3x3Rows(src.data, src.cols, src.rows, src.step, dst.data, dst.step, r0, r1);
    });
    if (st != kRefocusOk) return st;
  }

  // Luma: all h output rows from the h / 2 rows of halfY.
  {
    const Mat src = halfY, al = blend, dst = y;
    const uint8_t* sharp = in->data[0];
    const int32_t sharpStep = in->stride[0];
    const int32_t rows = src.rows;
    st = RunBandStage(pool, rows, [src, al, dst, sharp, sharpStep, rows](int32_t r0, int32_t r1) {
      return UpScale2RefineYRows(RowOf(src.data, r0, src.step), RowOf(al.data, r0, al.step),
                                 RowOf(sharp, 2 * r0, sharpStep), RowOf(dst.data, 2 * r0, dst.step),
                                 src.cols, r1 - r0, src.step, al.step, sharpStep, dst.step,
                                 r0 == 0, r1 == rows);
    });
    if (st != kRefocusOk) return st;
  }

  const int32_t f = out->format;
  if (f == KAZ_FMT_NV12 || f == KAZ_FMT_NV21) {
    const Mat qu = quarterU, qv = quarterV, al = blend;
    const uint8_t* sharp = in->data[1];
    uint8_t* dst = out->data[1];
    const int32_t sharpStep = in->stride[1], dstStep = out->stride[1];
    const int32_t rows = qu.rows, cw = w / 4;
    st = RunBandStage(pool, rows, [=](int32_t r0, int32_t r1) {
      return UpScale2RefineUVRows(RowOf(qu.data, r0, qu.step), RowOf(qv.data, r0, qv.step),
                                  RowOf(al.data, 2 * r0, al.step), RowOf(sharp, 2 * r0, sharpStep),
                                  RowOf(dst, 2 * r0, dstStep), cw, r1 - r0, qu.step, al.step,
                                  sharpStep, dstStep, r0 == 0, r1 == rows);
    });
    if (st != kRefocusOk) return st;
  } else if (f == KAZ_FMT_YV12) {
    {
      const Mat src = blend, dst = maskQuarter;
      st = RunBandStage(pool, dst.rows, [src, dst](int32_t r0, int32_t r1) {
        return MatResizeGrayRows(src, dst, dst.size(), r0, r1);
      });
      if (st != kRefocusOk) return st;
    }
    const Mat qu = quarterU, qv = quarterV, mq = maskQuarter;
    const KAZ_IMAGE src = *in, dst = *out;
    const int32_t rows = qu.rows;
    st = RunBandStage(pool, rows, [=](int32_t r0, int32_t r1) {
      // Plane 1 holds V, plane 2 U.
      const Mat* planes[2] = {&qv, &qu};
      int32_t s = kRefocusOk;
      for (int p = 0; p < 2 && s == kRefocusOk; ++p) {
        const Mat& q = *planes[p];
        s = UpScale2RefineYRows(RowOf(q.data, r0, q.step), RowOf(mq.data, r0, mq.step),
                                RowOf(src.data[p + 1], 2 * r0, src.stride[p + 1]),
                                RowOf(dst.data[p + 1], 2 * r0, dst.stride[p + 1]), q.cols,
                                r1 - r0, q.step, mq.step, src.stride[p + 1], dst.stride[p + 1],
                                r0 == 0, r1 == rows);
      }
      return s;
    });
    if (st != kRefocusOk) return st;
  }

  // The blend mask goes back into the caller's mask plane.
  return RunBandStage(pool, mask.rows, [&mask, &blend](int32_t r0, int32_t r1) {
    CopyPlaneRows(mask.data + static_cast<ptrdiff_t>(r0) * mask.step,
                  blend.data + static_cast<ptrdiff_t>(r0) * blend.step, mask.step, blend.step,
                  mask.cols, r1 - r0);
    return kRefocusOk;
  });
}
