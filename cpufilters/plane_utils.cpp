// plane_utils.cpp: KAZ_IMAGE services of the refocus engine (slack-row images, NV21/RGBA
// conversion), the median and threshold filters and small plane utilities.
#include "cpufilters/plane_utils.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "base/kaz_image.h"
#include "base/simd.h"
#include "cpufilters/colour_kernels.h"
#include "cpufilters/cpufilters_internal.h"
#include "src/imgproc/kaz_convert.h"

namespace {

// The nine-input median network (19 compare-exchanges); Min and Max act on one lane or sixteen.
template <typename T, typename MinF, typename MaxF>
T Median9(T* p, MinF mn, MaxF mx) {
  auto sort2 = [&](int a, int b) {
    const T lo = mn(p[a], p[b]);
    p[b] = mx(p[a], p[b]);
    p[a] = lo;
  };
  sort2(1, 2); sort2(4, 5); sort2(7, 8);
  sort2(0, 1); sort2(3, 4); sort2(6, 7);
  sort2(1, 2); sort2(4, 5); sort2(7, 8);
  sort2(0, 3); sort2(5, 8); sort2(4, 7);
  sort2(3, 6); sort2(1, 4); sort2(2, 5);
  sort2(4, 7); sort2(4, 2); sort2(6, 4);
  sort2(4, 2);
  return p[4];
}

uint8_t MedianAt(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, int32_t x) {
  uint8_t p[9] = {r0[x - 1], r0[x], r0[x + 1], r1[x - 1], r1[x], r1[x + 1],
                  r2[x - 1], r2[x], r2[x + 1]};
  return Median9(p, [](uint8_t a, uint8_t b) { return std::min(a, b); },
                 [](uint8_t a, uint8_t b) { return std::max(a, b); });
}

}  // namespace

KAZ_IMAGE CreateImageExtraRow(int32_t width, int32_t height, int32_t format) {
  if (height < 0 || height == INT32_MAX) {
    KAZ_IMAGE empty;
    memset(&empty, 0, sizeof(empty));
    return empty;
  }
  KAZ_IMAGE img = kazImageCreate(width, height + 1, format);
  if (img.format != 0) img.height = height;
  return img;
}

int32_t ReleaseImage(KAZ_IMAGE* image) { return kazImageFree(image); }

int32_t ConvertRgbaToNV21(const KAZ_IMAGE* src, KAZ_IMAGE* dst) { return kazRGBAToNV21(src, dst); }

int32_t ConvertNV21ToRgba(const KAZ_IMAGE* src, KAZ_IMAGE* dst, uint8_t alpha) {
  return kazNV21ToRGBA(src, dst, alpha);
}

void DebugShowImages(const char* label, const char* name, const Mat& a, const Mat& b,
                     const Mat& c, const Mat& d) {}

// 16 pixels per step from column 1 while the step starts before width - 17 (it reads up to
// column x + 16), the min/max network on whole vectors; the row ends in scalar code.
int32_t MedianFilter3x3(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height) {
  if (!src || !dst || width < 2 || height < 2) return -1;
  const size_t w = static_cast<size_t>(width);
  memcpy(dst, src, w);
  memcpy(dst + (height - 1) * w, src + (height - 1) * w, w);
  for (int32_t y = 1; y < height - 1; ++y) {
    const uint8_t* r0 = src + (y - 1) * w;
    const uint8_t* r1 = r0 + w;
    const uint8_t* r2 = r1 + w;
    uint8_t* o = dst + y * w;
    o[0] = r1[0];
    o[width - 1] = r1[width - 1];
    int32_t x = 1;
    for (; x < width - 17; x += 16) {
      uint8x16_t p[9];
      for (int k = 0; k < 3; ++k) {
        const uint8_t* r = k == 0 ? r0 : (k == 1 ? r1 : r2);
        p[3 * k] = vld1q_u8(r + x - 1);
        p[3 * k + 1] = vld1q_u8(r + x);
        p[3 * k + 2] = vld1q_u8(r + x + 1);
      }
      vst1q_u8(o + x, Median9(p, [](uint8x16_t a, uint8x16_t b) { return vminq_u8(a, b); },
                              [](uint8x16_t a, uint8x16_t b) { return vmaxq_u8(a, b); }));
    }
    for (; x < width - 1; ++x) o[x] = MedianAt(r0, r1, r2, x);
  }
  return 0;
}

void BinarizeAndCountTwin(uint32_t* count, uint8_t* plane, int32_t width, int32_t height,
                          int32_t stride) {
  BinarizeAndCount(count, plane, width, height, stride);
}

void MedianFilterRadius(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                        int32_t radius) {
  if (!src || !dst || width < 1 || height < 1) return;
  const int64_t rowBytes = ((8 * static_cast<int64_t>(width) + 31) / 32) * 4;
  memmove(dst, src, static_cast<size_t>(rowBytes * height));
  if (radius < 0) return;
  const int32_t n = 2 * radius + 1;
  if (n > width || n > height) return;  // no pixel has its whole window inside
  int32_t* scratch = static_cast<int32_t*>(malloc(sizeof(int32_t) * static_cast<size_t>(n) * n));
  if (!scratch) return;
  for (int32_t y = radius; y < height - radius; ++y) {
    for (int32_t x = radius; x < width - radius; ++x) {
      int32_t k = 0;
      for (int32_t dy = -radius; dy <= radius; ++dy) {
        const uint8_t* r = src + (y + dy) * rowBytes;
        for (int32_t dx = -radius; dx <= radius; ++dx) scratch[k++] = r[x + dx];
      }
      std::sort(scratch, scratch + k);
      dst[y * rowBytes + x] = static_cast<uint8_t>(scratch[k / 2]);
    }
  }
  free(scratch);
}

int32_t MedianOfValues(int32_t* values, int32_t n) {
  if (!values || n < 1) return 0;
  std::sort(values, values + n);
  if (n & 1) return values[n / 2];
  return (values[n / 2 - 1] + values[n / 2]) / 2;
}

void GrayToBgr(const uint8_t* src, int32_t height, int32_t width, int32_t srcStride, uint8_t* dst,
               int32_t dstStride) {
  if (!src || !dst) return;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* s = src + static_cast<int64_t>(y) * srcStride;
    uint8_t* d = dst + static_cast<int64_t>(y) * dstStride;
    for (int32_t x = 0; x < width; ++x) d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = s[x];
  }
}

int32_t ThresholdPlane(const uint8_t* src, uint8_t* dst, int32_t threshold, int32_t size,
                       int32_t rows, int32_t columns) {
  if (!src || !dst || threshold < 0 || threshold > 255 || size < 2 || rows < 2 || columns < 2) {
    return -1;
  }
  const int64_t n = static_cast<int64_t>(rows) * columns;
  for (int64_t i = 0; i < n; ++i) dst[i] = src[i] > threshold ? 255 : 0;
  return 0;
}

namespace ref {

int32_t MedianFilter3x3(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height) {
  if (!src || !dst || width < 2 || height < 2) return -1;
  const int64_t w = width;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      if (y == 0 || y == height - 1 || x == 0 || x == width - 1) {
        dst[y * w + x] = src[y * w + x];
        continue;
      }
      uint8_t p[9];
      int k = 0;
      for (int32_t dy = -1; dy <= 1; ++dy) {
        for (int32_t dx = -1; dx <= 1; ++dx) p[k++] = src[(y + dy) * w + x + dx];
      }
      std::sort(p, p + 9);
      dst[y * w + x] = p[4];
    }
  }
  return 0;
}

}  // namespace ref
