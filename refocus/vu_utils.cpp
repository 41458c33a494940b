// vu_utils.cpp: chroma plane split and merge, clearing of padded borders, the depth-to-radius map,
// and small plane helpers (unmasked-value search, min/max, shifted 2x row, 8-lane blend).
#include <string.h>

#include <algorithm>

#include "base/simd.h"
#include "refocus/refocus_internal.h"
#include "refocus/subject_mask.h"

void SplitVU(uint8_t* a, uint8_t* b, const uint8_t* src, int32_t w, int32_t h, int32_t sp) {
  if (a == nullptr || b == nullptr || src == nullptr || w < 1) return;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = src + static_cast<ptrdiff_t>(y) * 2 * sp;
    uint8_t* ar = a + static_cast<ptrdiff_t>(y) * w;
    uint8_t* br = b + static_cast<ptrdiff_t>(y) * w;
    int32_t x = 0;
    for (; x + 8 <= w; x += 8) {
      const uint8x8x2_t p = vld2_u8(s + 2 * x);
      vst1_u8(ar + x, p.val[1]);
      vst1_u8(br + x, p.val[0]);
    }
    for (; x < w; ++x) {
      ar[x] = s[2 * x + 1];
      br[x] = s[2 * x];
    }
  }
}

void MergeVU(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t w, int32_t h, int32_t dp) {
  if (dst == nullptr || a == nullptr || b == nullptr || w < 1) return;
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* d = dst + static_cast<ptrdiff_t>(y) * 2 * dp;
    const uint8_t* ar = a + static_cast<ptrdiff_t>(y) * w;
    const uint8_t* br = b + static_cast<ptrdiff_t>(y) * w;
    int32_t x = 0;
    for (; x + 8 <= w; x += 8) {
      uint8x8x2_t p;
      p.val[0] = vld1_u8(br + x);
      p.val[1] = vld1_u8(ar + x);
      vst2_u8(d + 2 * x, p);
    }
    for (; x < w; ++x) {
      d[2 * x] = br[x];
      d[2 * x + 1] = ar[x];
    }
  }
}

void ClearPaddedBorder(uint8_t* data, int32_t c, int32_t r, int32_t e, int32_t p) {
  if (data == nullptr || p < 1 || c < 1 || r < 1 || e < 1) return;
  const size_t rowBytes = static_cast<size_t>(c) * static_cast<size_t>(e);
  const int32_t band = std::min(p, r);
  memset(data, 0, rowBytes * static_cast<size_t>(band));
  // Sides of the middle rows; a pad wider than the row clears the whole row.
  const size_t side = std::min(static_cast<size_t>(p) * static_cast<size_t>(e), rowBytes);
  for (int32_t y = p; y < r - p; ++y) {
    uint8_t* row = data + rowBytes * static_cast<size_t>(y);
    memset(row, 0, side);
    memset(row + rowBytes - side, 0, side);
  }
  const int32_t last = std::max(r - p, 0);
  memset(data + rowBytes * static_cast<size_t>(last), 0,
         rowBytes * static_cast<size_t>(r - last));
}

void ClearPaddedBorderHalf(uint8_t* data, int32_t c, int32_t r, int32_t e, int32_t p) {
  ClearPaddedBorder(data, c, r, e, p / 2);
}

void DepthToRadiusMap(const Mat& src, Mat& dst, int32_t level) {
  DepthToRadiusMapRows(src, dst, level, 0, INT32_MAX);
}

void DepthToRadiusMapRows(const Mat& src, Mat& dst, int32_t level, int32_t row0, int32_t row1) {
  if (src.data == nullptr || dst.data == nullptr) return;
  for (int32_t y = row0 < 0 ? 0 : row0; y < src.rows && y < row1; ++y) {
    const uint8_t* s = src.data + static_cast<ptrdiff_t>(y) * src.step;
    uint8_t* d = dst.data + static_cast<ptrdiff_t>(y) * dst.step;
    for (int32_t x = 0; x < src.cols; ++x) {
      if (s[x] == 128) {
        d[x] = 2;  // the undecided value always maps to radius 2
        continue;
      }
      const int64_t t = 32768 + int64_t{level} * 257 * s[x];
      d[x] = t < 0 ? 0 : (t > 16777215 ? 255 : static_cast<uint8_t>(t >> 16));
    }
  }
}

void DepthToRadiusMapEx(const Mat& src, Mat& dst, int32_t, int32_t, int32_t, int32_t level) {
  DepthToRadiusMap(src, dst, level);
}

uint8_t FindUnmaskedValue(int32_t x, int32_t n, int32_t threshold, const uint8_t* mask,
                          const uint8_t* value) {
  for (int32_t p = x - 1; p >= 0; --p)
    if (mask[p] == 0 && value[p] > threshold) return value[p];
  for (int32_t p = x + 1; p < n; ++p)
    if (mask[p] == 0 && value[p] > threshold) return value[p];
  return value[x];
}

void PlaneMinMax(const Mat& plane, float* minMax) {
  if (minMax == nullptr) return;
  uint8_t lo = 255, hi = 0;
  if (plane.data != nullptr) {
    for (int32_t y = 0; y < plane.rows; ++y) {
      const uint8_t* r = plane.data + static_cast<ptrdiff_t>(y) * plane.step;
      for (int32_t x = 0; x < plane.cols; ++x) {
        lo = std::min(lo, r[x]);
        hi = std::max(hi, r[x]);
      }
    }
  }
  minMax[0] = static_cast<float>(lo);
  minMax[1] = static_cast<float>(hi);
}

void UpsampleRow2xShifted(const uint8_t* src, uint8_t* dst, int32_t n) {
  if (src == nullptr || dst == nullptr || n < 1) return;
  dst[0] = dst[1] = src[0];
  for (int32_t k = 1; k < n; ++k) dst[2 * k] = dst[2 * k + 1] = src[k - 1];
}

uint8x8_t BlendU8x8(uint8x8_t a, uint8x8_t b, uint8x8_t c) {
  // b (256 - a) + c a = (b << 8) - b a + c a, at most 65280 in 16 bits.
  uint16x8_t acc = vshlq_n_u16(vmovl_u8(b), 8);
  acc = vmlsl_u8(acc, b, a);
  acc = vmlal_u8(acc, c, a);
  return vshrn_n_u16(acc, 8);
}

void BlendU8x8Store(const uint8_t* b, uint8_t* out, uint8x8_t a, uint8x8_t c) {
  vst1_u8(out, BlendU8x8(a, vld1_u8(b), c));
}
