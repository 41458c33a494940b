// resample2x.cpp: the 2x resampling kernels. The one-channel bilinear upsample and box downsamples
// run on the image library's exact-ratio row kernels (same arithmetic); the three-channel box and
// the corner-aligned upsamples are NEON here (8 pixels per step, unsigned 16-bit sums), with tails
// in the scalar forms of resample2x_ref.cpp or a recomputed last block. No kernel reads past the
// pixels its formula names.
#include "cpufilters/resample2x.h"

#include <stddef.h>
#include <string.h>

#include "base/simd.h"
#include "cpufilters/cpufilters_internal.h"
#include "src/kaz_resize_bilinear.h"

namespace {

inline const uint8_t* Row(const uint8_t* p, ptrdiff_t y, int32_t step) { return p + y * step; }
inline uint8_t* Row(uint8_t* p, ptrdiff_t y, int32_t step) { return p + y * step; }

// o(2x) = o(2x+1) = s(x).
void DoubleRow(uint8_t* o, const uint8_t* s, int32_t width) {
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const uint8x16_t v = vld1q_u8(s + x);
    uint8x16x2_t p;
    p.val[0] = v;
    p.val[1] = v;
    vst2q_u8(o + 2 * x, p);
  }
  for (; x < width; ++x) o[2 * x] = o[2 * x + 1] = s[x];
}

// Eight three-channel outputs of the 2x box from 16 source pixels at r0, r1.
inline uint8x8x3_t Box2x8C3(const uint8_t* r0, const uint8_t* r1) {
  const uint8x16x3_t a = vld3q_u8(r0);
  const uint8x16x3_t b = vld3q_u8(r1);
  uint8x8x3_t o;
  for (int c = 0; c < 3; ++c) {
    o.val[c] = vrshrn_n_u16(vaddq_u16(vpaddlq_u8(a.val[c]), vpaddlq_u8(b.val[c])), 2);
  }
  return o;
}

// Eight pixels of row p starting at x and their right neighbours (the last pixel replicated).
inline uint8x8_t RightNeighbours(const uint8_t* p, int32_t x, int32_t width, uint8x8_t cur) {
  if (x + 8 < width) return vld1_u8(p + x + 1);
  return vext_u8(cur, vdup_n_u8(p[width - 1]), 1);
}

// The same per channel of three-byte pixels, n pixels in the row.
inline uint8x8x3_t RightNeighboursC3(const uint8_t* p, int32_t x, int32_t n,
                                     const uint8x8x3_t& cur) {
  if (x + 8 < n) return vld3_u8(p + 3 * (x + 1));
  uint8x8x3_t r;
  for (int c = 0; c < 3; ++c) r.val[c] = vext_u8(cur.val[c], vdup_n_u8(p[3 * (n - 1) + c]), 1);
  return r;
}

// Top output row of the corner-aligned three-channel upsample.
void LinearC3TopRow(const uint8_t* t, uint8_t* o, int32_t n) {
  int32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    const uint8x8x3_t t0 = vld3_u8(t + 3 * x);
    const uint8x8x3_t t1 = RightNeighboursC3(t, x, n, t0);
    uint8x16x3_t out;
    for (int c = 0; c < 3; ++c) {
      const uint8x8x2_t z = vzip_u8(t0.val[c], vrhadd_u8(t0.val[c], t1.val[c]));
      out.val[c] = vcombine_u8(z.val[0], z.val[1]);
    }
    vst3q_u8(o + 6 * x, out);
  }
  ref::UpScale2LinearC3Cols(t, nullptr, o, nullptr, x, n);
}

}  // namespace

// Each source row pair is one interior band row of the image library's 2x kernel, which has the
// same 9:3:3:1 arithmetic and edge-column copies.
void UpScale2BilinearRows(const uint8_t* src, uint8_t* dst, int32_t width, int32_t rows,
                          int32_t srcStep, int32_t dstStep) {
  if (width < 1) return;
  for (int32_t i = 0; i < rows; ++i) {
    kazBilinearUp2Band(Row(dst, 2 * static_cast<ptrdiff_t>(i), dstStep), Row(src, i, srcStep),
                       width, srcStep, dstStep, 0, 0);
  }
}

void UpScale2Bilinear(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height,
                      int32_t srcStep, int32_t dstStep, int32_t firstBand, int32_t lastBand) {
  if (width < 1 || height < 1) return;
  const int32_t first = firstBand ? 1 : 0;
  if (first) DoubleRow(dst, src, width);
  UpScale2BilinearRows(Row(src, first, srcStep), Row(dst, 2 * first, dstStep), width,
                       height - first, srcStep, dstStep);
  if (lastBand) {
    DoubleRow(Row(dst, 2 * static_cast<ptrdiff_t>(height) - 1, dstStep),
              Row(src, height - 1, srcStep), width);
  }
}

void UpScale2BilinearWhole(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height,
                           int32_t srcStep, int32_t dstStep) {
  UpScale2Bilinear(dst, src, width, height, srcStep, dstStep, 1, 1);
}

// The image library's exact 1/2 kernel computes these outputs with the same rounding.
void DownScale2Average(uint8_t* dst, const uint8_t* src, int32_t srcWidth, int32_t srcHeight,
                       int32_t srcStep, int32_t dstStep) {
  kazBilinearDown2Rows(dst, src, srcWidth, srcHeight, srcStep, dstStep);
}

void DownScale2AverageTwin(uint8_t* dst, const uint8_t* src, int32_t srcWidth, int32_t srcHeight,
                           int32_t srcStep, int32_t dstStep) {
  DownScale2Average(dst, src, srcWidth, srcHeight, srcStep, dstStep);
}

// As the image library's exact 1/4 kernel: rounded 2x2 means, then their rounded mean.
void DownScale4Average(uint8_t* dst, const uint8_t* src, int32_t srcWidth, int32_t srcHeight,
                       int32_t srcStep, int32_t dstStep) {
  kazBilinearDown4Rows(dst, src, srcWidth, srcHeight, srcStep, dstStep);
}

// 8 output pixels (24 bytes) from 48 source bytes per step; the last 24 output bytes recomputed.
void DownScale2AverageC3(uint8_t* dst, const uint8_t* src, int32_t srcWidthBytes,
                         int32_t srcHeight, int32_t srcStep, int32_t dstStep) {
  if (srcHeight < 2) return;
  const int32_t dw = srcWidthBytes / 6;
  const int32_t dh = srcHeight / 2;
  if (dw < 8) {
    ref::DownScale2AverageC3(dst, src, srcWidthBytes, srcHeight, srcStep, dstStep);
    return;
  }
  for (int32_t j = 0; j < dh; ++j) {
    const uint8_t* s0 = Row(src, 2 * j, srcStep);
    const uint8_t* s1 = Row(src, 2 * j + 1, srcStep);
    uint8_t* o = Row(dst, j, dstStep);
    OverlappedBlocks8(dw, [&](int32_t x) { vst3_u8(o + 3 * x, Box2x8C3(s0 + 6 * x, s1 + 6 * x)); });
  }
}

void DownScale2AverageC3Twin(uint8_t* dst, const uint8_t* src, int32_t srcWidthBytes,
                             int32_t srcHeight, int32_t srcStep, int32_t dstStep) {
  DownScale2AverageC3(dst, src, srcWidthBytes, srcHeight, srcStep, dstStep);
}

// Blocks of 8 source columns; the block holding the last column takes that column as its own
// right neighbour. Widths that are not a multiple of 8 finish with the scalar formula.
void UpScale2LinearC1(const uint8_t* src, uint8_t* dst, int32_t width, int32_t rows,
                      int32_t srcStep, int32_t dstStep) {
  if (width < 1) return;
  for (int32_t i = 0; i < rows; ++i) {
    const uint8_t* t = Row(src, i, srcStep);
    const uint8_t* b = Row(src, i + 1, srcStep);
    uint8_t* o0 = Row(dst, 2 * i, dstStep);
    uint8_t* o1 = Row(dst, 2 * i + 1, dstStep);
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
      const uint8x8_t t0 = vld1_u8(t + x);
      const uint8x8_t b0 = vld1_u8(b + x);
      const uint8x8_t t1 = RightNeighbours(t, x, width, t0);
      const uint8x8_t b1 = RightNeighbours(b, x, width, b0);
      uint8x8x2_t top, bot;
      top.val[0] = t0;
      top.val[1] = vrhadd_u8(t0, t1);
      bot.val[0] = vrhadd_u8(t0, b0);
      bot.val[1] = vrshrn_n_u16(vaddq_u16(vaddl_u8(t0, t1), vaddl_u8(b0, b1)), 2);
      vst2_u8(o0 + 2 * x, top);
      vst2_u8(o1 + 2 * x, bot);
    }
    ref::UpScale2LinearC1Cols(t, b, o0, o1, x, width);
  }
}

void UpScale2LinearC3(const uint8_t* src, uint8_t* dst, int32_t widthBytes, int32_t rows,
                      int32_t srcStep, int32_t dstStep) {
  const int32_t n = widthBytes / 3;
  if (n < 1) return;
  for (int32_t i = 0; i < rows; ++i) {
    const uint8_t* t = Row(src, i, srcStep);
    const uint8_t* b = Row(src, i + 1, srcStep);
    uint8_t* o0 = Row(dst, 2 * i, dstStep);
    uint8_t* o1 = Row(dst, 2 * i + 1, dstStep);
    LinearC3TopRow(t, o0, n);
    int32_t x = 0;
    for (; x + 8 <= n; x += 8) {
      const uint8x8x3_t t0 = vld3_u8(t + 3 * x);
      const uint8x8x3_t b0 = vld3_u8(b + 3 * x);
      const uint8x8x3_t t1 = RightNeighboursC3(t, x, n, t0);
      const uint8x8x3_t b1 = RightNeighboursC3(b, x, n, b0);
      uint8x16x3_t out;
      for (int c = 0; c < 3; ++c) {
        const uint8x8_t even = vrhadd_u8(t0.val[c], b0.val[c]);
        const uint8x8_t odd = vrshrn_n_u16(
            vaddq_u16(vaddl_u8(t0.val[c], t1.val[c]), vaddl_u8(b0.val[c], b1.val[c])), 2);
        const uint8x8x2_t z = vzip_u8(even, odd);
        out.val[c] = vcombine_u8(z.val[0], z.val[1]);
      }
      vst3q_u8(o1 + 6 * x, out);
    }
    ref::UpScale2LinearC3Cols(t, b, nullptr, o1, x, n);
  }
}

void UpScale2LinearC3LastRow(const uint8_t* src, uint8_t* dst, int32_t widthBytes,
                             int32_t unused, int32_t dstStep) {
  const int32_t n = widthBytes / 3;
  if (n < 1) return;
  LinearC3TopRow(src, dst, n);
  memcpy(dst + dstStep, dst, 6 * static_cast<size_t>(n));
}
