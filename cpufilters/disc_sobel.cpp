// disc_sobel.cpp: supersampled disc kernels and the radius-map disc blurs, the Sobel operators
// (the magnitude in NEON, 8 inner pixels per step in 16-bit lanes while the block's right
// neighbours lie in the row; the rest as in disc_sobel_ref.cpp), and the mask corrections in the
// head region above a face rectangle.
#include "cpufilters/disc_sobel.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "base/kaz_box_blur.h"
#include "base/simd.h"
#include "src/kaz_resize_bilinear.h"

namespace {

inline uint8_t* RowOf(const Mat& m, int32_t y) {
  return m.data + static_cast<ptrdiff_t>(y) * m.step;
}

bool Gray8(const Mat& m) {
  return m.data != nullptr && m.nChannels == 1 && m.depthBytes == 1 && m.cols >= 1 &&
         m.rows >= 1 && m.step >= m.cols;
}

void DiscBlurRadiusMap(const Mat& src, Mat& dst, const Mat& map, int32_t border,
                       int32_t maxRadius, float factor) {
  if (!Gray8(src) || !Gray8(dst) || !Gray8(map) || border < 0 || maxRadius < 1) return;
  if (dst.cols != src.cols || dst.rows != src.rows) return;
  const int32_t innerCols = src.cols - 2 * border, innerRows = src.rows - 2 * border;
  if (innerCols < 1 || innerRows < 1 || map.cols < innerCols || map.rows < innerRows) return;
  // A radius beyond the kernel list or the border would leave the list or the plane.
  const int32_t limit = std::min(maxRadius - 1, border);
  // Kernels 0 .. limit back to back; kernel k starts at the sum of the (2j+1)^2 before it.
  size_t total = 0;
  for (int32_t k = 0; k <= limit; ++k) total += static_cast<size_t>(2 * k + 1) * (2 * k + 1);
  float* kernels = static_cast<float*>(malloc(sizeof(float) * total));
  if (kernels == nullptr) return;
  // Map values give radii up to 255 >> 1.
  size_t offsets[128];
  const int32_t listed = std::min(limit, 127);
  size_t at = 0;
  for (int32_t k = 0; k <= listed; ++k) {
    offsets[k] = at;
    MakeDiscKernel(k, kernels + at, static_cast<float>(k));
    at += static_cast<size_t>(2 * k + 1) * (2 * k + 1);
  }
  for (int32_t y = border; y < src.rows - border; ++y) {
    uint8_t* o = RowOf(dst, y);
    for (int32_t x = border; x < src.cols - border; ++x) {
      const int32_t r = std::min<int32_t>(RowOf(map, y - border)[x - border] >> 1, listed);
      if (r == 0) {
        o[x] = 0;
        continue;
      }
      const int32_t n = 2 * r + 1;
      const float* kr = kernels + offsets[r];
      float a = 0.0f, w = 0.0f;
      for (int32_t dy = -r; dy <= r; ++dy) {
        const uint8_t* s = RowOf(src, y + dy);
        for (int32_t dx = -r; dx <= r; ++dx) {
          const float k = kr[(dy + r) * n + (dx + r)];
          a += k * s[x + dx];
          w += k;
        }
      }
      const float v = std::min(std::max(a / w * factor, 0.0f), 255.0f);
      o[x] = static_cast<uint8_t>(v);
    }
  }
  free(kernels);
}

// The region of the head above a face at quarter scale: rows from the face's height above it to
// about its middle, columns widened by spread on each side, limited to the mask.
struct HeadRegion {
  int32_t left, top, right, bottom;
  int32_t width() const { return right - left + 1; }
  int32_t height() const { return bottom - top + 1; }
};

HeadRegion HeadRegionOf(const KAZ_RECT& rect, const Mat& mask, int32_t spreadDivisor) {
  const int32_t a = rect.left / 4, b = rect.top / 4, c = rect.right / 4, d = rect.bottom / 4;
  const int32_t spread = (c - a) / spreadDivisor;
  HeadRegion h;
  h.top = std::max(2 * b - d, 0);
  h.left = std::max(a - spread, 0);
  h.right = std::min(c + spread, mask.cols - 1);
  // The bottom row is limited to the mask as well: a face at the image's foot would reach one row
  // past it.
  h.bottom = std::min(d - (d - b) / 2, mask.rows - 1);
  return h;
}

bool RegionInside(const HeadRegion& h, const Mat& m) {
  return h.width() >= 1 && h.height() >= 1 && h.left >= 0 && h.top >= 0 && h.right < m.cols &&
         h.bottom < m.rows;
}

int32_t BoxBlur(const Mat& src, Mat& dst, int32_t radius) {
  const KAZ_IMAGE s = MatToImage(src);
  KAZ_IMAGE d = MatToImage(dst);
  return kazBoxBlur(&s, &d, radius, 0, src.rows);
}

}  // namespace

void MakeDiscKernel(int32_t r, float* kernel, float radius) {
  if (kernel == nullptr || r < 0) return;
  static const float kOffsets[4] = {-0.375f, -0.125f, 0.125f, 0.375f};
  const int32_t n = 2 * r + 1;
  std::fill(kernel, kernel + static_cast<size_t>(n) * n, 0.0f);
  const float limit = radius * radius;
  float total = 0.0f;
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < n; ++j) {
      for (float oy : kOffsets) {
        for (float ox : kOffsets) {
          const float dy = static_cast<float>(i - r) + oy;
          const float dx = static_cast<float>(j - r) + ox;
          if (dy * dy + dx * dx <= limit) {
            kernel[i * n + j] += 1.0f;
            total += 1.0f;
          }
        }
      }
    }
  }
  for (int32_t i = 0; i < n * n; ++i) kernel[i] /= total;
}

void DiscBlurRadiusMapX30(const Mat& src, Mat& dst, const Mat& map, int32_t border,
                          int32_t maxRadius) {
  DiscBlurRadiusMap(src, dst, map, border, maxRadius, 30.0f);
}

void DiscBlurRadiusMapX10(const Mat& src, Mat& dst, const Mat& map, int32_t border,
                          int32_t maxRadius) {
  DiscBlurRadiusMap(src, dst, map, border, maxRadius, 10.0f);
}

int32_t SobelMagnitude(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height) {
  if (src == nullptr || dst == nullptr || width < 2 || height < 2) return -1;
  CopySobelBorder(src, dst, width, height);
  for (int32_t y = 1; y < height - 1; ++y) {
    const uint8_t* a = src + static_cast<size_t>(y - 1) * width;
    const uint8_t* b = a + width;
    const uint8_t* c = b + width;
    uint8_t* o = dst + static_cast<size_t>(y) * width;
    int32_t x = 1;
    for (; x + 8 <= width - 1; x += 8) {
      auto wide = [](const uint8_t* p) { return vreinterpretq_s16_u16(vmovl_u8(vld1_u8(p))); };
      const int16x8_t al = wide(a + x - 1), am = wide(a + x), ar = wide(a + x + 1);
      const int16x8_t bl = wide(b + x - 1), br = wide(b + x + 1);
      const int16x8_t cl = wide(c + x - 1), cm = wide(c + x), cr = wide(c + x + 1);
      const int16x8_t right = vaddq_s16(vaddq_s16(ar, cr), vshlq_n_s16(br, 1));
      const int16x8_t left = vaddq_s16(vaddq_s16(al, cl), vshlq_n_s16(bl, 1));
      const int16x8_t top = vaddq_s16(vaddq_s16(al, ar), vshlq_n_s16(am, 1));
      const int16x8_t bottom = vaddq_s16(vaddq_s16(cl, cr), vshlq_n_s16(cm, 1));
      const int16x8_t sum = vaddq_s16(vabsq_s16(vsubq_s16(right, left)),
                                      vabsq_s16(vsubq_s16(top, bottom)));
      vst1_u8(o + x, vqmovun_s16(vshrq_n_s16(sum, 1)));
    }
    ref::SobelMagnitudeRow(a, b, c, o, x, width);
  }
  return 0;
}

int32_t SobelMagnitudeDirection(const uint8_t* src, int32_t width, int32_t height, int32_t stride,
                                uint8_t* mag, uint8_t* dir) {
  if (src == nullptr || mag == nullptr || dir == nullptr || width < 1 || height < 1 ||
      stride < width)
    return -1;
  for (int32_t y = 1; y < height - 1; ++y) {
    const uint8_t* a = src + static_cast<ptrdiff_t>(y - 1) * stride;
    const uint8_t* b = a + stride;
    const uint8_t* c = b + stride;
    uint8_t* m = mag + static_cast<ptrdiff_t>(y) * stride;
    uint8_t* d = dir + static_cast<ptrdiff_t>(y) * stride;
    for (int32_t x = 1; x < width - 1; ++x) {
      int32_t gx, gy;
      ref::SobelGradient(a, b, c, x, &gx, &gy);
      // Arc tangent and product in single precision, the division by pi in double.
      const float degrees180 = atan2f(static_cast<float>(gy), static_cast<float>(gx)) * 180.0f;
      const double angle = static_cast<double>(degrees180) / 3.141592654;
      d[x] = static_cast<uint8_t>(std::min(std::max(angle, 0.0), 255.0));
      const float len = sqrtf(static_cast<float>(gx * gx + gy * gy)) * 0.5f;
      m[x] = static_cast<uint8_t>(std::min(static_cast<int32_t>(len), 255));
    }
  }
  return 0;
}

int64_t RectArea(const KAZ_RECT* rect) {
  if (rect == nullptr) return 0;
  return (int64_t{rect->bottom} - rect->top) * (int64_t{rect->right} - rect->left);
}

void ClearFlatMaskInRect(KAZ_RECT rect, Mat& mask, const Mat& guide) {
  if (!Gray8(mask) || !Gray8(guide)) return;
  const HeadRegion h = HeadRegionOf(rect, mask, 4);
  if (!RegionInside(h, mask) || !RegionInside(h, guide)) return;
  const int32_t W = h.width(), H = h.height();
  const size_t count = static_cast<size_t>(W) * H;
  uint8_t* r = static_cast<uint8_t*>(calloc(count, 1));
  // The gradient planes' unwritten border counts as 0.
  uint8_t* mag = static_cast<uint8_t*>(calloc(count, 1));
  uint8_t* dir = static_cast<uint8_t*>(calloc(count, 1));
  if (r != nullptr && mag != nullptr && dir != nullptr) {
    for (int32_t i = 0; i < H; ++i) {
      const uint8_t* m = RowOf(mask, h.top + i) + h.left;
      const uint8_t* g = RowOf(guide, h.top + i) + h.left;
      for (int32_t j = 0; j < W; ++j) r[static_cast<size_t>(i) * W + j] = m[j] < 51 ? 0 : g[j];
    }
    SobelMagnitudeDirection(r, W, H, W, mag, dir);
    int64_t s = 0, n = 0;
    for (int32_t i = 0; i < H; ++i) {
      const uint8_t* m = RowOf(mask, h.top + i) + h.left;
      for (int32_t j = 0; j < W; ++j) {
        s += mag[static_cast<size_t>(i) * W + j] * m[j] / 255;
        n += m[j] >= 51;
      }
    }
    if (n > 0 && static_cast<float>(s) / static_cast<float>(n) < 23.0f) {
      for (int32_t i = 0; i < H; ++i) {
        uint8_t* m = RowOf(mask, h.top + i) + h.left;
        for (int32_t j = 0; j < W; ++j)
          if (m[j] < 200) m[j] = 0;
      }
    }
  }
  free(r);
  free(mag);
  free(dir);
}

void RefineMaskRectQuarter(KAZ_RECT rect, const Mat& mask, Mat& dst, const Mat& other,
                           const Mat& guide) {
  if (!Gray8(mask) || !Gray8(dst) || !Gray8(other) || !Gray8(guide)) return;
  const HeadRegion h = HeadRegionOf(rect, mask, 2);
  const int32_t W = h.width(), H = h.height();
  if (H < 10 || W < 10) return;
  if (!RegionInside(h, mask) || !RegionInside(h, guide)) return;
  // B: the region's mask over H rows, then 21 rows of 255.
  Mat b(H + 21, W, 0), b2(H + 21, W, 0), b3(H + 21, W, 0), u(2 * (H + 21), 2 * W, 0);
  Mat r1(H, W, 0), sob(H, W, 0);
  if (b.data == nullptr || b2.data == nullptr || b3.data == nullptr || u.data == nullptr ||
      r1.data == nullptr || sob.data == nullptr)
    return;
  for (int32_t i = 0; i < H + 21; ++i) {
    uint8_t* row = RowOf(b, i);
    if (i >= H) {
      memset(row, 255, static_cast<size_t>(W));
      continue;
    }
    const uint8_t* m = RowOf(mask, h.top + i) + h.left;
    const uint8_t* g = RowOf(guide, h.top + i) + h.left;
    memcpy(row, m, static_cast<size_t>(W));
    uint8_t* o = RowOf(r1, i);
    for (int32_t j = 0; j < W; ++j) o[j] = m[j] > 50 ? g[j] : 0;
  }
  SobelMagnitude(r1.data, sob.data, W, H);
  int64_t s = 0, n = 0;
  for (int32_t i = 0; i < H; ++i) {
    const uint8_t* bb = RowOf(b, i);
    const uint8_t* ss = RowOf(sob, i);
    for (int32_t j = 0; j < W; ++j) {
      n += bb[j] > 50;
      s += (ss[j] * bb[j]) >> 8;
    }
  }
  // A refused blur or resize would leave its plane unwritten: nothing changes then.
  if (BoxBlur(b, b2, 9) != 0 || BoxBlur(b2, b3, 9) != 0 || BoxBlur(b3, b, 9) != 0) return;
  const KAZ_IMAGE from = MatToImage(b);
  KAZ_IMAGE to = MatToImage(u);
  if (kazResizeBilinear(&from, &to, 2) != 0) return;
  if (n == 0 || !(static_cast<double>(static_cast<float>(s) / static_cast<float>(n)) < 29.9))
    return;
  for (int32_t k = 0; k < u.rows; ++k) {
    const int32_t y = 2 * h.top + k;
    if (y >= dst.rows || y >= other.rows) break;
    uint8_t* d = RowOf(dst, y);
    const uint8_t* p = RowOf(other, y);
    const uint8_t* a = RowOf(u, k);
    for (int32_t j = 0; j < u.cols; ++j) {
      const int32_t x = 2 * h.left + j;
      if (x >= dst.cols || x >= other.cols) break;
      d[x] = static_cast<uint8_t>((a[j] * d[x] + (255 - a[j]) * p[x]) >> 8);
    }
  }
}
