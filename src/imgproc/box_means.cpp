// box_means.cpp: window means with mirrored edges over a prefix row in the data's element type
// (kernels in box_rows_simd.cpp): float, int32, unsigned 16-bit into 11-bit fixed point, and the
// product of two unsigned 16-bit images.
#include "src/imgproc/kaz_box_means.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>

#include "base/kaz_alloc.h"
#include "src/imgproc/box_rows.h"

namespace {

constexpr int32_t kFormatU32 = 23;
constexpr int32_t kFormatU16 = 24;
constexpr int32_t kFormatF32 = 25;

// Row of the window at y: -k reads k, H - 1 + k reads H - k.
int64_t MirrorRow(int64_t y, int64_t h) { return y < 0 ? -y : (y >= h ? 2 * h - 1 - y : y); }

template <typename T>
T* Row(const KAZ_IMAGE* img, int64_t y) {
  return reinterpret_cast<T*>(img->data[0]) + y * (img->stride[0] / int32_t{sizeof(T)});
}

template <typename T>
int64_t RowLength(const KAZ_IMAGE* img) {
  return img->stride[0] / int32_t{sizeof(T)};
}

// Common checks after the format and size test (which the caller does): the mirrors must stay
// inside the plane, rows must hold the width, the range must lie in the image.
int32_t CheckCommon(const KAZ_IMAGE* const* imgs, int n, int32_t elem, int32_t r, int32_t row0,
                    int32_t row1) {
  const KAZ_IMAGE* dst = imgs[n - 1];
  if (r > dst->width - 1 || r > dst->height - 1) return 4;
  for (int i = 0; i < n; ++i)
    if (imgs[i]->stride[0] % elem != 0 || imgs[i]->stride[0] / elem < imgs[i]->width) return 3;
  if (row0 < 0 || row0 > row1 || row1 > dst->height) return 3;
  return 0;
}

bool Usable(const KAZ_IMAGE* img) { return img && img->data[0]; }

// The driver every mean shares: fill P for the window of row0, then output a row and move the
// window down. Acc adds the running sum of (entering - leaving) rows y1, y0 (y0 < 0: none);
// Out writes row y from P.
template <typename P, typename Acc, typename Out>
int32_t MeanRows(int64_t rowLength, int32_t h, int32_t r, int32_t row0, int32_t row1, Acc acc,
                 Out out) {
  if (row0 == row1) return 0;
  const int64_t entries = kazBoxPrefixEntries(rowLength, r);
  P* p = entries > 0 ? static_cast<P*>(iacMalloc(static_cast<int32_t>(entries * 4))) : nullptr;
  if (!p) return 5;
  memset(p, 0, static_cast<size_t>(entries) * 4);
  for (int64_t y = int64_t{row0} - r; y <= int64_t{row0} + r; ++y)
    acc(p, MirrorRow(y, h), int64_t{-1});
  for (int64_t y = row0; y < row1; ++y) {
    out(p, y);
    if (y + 1 < row1) acc(p, MirrorRow(y + r + 1, h), MirrorRow(y - r, h));
  }
  iacFree(p);
  return 0;
}

float Reciprocal(int32_t r) {
  const float n = static_cast<float>((2 * r + 1) * (2 * r + 1));
  return 1.0f / n;
}

// The float and int32 means: elements of type T summed in P, no format test.
template <typename T, typename P>
int32_t SameTypeMean(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t radius, int32_t row0,
                     int32_t row1, void (*acc)(P*, const T*, const T*, int32_t, int32_t),
                     void (*out)(const P*, T*, int32_t, int32_t, float)) {
  if (!Usable(src) || !Usable(dst) || radius < 0) return 3;
  if (src->width != dst->width || src->height != dst->height) return 4;
  const KAZ_IMAGE* imgs[] = {src, dst};
  if (int32_t st = CheckCommon(imgs, 2, 4, radius, row0, row1)) return st;
  const int32_t w = src->width;
  const float inv = Reciprocal(radius);
  return MeanRows<P>(
      RowLength<T>(src), src->height, radius, row0, row1,
      [&](P* p, int64_t in, int64_t leave) {
        acc(p, Row<T>(src, in), leave < 0 ? nullptr : Row<T>(src, leave), w, radius);
      },
      [&](const P* p, int64_t y) { out(p, Row<T>(dst, y), w, radius, inv); });
}

}  // namespace

void kazBoxSumAddRow16(uint32_t* p, const uint16_t* row, int32_t width, int32_t radius) {
  kazMirrorAccumulateU16(p, row, nullptr, width, radius);
}

void kazBoxSumAddProductRow(float* p, const uint16_t* a, const uint16_t* b, int32_t width,
                            int32_t radius) {
  kazMirrorAccumulateProduct(p, a, b, nullptr, nullptr, width, radius);
}

int32_t kazBoxMeanFloat(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t radius, int32_t row0,
                        int32_t row1) {
  return SameTypeMean<float, float>(src, dst, radius, row0, row1, kazMirrorAccumulateF32,
                                    kazMirrorMeanRowF32);
}

int32_t kazBoxMeanInt32(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t radius, int32_t row0,
                        int32_t row1) {
  return SameTypeMean<int32_t, uint32_t>(src, dst, radius, row0, row1, kazMirrorAccumulateI32,
                                         kazMirrorMeanRowI32);
}

int32_t kazBoxMean16To32(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t radius, int32_t row0,
                         int32_t row1) {
  if (!Usable(src) || !Usable(dst) || radius < 0) return 3;
  if (src->format != kFormatU16 || dst->format != kFormatU32 || src->width != dst->width ||
      src->height != dst->height)
    return 4;
  if (src->stride[0] % 2 != 0 || src->stride[0] / 2 < src->width) return 3;
  const KAZ_IMAGE* imgs[] = {dst};
  if (int32_t st = CheckCommon(imgs, 1, 4, radius, row0, row1)) return st;
  const int32_t w = src->width;
  const float k = 4194304.0f / static_cast<float>((2 * radius + 1) * (2 * radius + 1));
  return MeanRows<uint32_t>(
      RowLength<uint16_t>(src), src->height, radius, row0, row1,
      [&](uint32_t* p, int64_t in, int64_t out) {
        kazMirrorAccumulateU16(p, Row<uint16_t>(src, in),
                               out < 0 ? nullptr : Row<uint16_t>(src, out), w, radius);
      },
      [&](const uint32_t* p, int64_t y) {
        kazMirrorMeanRow16To32(p, Row<uint32_t>(dst, y), w, radius, k);
      });
}

int32_t kazBoxMeanProductFloat(const KAZ_IMAGE* a, const KAZ_IMAGE* b, KAZ_IMAGE* dst,
                               int32_t radius, int32_t row0, int32_t row1) {
  if (!Usable(a) || !Usable(b) || !Usable(dst) || radius < 0) return 3;
  if (a->format != kFormatU16 || b->format != kFormatU16 || dst->format != kFormatF32 ||
      a->width != dst->width || a->height != dst->height || b->width != dst->width ||
      b->height != dst->height)
    return 4;
  if (a->stride[0] % 2 != 0 || b->stride[0] % 2 != 0 || a->stride[0] / 2 < a->width ||
      b->stride[0] / 2 < b->width)
    return 3;
  const KAZ_IMAGE* imgs[] = {dst};
  if (int32_t st = CheckCommon(imgs, 1, 4, radius, row0, row1)) return st;
  const int32_t w = a->width;
  const float inv = Reciprocal(radius);
  const int64_t length = std::max(RowLength<uint16_t>(a), RowLength<uint16_t>(b));
  return MeanRows<float>(
      length, a->height, radius, row0, row1,
      [&](float* p, int64_t in, int64_t out) {
        const bool slide = out >= 0;
        kazMirrorAccumulateProduct(p, Row<uint16_t>(a, in), Row<uint16_t>(b, in),
                                   slide ? Row<uint16_t>(a, out) : nullptr,
                                   slide ? Row<uint16_t>(b, out) : nullptr, w, radius);
      },
      [&](const float* p, int64_t y) {
        kazMirrorMeanRowProduct(p, Row<float>(dst, y), w, radius, inv);
      });
}
