// mat_ops.cpp: whole-plane operations on Mat records: resizes (bilinear through the image
// library, exact 2x / 4x paths), crop, saturating scale, row copies, YUV to B, G, R planes.
#include <string.h>

#include <algorithm>

#include "base/simd.h"
#include "cpufilters/cpufilters_internal.h"
#include "cpufilters/mat.h"
#include "cpufilters/resample2x.h"
#include "src/kaz_resize_bilinear.h"

namespace {

inline uint8_t* RowOf(const Mat& m, int64_t y) { return m.data + y * m.step; }

bool BothTyped(const Mat& a, const Mat& b) { return a.typeCode != 0 && b.typeCode != 0; }

int32_t ResizeBilinear(const Mat& src, const Mat& dst) {
  const KAZ_IMAGE s = MatToImage(src);
  KAZ_IMAGE d = MatToImage(dst);
  return kazResizeBilinear(&s, &d, 2);
}

// Hands a freshly made owner's buffer to dst, releasing what dst owned before.
void Adopt(Mat& dst, Mat& made) {
  dst.release();
  dst.nChannels = made.nChannels;
  dst.cols = made.cols;
  dst.rows = made.rows;
  dst.data = made.data;
  dst.step = made.step;
  dst.typeCode = made.typeCode;
  dst.depthBytes = made.depthBytes;
  dst.owns = 1;
  made.owns = 0;
  made.data = nullptr;
}

}  // namespace

void CopySameSizePlane(const Mat& src, const Mat& dst) {
  if (!src.data || !dst.data || src.rows <= 0 || src.cols <= 0) return;
  if (src.step == dst.step) {
    if (src.data != dst.data) {
      memmove(dst.data, src.data, static_cast<size_t>(src.step) * static_cast<size_t>(src.rows));
    }
    return;
  }
  for (int32_t y = 0; y < src.rows; ++y) memmove(RowOf(dst, y), RowOf(src, y), src.cols);
}

int32_t MatResizeGray(Mat src, Mat dst, MatSize dsize) {
  if (BothTyped(src, dst)) return 3;
  return ResizeBilinear(src, dst);
}

int32_t MatResizeGrayTwin(Mat src, Mat dst, MatSize dsize) {
  return MatResizeGray(src, dst, dsize);
}

int32_t MatResizeGrayTwin2(Mat src, Mat dst, MatSize dsize) {
  return MatResizeGray(src, dst, dsize);
}

int32_t MatResizeGrayRows(Mat src, Mat dst, MatSize dsize, int32_t row0, int32_t row1) {
  if (BothTyped(src, dst)) return 3;
  const KAZ_IMAGE s = MatToImage(src);
  KAZ_IMAGE d = MatToImage(dst);
  return kazResizeBilinearRows(&s, &d, 2, row0, row1);
}

int32_t MatResizeGrayRowsTwin(Mat src, Mat dst, MatSize dsize, int32_t row0, int32_t row1) {
  return MatResizeGrayRows(src, dst, dsize, row0, row1);
}

int32_t MatResizeFast(Mat src, Mat dst, MatSize dsize) {
  const int32_t w = src.cols, h = src.rows, W = dst.cols, H = dst.rows;
  if (!src.data || !dst.data || w < 0 || h < 0 || W < 0 || H < 0) return 3;
  const int64_t w2 = 2 * static_cast<int64_t>(w), h2 = 2 * static_cast<int64_t>(h);
  if (H == h2 && W == w2) {
    UpScale2Bilinear(dst.data, src.data, w, h, src.step, dst.step, 1, 1);
    return 0;
  }
  if (h == 2 * static_cast<int64_t>(H) && w == 2 * static_cast<int64_t>(W)) {
    DownScale2Average(dst.data, src.data, w, h, src.step, dst.step);
    return 0;
  }
  if (h == 4 * static_cast<int64_t>(H) && w == 4 * static_cast<int64_t>(W)) {
    DownScale4Average(dst.data, src.data, w, h, src.step, dst.step);
    return 0;
  }
  if (H == 2 * h2 && W == 2 * w2) {
    // Two 2x passes through a 2w x 2h plane.
    if (w2 > INT32_MAX || w2 * h2 > INT32_MAX) return 3;
    uint8_t* temp = static_cast<uint8_t*>(AlignedMalloc(static_cast<size_t>(w2 * h2), kMatAlign));
    if (!temp) return 5;
    const int32_t tstep = static_cast<int32_t>(w2);
    UpScale2Bilinear(temp, src.data, w, h, src.step, tstep, 1, 1);
    UpScale2Bilinear(dst.data, temp, tstep, static_cast<int32_t>(h2), tstep, dst.step, 1, 1);
    AlignedFree(temp);
    return 0;
  }
  if (H == h && W == w) {
    CopySameSizePlane(src, dst);
    return 0;
  }
  if (BothTyped(src, dst)) return 3;
  return ResizeBilinear(src, dst);
}

void MatResizeOrCopy(const Mat& src, const Mat& dst) {
  if (src.rows == dst.rows && src.cols == dst.cols) {
    CopySameSizePlane(src, dst);
    return;
  }
  if (BothTyped(src, dst)) return;
  (void)ResizeBilinear(src, dst);
}

// 8 samples per step while x < cols - 7 (8 x 8 bit product, saturating narrow), the rest scalar.
void MatScaleU8(Mat& dst, const Mat& src, int32_t k) {
  if (src.typeCode != 0 || src.rows < 1 || !src.data || !dst.data) return;
  if (dst.rows < src.rows || dst.cols < src.cols) return;
  const int32_t kk = std::min(std::max(k, 0), 255);
  const uint8x8_t vk = vdup_n_u8(static_cast<uint8_t>(kk));
  for (int32_t y = 0; y < src.rows; ++y) {
    const uint8_t* s = RowOf(src, y);
    uint8_t* d = RowOf(dst, y);
    int32_t x = 0;
    for (; x < src.cols - 7; x += 8) vst1_u8(d + x, vqmovn_u16(kaz_vmull_u8(vld1_u8(s + x), vk)));
    for (; x < src.cols; ++x) d[x] = static_cast<uint8_t>(std::min(s[x] * kk, 255));
  }
}

void MatScaleU8InPlace(Mat& m, int32_t k) {
  if (m.typeCode != 0 || !m.data) return;
  for (int32_t y = 0; y < m.rows; ++y) {
    uint8_t* p = RowOf(m, y);
    for (int32_t x = 0; x < m.cols; ++x) p[x] = ClampU8(p[x] * k);
  }
}

int32_t MatCrop(Mat& dst, const Mat& src, int32_t* rect) {
  if (!rect) return 3;
  for (int i = 0; i < 4; ++i) rect[i] &= ~1;  // down to even, toward minus infinity
  const int32_t left = rect[0], top = rect[1], right = rect[2], bottom = rect[3];
  const int64_t width = static_cast<int64_t>(right) - left;
  const int64_t height = static_cast<int64_t>(bottom) - top;
  if (width < 1 || height < 1) return 3;
  // The rectangle must lie inside src; a crop outside it would read past the plane.
  if (!src.data || left < 0 || top < 0 || right > src.cols || bottom > src.rows) return 3;
  const int64_t offset = static_cast<int64_t>(left) * src.nChannels * src.depthBytes;
  if ((src.typeCode & 7) == 7) {
    // No depth entry: nothing is allocated and dst's own buffer is used as it is.
    dst.cols = static_cast<int32_t>(width);
    dst.rows = static_cast<int32_t>(height);
    dst.step = static_cast<int32_t>(width);
    dst.depthBytes = 1;
    if (!dst.data) return 5;
    for (int64_t i = 0; i < height; ++i) {
      memmove(RowOf(dst, i), RowOf(src, top + i) + offset, dst.step);
    }
    return 0;
  }
  Mat made(static_cast<int32_t>(height), static_cast<int32_t>(width), src.typeCode);
  if (!made.data) return 5;
  for (int64_t i = 0; i < height; ++i)
    memcpy(RowOf(made, i), RowOf(src, top + i) + offset, made.step);
  Adopt(dst, made);
  return 0;
}

void CopyPlaneRows(uint8_t* dst, const uint8_t* src, int32_t dstStep, int32_t srcStep,
                   int32_t widthBytes, int32_t rows) {
  if (!dst || !src || widthBytes <= 0) return;
  for (int32_t i = 0; i < rows; ++i) {
    memmove(dst + static_cast<ptrdiff_t>(i) * dstStep, src + static_cast<ptrdiff_t>(i) * srcStep,
            widthBytes);
  }
}

// 8 columns per step while x <= width - 8, in 16-bit lanes (no term overflows), the rest scalar.
void YuvToBgrPlanes(const Mat& y, const Mat& u, const Mat& v, Mat& b, Mat& g, Mat& r,
                    int32_t row0, int32_t row1) {
  if (!y.data || !u.data || !v.data || !b.data || !g.data || !r.data) return;
  const int32_t width = b.cols;
  row0 = std::max(row0, 0);
  row1 = std::min(row1, b.rows);
  const int16x8_t c128 = vdupq_n_s16(128);
  for (int32_t row = row0; row < row1; ++row) {
    const uint8_t* py = RowOf(y, row);
    const uint8_t* pu = RowOf(u, row);
    const uint8_t* pv = RowOf(v, row);
    uint8_t* pb = RowOf(b, row);
    uint8_t* pg = RowOf(g, row);
    uint8_t* pr = RowOf(r, row);
    int32_t x = 0;
    for (; x <= width - 8; x += 8) {
      const int16x8_t yy = vreinterpretq_s16_u16(vmovl_u8(vld1_u8(py + x)));
      const int16x8_t du = vsubq_s16(vreinterpretq_s16_u16(vmovl_u8(vld1_u8(pu + x))), c128);
      const int16x8_t dv = vsubq_s16(vreinterpretq_s16_u16(vmovl_u8(vld1_u8(pv + x))), c128);
      const int16x8_t bb = vaddq_s16(yy, vshrq_n_s16(vmulq_n_s16(du, 57), 5));
      const int16x8_t gg = vsubq_s16(vsubq_s16(yy, vshrq_n_s16(vmulq_n_s16(du, 11), 5)),
                                     vshrq_n_s16(vmulq_n_s16(dv, 23), 5));
      const int16x8_t rr = vaddq_s16(yy, vshrq_n_s16(vmulq_n_s16(dv, 45), 5));
      vst1_u8(pb + x, vqmovun_s16(bb));
      vst1_u8(pg + x, vqmovun_s16(gg));
      vst1_u8(pr + x, vqmovun_s16(rr));
    }
    for (; x < width; ++x) YuvPixelToBgr(py[x], pu[x], pv[x], pb + x, pg + x, pr + x);
  }
}

void MatAbsDiff(Mat& out, const Mat& a, const Mat& b) {
  if (a.cols != b.cols || a.rows != b.rows || a.step != b.step || a.typeCode != b.typeCode) return;
  if (!a.data || !b.data) return;
  // Made apart and adopted afterwards, so that out may be a or b.
  Mat made(a.rows, a.cols, a.typeCode);
  if (!made.data) return;
  const int32_t n = std::min(a.step, made.step);
  for (int32_t y = 0; y < a.rows; ++y) {
    const uint8_t* pa = RowOf(a, y);
    const uint8_t* pb = RowOf(b, y);
    uint8_t* po = RowOf(made, y);
    for (int32_t i = 0; i < n; ++i)
      po[i] = static_cast<uint8_t>(pa[i] > pb[i] ? pa[i] - pb[i] : pb[i] - pa[i]);
  }
  Adopt(out, made);
}

int32_t I420ToBgrPlanes(const KAZ_IMAGE* src, KAZ_IMAGE* dstB, KAZ_IMAGE* dstG, KAZ_IMAGE* dstR) {
  if (!src || !dstB || !dstG || !dstR) return 3;
  if (src->format != 8 || dstB->format != 9 || dstG->format != 9 || dstR->format != 9) return 3;
  if (src->width < 2 || src->height < 2 || dstB->width < 2 || dstB->height < 2) return 3;
  const int32_t W = dstB->width, H = dstB->height;
  // Every plane must hold the walked area.
  if (W > src->width || H > src->height || dstG->width < W || dstG->height < H ||
      dstR->width < W || dstR->height < H) {
    return 3;
  }
  for (int i = 0; i < 3; ++i) {
    if (!src->data[i]) return 3;
  }
  if (!dstB->data[0] || !dstG->data[0] || !dstR->data[0]) return 3;
  for (int32_t r = 0; r <= H - 2; r += 2) {
    const uint8_t* pu = src->data[1] + static_cast<ptrdiff_t>(r / 2) * src->stride[1];
    const uint8_t* pv = src->data[2] + static_cast<ptrdiff_t>(r / 2) * src->stride[2];
    for (int32_t dy = 0; dy < 2; ++dy) {
      const int32_t row = r + dy;
      const uint8_t* py = src->data[0] + static_cast<ptrdiff_t>(row) * src->stride[0];
      uint8_t* pb = dstB->data[0] + static_cast<ptrdiff_t>(row) * dstB->stride[0];
      uint8_t* pg = dstG->data[0] + static_cast<ptrdiff_t>(row) * dstG->stride[0];
      uint8_t* pr = dstR->data[0] + static_cast<ptrdiff_t>(row) * dstR->stride[0];
      for (int32_t x = 0; x <= W - 2; x += 2) {
        const int32_t uu = pu[x / 2], vv = pv[x / 2];
        YuvPixelToBgr(py[x], uu, vv, pb + x, pg + x, pr + x);
        YuvPixelToBgr(py[x + 1], uu, vv, pb + x + 1, pg + x + 1, pr + x + 1);
      }
    }
  }
  return 0;
}

int32_t I420MatsToBgrPlanes(const Mat& y, const Mat& u, const Mat& v, Mat& b, Mat& g, Mat& r) {
  KAZ_IMAGE src = MatToImage(y);
  src.format = 8;
  src.data[1] = u.data;
  src.data[2] = v.data;
  src.stride[1] = u.step;
  src.stride[2] = v.step;
  KAZ_IMAGE ib = MatToImage(b), ig = MatToImage(g), ir = MatToImage(r);
  return I420ToBgrPlanes(&src, &ib, &ig, &ir);
}
