// resize_v1_rows_ref.cpp: scalar forms of the second-generation row kernels (resize_v1_rows.h),
// one sample at a time in the arithmetic order the vector forms keep.
#include <string.h>

#include <algorithm>

#include "src/imgproc/resize_v1_rows.h"

namespace {

const uint8_t kFiveWeights[5] = {0, 51, 102, 153, 204};
const float kQuarterPhases[4] = {0.125f, 0.375f, 0.625f, 0.875f};

// (a * (7 - 2p) + b * (1 + 2p) + 4) >> 3: one eighth-weighted step of the 4x upscales.
inline uint8_t Eighths(int32_t a, int32_t b, int32_t p) {
  return static_cast<uint8_t>((a * (7 - 2 * p) + b * (1 + 2 * p) + 4) >> 3);
}

// 32-bit products and sums that wrap like the hardware's, without signed overflow.
inline int32_t WrapMulAdd(int32_t a, int32_t wa, int32_t b, int32_t wb) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(wa) +
                              static_cast<uint32_t>(b) * static_cast<uint32_t>(wb));
}

// ch interleaved bytes per pixel, products kept to 16 bits.
void BilinearRowPacked(int32_t ch, const uint8_t* srcRow, uint16_t* out, int32_t dstW,
                       const uint16_t* x0, const uint16_t* x1, const uint16_t* w, int32_t shift) {
  const uint32_t unit = 1u << shift;
  for (int32_t i = 0; i < dstW; ++i)
    for (int32_t c = 0; c < ch; ++c)
      out[ch * i + c] = static_cast<uint16_t>(srcRow[x0[i] + c] * (unit - w[i]) + srcRow[x1[i] + c] * w[i]);
}

}  // namespace

namespace ref {

void kazBilinearRowGray8(const uint8_t* src, uint8_t* out, int32_t dstW, const uint16_t* x0,
                         const uint16_t* x1, const uint16_t* w) {
  for (int32_t i = 0; i < dstW; ++i)
    out[i] = static_cast<uint8_t>((src[x0[i]] * (256 - w[i]) + src[x1[i]] * w[i] + 128) >> 8);
}

int32_t kazUpscale5xVectorColumns(const uint8_t* upper, const uint8_t* lower, uint8_t* dst,
                                  int32_t dstStride, const uint8_t* wy, int32_t n,
                                  int32_t dstW) {
  int32_t start = 2;
  if (dstW < 82) return start;
  for (; start < dstW - 79; start += 40) {
    const int32_t x = (start - 2) / 5;
    for (int32_t k = 0; k < 40; ++k) {
      const int32_t q = x + k / 5, wx = kFiveWeights[k % 5];
      const int32_t hu = (upper[q] * (256 - wx) + upper[q + 1] * wx + 128) >> 8;
      const int32_t hv = (lower[q] * (256 - wx) + lower[q + 1] * wx + 128) >> 8;
      for (int32_t r = 0; r < n; ++r) {
        dst[static_cast<int64_t>(r) * dstStride + start + k] =
            static_cast<uint8_t>((hu * (256 - wy[r]) + hv * wy[r] + 128) >> 8);
      }
    }
  }
  return start;
}

void kazUpscale4xInteriorRows(int32_t ch, const uint8_t* upper, const uint8_t* lower,
                              uint8_t* dst, int32_t dstStride, int32_t srcW) {
  for (int32_t x = 0; x + 1 < srcW; ++x)
    for (int32_t p = 0; p < 4; ++p)
      for (int32_t c = 0; c < ch; ++c) {
        const int32_t hu = Eighths(upper[x * ch + c], upper[(x + 1) * ch + c], p);
        const int32_t hv = Eighths(lower[x * ch + c], lower[(x + 1) * ch + c], p);
        for (int32_t r = 0; r < 4; ++r)
          dst[static_cast<int64_t>(r) * dstStride + (4 * x + 2 + p) * ch + c] = Eighths(hu, hv, r);
      }
}

void kazUpscale4xInteriorRow(int32_t ch, const uint8_t* src, uint8_t* dst, int32_t srcW) {
  for (int32_t x = 0; x + 1 < srcW; ++x)
    for (int32_t p = 0; p < 4; ++p)
      for (int32_t c = 0; c < ch; ++c)
        dst[(4 * x + 2 + p) * ch + c] = Eighths(src[x * ch + c], src[(x + 1) * ch + c], p);
}

void kazDownscale4Row(int32_t ch, int32_t first, const uint8_t* top, const uint8_t* bottom,
                      uint8_t* dst, int32_t n) {
  for (int32_t x = 0; x < n; ++x)
    for (int32_t c = 0; c < ch; ++c) {
      const int32_t l = (4 * x + first) * ch + c, r = l + ch;
      dst[x * ch + c] = static_cast<uint8_t>((top[l] + top[r] + bottom[l] + bottom[r]) >> 2);
    }
}

void kazBilinearRowInt32(const int32_t* src, int32_t* out, int32_t n, const uint16_t* x0,
                         const uint16_t* x1, const int32_t* w) {
  for (int32_t i = 0; i < n; ++i) out[i] = WrapMulAdd(src[x0[i]], 256 - w[i], src[x1[i]], w[i]);
}

void kazLerpRowsInt32(const int32_t* a, const int32_t* b, int32_t* out, int32_t n, int32_t wy) {
  const int32_t blocks = n & ~3;
  for (int32_t i = 0; i < n; ++i) {
    // A * 256 saturates in the whole groups of four and wraps in the rest (on purpose).
    const int64_t scaled = static_cast<int64_t>(a[i]) * 256;
    const uint32_t a256 =
        i < blocks ? static_cast<uint32_t>(std::min<int64_t>(std::max<int64_t>(scaled, INT32_MIN),
                                                             INT32_MAX))
                   : static_cast<uint32_t>(a[i]) << 8;
    const uint32_t d = (static_cast<uint32_t>(b[i]) - static_cast<uint32_t>(a[i])) *
                       static_cast<uint32_t>(wy);
    out[i] = static_cast<int32_t>(a256 + d + 32768u) >> 16;
  }
}

void kazBilinearRowFloat(const float* src, float* out, int32_t n, const uint16_t* x0,
                         const uint16_t* x1, const float* w) {
  const int32_t blocks = n & ~3;
  for (int32_t i = 0; i < n; ++i) {
    const float s0 = src[x0[i]], s1 = src[x1[i]];
    out[i] = i < blocks ? s0 + w[i] * (s1 - s0) : (1.0f - w[i]) * s0 + w[i] * s1;
  }
}

void kazLerpRowsFloat(const float* a, const float* b, float* out, int32_t n, float w) {
  const int32_t blocks = n & ~3;
  for (int32_t i = 0; i < n; ++i)
    out[i] = i < blocks ? (1.0f - w) * a[i] + w * b[i] : a[i] + (b[i] - a[i]) * w;
}

void kazBilinearRowInt32Wide(const int32_t* src, int64_t* out, int32_t n, const uint16_t* x0,
                             const uint16_t* x1, const int32_t* w) {
  for (int32_t i = 0; i < n; ++i)
    out[i] = static_cast<int64_t>(src[x0[i]]) * (256 - w[i]) + static_cast<int64_t>(src[x1[i]]) * w[i];
}

void kazLerpRowsInt64(const int64_t* a, const int64_t* b, int32_t* out, int32_t n, int32_t wy) {
  for (int32_t i = 0; i < n; ++i)
    out[i] = static_cast<int32_t>((a[i] * 256 + (b[i] - a[i]) * wy + 32768) >> 16);
}

void kazBilinearRowC3(const uint8_t* srcRow, uint16_t* out, int32_t dstW, const uint16_t* x0,
                      const uint16_t* x1, const uint16_t* w, int32_t shift) {
  BilinearRowPacked(3, srcRow, out, dstW, x0, x1, w, shift);
}

void kazBilinearRowC4(const uint8_t* srcRow, uint16_t* out, int32_t dstW, const uint16_t* x0,
                      const uint16_t* x1, const uint16_t* w, int32_t shift) {
  BilinearRowPacked(4, srcRow, out, dstW, x0, x1, w, shift);
}

void kazBilinearRowF(int32_t ch, const float* srcRow, float* out, int32_t dstW,
                     const uint16_t* x0, const uint16_t* x1, const float* w) {
  for (int32_t i = 0; i < dstW; ++i)
    for (int32_t c = 0; c < ch; ++c)
      out[ch * i + c] = srcRow[x0[i] + c] * (1.0f - w[i]) + srcRow[x1[i] + c] * w[i];
}

void kazBlendRowsF(const float* a, const float* b, float* out, int32_t n, float wy) {
  for (int32_t k = 0; k < n; ++k) out[k] = a[k] * (1.0f - wy) + b[k] * wy;
}

void kazUpscale4xFRow(int32_t ch, const float* a, const float* b, float wy, float* dst,
                      int32_t srcW) {
  for (int32_t c = 0; c < ch; ++c) dst[c] = dst[ch + c] = a[c] * (1.0f - wy) + b[c] * wy;
  for (int32_t j = 2; j < 4 * srcW; ++j) {
    const int32_t k = (j - 2) >> 2, p = std::min(k + 1, srcW - 1);
    const float t = kQuarterPhases[(j - 2) & 3];
    for (int32_t c = 0; c < ch; ++c) {
      const float ak = a[k * ch + c], bk = b[k * ch + c];
      const float top = ak + t * (a[p * ch + c] - ak);
      const float bottom = bk + t * (b[p * ch + c] - bk);
      dst[j * ch + c] = top + wy * (bottom - top);
    }
  }
}

void kazDownscale4xFRow(int32_t ch, int32_t first, const float* top, const float* bottom,
                        float* dst, int32_t n) {
  for (int32_t x = 0; x < n; ++x)
    for (int32_t c = 0; c < ch; ++c) {
      const int32_t l = (4 * x + first) * ch + c, r = l + ch;
      dst[x * ch + c] = ((top[l] + top[r]) + (bottom[l] + bottom[r])) * 0.25f;
    }
}

}  // namespace ref
