// mask_ops.cpp: the box blur of blend masks (whole band, crop written into a rectangle, rectangle
// into rectangle), the mask threshold, body rectangles tightened to a mask and the single-thread
// mask softening built from them.
#include <stdlib.h>

#include <algorithm>

#include "base/kaz_box_blur.h"
#include "base/kaz_image.h"
#include "base/simd.h"
#include "refocus/refocus_internal.h"

namespace {

// Frees a kazImageCreate record on every path.
struct ScopedImage {
  KAZ_IMAGE img;
  ScopedImage(int32_t w, int32_t h) : img(kazImageCreate(w, h, KAZ_FMT_GRAY)) {}
  ~ScopedImage() { kazImageFree(&img); }
  ScopedImage(const ScopedImage&) = delete;
  ScopedImage& operator=(const ScopedImage&) = delete;
  bool ok() const { return img.data[0] != nullptr; }
};

bool RectFits(const KAZ_RECT& r, int32_t w, int32_t h, int32_t cols, int32_t rows) {
  return r.left >= 0 && r.top >= 0 && w >= 1 && h >= 1 && int64_t{r.left} + w <= cols &&
         int64_t{r.top} + h <= rows;
}

void CopyRowsInto(Mat& dst, int32_t left, int32_t top, const KAZ_IMAGE& src) {
  for (int32_t y = 0; y < src.height; ++y)
    std::copy_n(src.data[0] + static_cast<ptrdiff_t>(y) * src.stride[0], src.width,
                dst.data + static_cast<ptrdiff_t>(top + y) * dst.step + left);
}

}  // namespace

int32_t MatBoxBlur(const Mat& src, Mat& dst, int32_t radius, int32_t row0, int32_t row1) {
  const KAZ_IMAGE s = MatToImage(src);
  KAZ_IMAGE d = MatToImage(dst);
  return kazBoxBlur(&s, &d, radius, row0, row1);
}

int32_t MatBoxBlurToRect(const Mat& src, Mat& dst, const KAZ_RECT* rect, int32_t radius,
                         int32_t row0, int32_t row1) {
  if (rect == nullptr || src.data == nullptr || dst.data == nullptr) return kRefocusInvalid;
  if (!RectFits(*rect, src.cols, src.rows, dst.cols, dst.rows)) return kRefocusInvalid;
  ScopedImage tmp(src.cols, src.rows);
  if (!tmp.ok()) return kRefocusNoMemory;
  const KAZ_IMAGE s = MatToImage(src);
  const int32_t st = kazBoxBlur(&s, &tmp.img, radius, row0, row1);
  if (st != kRefocusOk) return st;
  CopyRowsInto(dst, rect->left, rect->top, tmp.img);
  return kRefocusOk;
}

int32_t MaskThresholdFor(const DepthOfFieldOptions& options, int32_t cols, int32_t rows) {
  return std::min(cols, rows) < 512 ? options.maskThreshold >> 1 : options.maskThreshold;
}

void ThresholdMaskRows(Mat& mask, const DepthOfFieldOptions& options, int32_t row0,
                       int32_t row1) {
  if (mask.data == nullptr) return;
  const int32_t t = MaskThresholdFor(options, mask.cols, mask.rows);
  row0 = std::max(row0, 0);
  row1 = std::min(row1, mask.rows);
  // Groups of 16 by an unsigned byte comparison (t lies in 0..255 for every options record the
  // engine builds), the rest of the row one by one; both give v > t ? 255 : v.
  const bool vector = t >= 0 && t <= 255;
  const uint8x16_t tv = vdupq_n_u8(static_cast<uint8_t>(vector ? t : 0));
  for (int32_t y = row0; y < row1; ++y) {
    uint8_t* r = mask.data + static_cast<ptrdiff_t>(y) * mask.step;
    int32_t x = 0;
    if (vector)
      for (; x + 16 <= mask.cols; x += 16) {
        const uint8x16_t v = vld1q_u8(r + x);
        vst1q_u8(r + x, vorrq_u8(v, vcgtq_u8(v, tv)));
      }
    for (; x < mask.cols; ++x) r[x] = r[x] > t ? 255 : r[x];
  }
}

int32_t MatBoxBlurRect(const Mat& src, Mat& dst, const KAZ_RECT* rect, int32_t radius,
                       int32_t row0, int32_t row1) {
  if (rect == nullptr || src.data == nullptr || dst.data == nullptr) return kRefocusInvalid;
  const int32_t w = rect->right - rect->left, h = rect->bottom - rect->top;
  if (!RectFits(*rect, w, h, src.cols, src.rows) || !RectFits(*rect, w, h, dst.cols, dst.rows))
    return kRefocusInvalid;
  ScopedImage a(w, h), b(w, h);
  if (!a.ok() || !b.ok()) return kRefocusNoMemory;
  for (int32_t y = 0; y < h; ++y)
    std::copy_n(src.data + static_cast<ptrdiff_t>(rect->top + y) * src.step + rect->left, w,
                a.img.data[0] + static_cast<ptrdiff_t>(y) * a.img.stride[0]);
  const int32_t st = kazBoxBlur(&a.img, &b.img, radius, row0, row1);
  if (st != kRefocusOk) return st;
  CopyRowsInto(dst, rect->left, rect->top, b.img);
  return kRefocusOk;
}

void BodyRectsByMask(KAZ_RECT* out, const Mat& mask, int32_t n, const int32_t* orientations,
                     const KAZ_RECT* faces) {
  if (out == nullptr || orientations == nullptr || faces == nullptr) return;
  for (int32_t i = 0; i < n; ++i) {
    const KAZ_RECT& fi = faces[i];
    const KAZ_RECT f{static_cast<int32_t>(static_cast<double>(fi.left) * 0.25),
                     static_cast<int32_t>(static_cast<double>(fi.top) * 0.25),
                     static_cast<int32_t>(static_cast<double>(fi.right) * 0.25),
                     static_cast<int32_t>(static_cast<double>(fi.bottom) * 0.25)};
    BodyRectFromFace(&out[i], &mask, f, n, orientations[i]);
    KAZ_RECT r = out[i];
    Mat c1;
    if (CropToRect(c1, mask, &r) != kRefocusOk) continue;
    KAZ_RECT box;
    MaskBoundingBox(&c1, &box);
    Mat c2;
    if (CropToRect(c2, c1, &box) != kRefocusOk) continue;
    out[i] = KAZ_RECT{(box.left + r.left) * 2, (box.top + r.top) * 2, (box.right + r.left) * 2,
                      (box.bottom + r.top) * 2};
  }
}

int32_t SoftenMaskWithBodyRects(Mat& mask, const Mat& smallMask,
                                const DepthOfFieldOptions& options, int32_t n,
                                const int32_t* orientations, const KAZ_RECT* faces) {
  if (mask.data == nullptr) return kRefocusInvalid;
  n = std::max(n, 0);
  KAZ_RECT* list = nullptr;
  if (n > 0) {
    list = static_cast<KAZ_RECT*>(malloc(sizeof(KAZ_RECT) * static_cast<size_t>(n)));
    if (list == nullptr) return kRefocusNoMemory;
    BodyRectsByMask(list, smallMask, n, orientations, faces);
  }
  int32_t st = kRefocusOk;
  ThresholdMaskRows(mask, options, 0, mask.rows);
  Mat tmp(mask.rows, mask.cols, mask.type());
  if (tmp.data == nullptr) {
    st = kRefocusNoMemory;
  } else {
    st = MatBoxBlur(mask, tmp, options.maskBoxRadius, 0, mask.rows);
    for (int32_t i = 0; st == kRefocusOk && i < n; ++i)
      st = MatBoxBlurRect(mask, tmp, &list[i], options.maskSmoothRadius, 0,
                          list[i].bottom - list[i].top);
    if (st == kRefocusOk)
      CopyPlaneRows(mask.data, tmp.data, mask.step, tmp.step, tmp.step, mask.rows);
  }
  free(list);
  return st;
}
