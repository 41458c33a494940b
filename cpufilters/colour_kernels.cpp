// colour_kernels.cpp: the Q14 YUV / B, G, R converters, plane merge and split, and mask
// binarisation. Yuv444ToBgr, MergePlanesToC3 and SplitC3ToPlanes take 16 pixels per NEON step
// (32-bit lanes for the colour arithmetic, three-way interleaving loads and stores) and finish
// each row with the scalar form; a row whose output overlaps one of its inputs runs scalar.
#include "cpufilters/colour_kernels.h"

#include <stddef.h>

#include "base/simd.h"

namespace {

inline const uint8_t* RowAt(const uint8_t* p, int32_t y, int32_t stride) {
  return p + static_cast<ptrdiff_t>(y) * stride;
}
inline uint8_t* RowAt(uint8_t* p, int32_t y, int32_t stride) {
  return p + static_cast<ptrdiff_t>(y) * stride;
}

// Byte ranges [a, a + na) and [b, b + nb) share a byte.
inline bool Overlaps(const void* a, size_t na, const void* b, size_t nb) {
  const uintptr_t pa = reinterpret_cast<uintptr_t>(a);
  const uintptr_t pb = reinterpret_cast<uintptr_t>(b);
  return pa < pb + nb && pb < pa + na;
}

// The vector step of a row of w pixels may run: w >= 16 and the packed row (3w bytes) shares no
// byte with any of the three plane rows (w bytes each).
inline bool VectorRowOk(const void* packed, const void* a, const void* b, const void* c,
                        int32_t width) {
  const size_t w = static_cast<size_t>(width);
  return width >= 16 && !Overlaps(packed, 3 * w, a, w) && !Overlaps(packed, 3 * w, b, w) &&
         !Overlaps(packed, 3 * w, c, w);
}

// Four pixels: (y x 16384 + 8192 + c_u x du + c_v x dv) >> 14, clamped to 0..255 by
// compare-and-select.
inline int32x4_t Channel(int32x4_t yy, int32x4_t du, int32x4_t dv, int32_t cu, int32_t cv) {
  int32x4_t s = vmlaq_n_s32(vmlaq_n_s32(yy, du, cu), dv, cv);
  s = vshrq_n_s32(s, 14);
  const int32x4_t zero = vdupq_n_s32(0);
  const int32x4_t top = vdupq_n_s32(255);
  s = vbslq_s32(vcltq_s32(s, zero), zero, s);
  return vbslq_s32(vcgtq_s32(s, top), top, s);
}

inline uint8x8_t Narrow8(int32x4_t lo, int32x4_t hi) {
  return vmovn_u16(vreinterpretq_u16_s16(vcombine_s16(vmovn_s32(lo), vmovn_s32(hi))));
}

inline int32x4_t Widen(uint16x4_t v) { return vreinterpretq_s32_u32(vmovl_u16(v)); }

// 8 pixels of the 16-pixel step: B, G, R bytes.
inline void Convert8(uint8x8_t y8, uint8x8_t u8, uint8x8_t v8, uint8x8_t* b, uint8x8_t* g,
                     uint8x8_t* r) {
  const uint16x8_t y16 = vmovl_u8(y8), u16 = vmovl_u8(u8), v16 = vmovl_u8(v8);
  const int32x4_t c128 = vdupq_n_s32(128);
  const int32x4_t bias = vdupq_n_s32(8192);
  int32x4_t yy[2], du[2], dv[2];
  yy[0] = vaddq_s32(vshlq_n_s32(Widen(vget_low_u16(y16)), 14), bias);
  yy[1] = vaddq_s32(vshlq_n_s32(Widen(vget_high_u16(y16)), 14), bias);
  du[0] = vsubq_s32(Widen(vget_low_u16(u16)), c128);
  du[1] = vsubq_s32(Widen(vget_high_u16(u16)), c128);
  dv[0] = vsubq_s32(Widen(vget_low_u16(v16)), c128);
  dv[1] = vsubq_s32(Widen(vget_high_u16(v16)), c128);
  *b = Narrow8(Channel(yy[0], du[0], dv[0], 29049, 0), Channel(yy[1], du[1], dv[1], 29049, 0));
  *g = Narrow8(Channel(yy[0], du[0], dv[0], -5636, -11698),
               Channel(yy[1], du[1], dv[1], -5636, -11698));
  *r = Narrow8(Channel(yy[0], du[0], dv[0], 0, 22987), Channel(yy[1], du[1], dv[1], 0, 22987));
}

}  // namespace

void Yuv444ToBgr(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t srcStride,
                 int32_t width, int32_t height, uint8_t* dst, int32_t dstStride) {
  if (!y || !u || !v || !dst || height < 1 || width < 1) return;
  for (int32_t row = 0; row < height; ++row) {
    const uint8_t* py = RowAt(y, row, srcStride);
    const uint8_t* pu = RowAt(u, row, srcStride);
    const uint8_t* pv = RowAt(v, row, srcStride);
    uint8_t* d = RowAt(dst, row, dstStride);
    int32_t x = 0;
    if (VectorRowOk(d, py, pu, pv, width)) {
      for (; x + 16 <= width; x += 16) {
        const uint8x16_t y16 = vld1q_u8(py + x), u16 = vld1q_u8(pu + x), v16 = vld1q_u8(pv + x);
        uint8x8_t b[2], g[2], r[2];
        Convert8(vget_low_u8(y16), vget_low_u8(u16), vget_low_u8(v16), &b[0], &g[0], &r[0]);
        Convert8(vget_high_u8(y16), vget_high_u8(u16), vget_high_u8(v16), &b[1], &g[1], &r[1]);
        uint8x16x3_t out;
        out.val[0] = vcombine_u8(b[0], b[1]);
        out.val[1] = vcombine_u8(g[0], g[1]);
        out.val[2] = vcombine_u8(r[0], r[1]);
        vst3q_u8(d + 3 * x, out);
      }
    }
    for (; x < width; ++x) YuvQ14ToBgr(py[x], pu[x], pv[x], d + 3 * x);
  }
}

void I420ToBgr(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t yStride,
               int32_t width, int32_t height, uint8_t* dst, int32_t dstStride) {
  if (!y || !u || !v || !dst || height < 1 || width < 1) return;
  const ptrdiff_t cStride = yStride >> 1;
  for (int32_t row = 0; row < height; ++row) {
    const uint8_t* py = RowAt(y, row, yStride);
    const uint8_t* pu = u + (row >> 1) * cStride;
    const uint8_t* pv = v + (row >> 1) * cStride;
    uint8_t* d = RowAt(dst, row, dstStride);
    for (int32_t x = 0; x < width; ++x) YuvQ14ToBgr(py[x], pu[x >> 1], pv[x >> 1], d + 3 * x);
  }
}

void NV21ToBgr(const uint8_t* y, int32_t yStride, const uint8_t* vu, int32_t vuStride,
               int32_t width, int32_t height, uint8_t* dst, int32_t dstStride) {
  if (!y || !vu || !dst || height < 2 || width < 1) return;
  for (int32_t j = 0; j < height / 2; ++j) {
    const uint8_t* c = RowAt(vu, j, vuStride);
    for (int32_t dy = 0; dy < 2; ++dy) {
      const uint8_t* py = RowAt(y, 2 * j + dy, yStride);
      uint8_t* d = RowAt(dst, 2 * j + dy, dstStride);
      for (int32_t k = 0; k < width / 2; ++k) {
        const int32_t vv = c[2 * k], uu = c[2 * k + 1];
        YuvQ14ToBgr(py[2 * k], uu, vv, d + 6 * k);
        YuvQ14ToBgr(py[2 * k + 1], uu, vv, d + 6 * k + 3);
      }
    }
  }
}

void BgrToNV21(const uint8_t* src, int32_t width, int32_t height, int32_t srcStride, uint8_t* y,
               int32_t yStride, uint8_t* vu, int32_t vuStride) {
  if (!src || !y || !vu || height < 2 || width < 1) return;
  for (int32_t j = 0; j < height / 2; ++j) {
    uint8_t* c = RowAt(vu, j, vuStride);
    for (int32_t i = 0; i < width / 2; ++i) {
      int32_t tv = 0, tu = 0;
      for (int32_t k = 0; k < 4; ++k) {
        const int32_t row = 2 * j + (k >> 1), col = 2 * i + (k & 1);
        const uint8_t* p = RowAt(src, row, srcStride) + 3 * col;
        const int32_t b = p[0], g = p[1], r = p[2];
        const int32_t yy = (1868 * b + 9617 * g + 4899 * r + 8192) >> 14;
        RowAt(y, row, yStride)[col] = static_cast<uint8_t>(yy);
        tv += ((r - yy) * 11682 + 8192) >> 14;
        tu += ((b - yy) * 9241 + 8192) >> 14;
      }
      const int32_t vv = (tv + 512) >> 2, uu = (tu + 512) >> 2;
      c[2 * i] = static_cast<uint8_t>(vv < 0 ? 0 : (vv > 255 ? 255 : vv));
      c[2 * i + 1] = static_cast<uint8_t>(uu < 0 ? 0 : (uu > 255 ? 255 : uu));
    }
  }
}

void MergePlanesToC3(const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, int32_t srcStride,
                     int32_t width, int32_t height, uint8_t* dst, int32_t dstStride) {
  if (!p0 || !p1 || !p2 || !dst || height < 1 || width < 1) return;
  for (int32_t row = 0; row < height; ++row) {
    const uint8_t* a = RowAt(p0, row, srcStride);
    const uint8_t* b = RowAt(p1, row, srcStride);
    const uint8_t* c = RowAt(p2, row, srcStride);
    uint8_t* d = RowAt(dst, row, dstStride);
    int32_t x = 0;
    if (VectorRowOk(d, a, b, c, width)) {
      for (; x + 16 <= width; x += 16) {
        uint8x16x3_t out;
        out.val[0] = vld1q_u8(a + x);
        out.val[1] = vld1q_u8(b + x);
        out.val[2] = vld1q_u8(c + x);
        vst3q_u8(d + 3 * x, out);
      }
    }
    for (; x < width; ++x) {
      d[3 * x] = a[x];
      d[3 * x + 1] = b[x];
      d[3 * x + 2] = c[x];
    }
  }
}

void SplitC3ToPlanes(uint8_t* p0, uint8_t* p1, uint8_t* p2, int32_t planeStride, int32_t width,
                     int32_t height, const uint8_t* src, int32_t srcStride) {
  if (!p0 || !p1 || !p2 || !src || height < 1 || width < 1) return;
  const size_t w = static_cast<size_t>(width);
  for (int32_t row = 0; row < height; ++row) {
    uint8_t* a = RowAt(p0, row, planeStride);
    uint8_t* b = RowAt(p1, row, planeStride);
    uint8_t* c = RowAt(p2, row, planeStride);
    const uint8_t* s = RowAt(src, row, srcStride);
    int32_t x = 0;
    if (VectorRowOk(s, a, b, c, width) && !Overlaps(a, w, b, w) && !Overlaps(a, w, c, w) &&
        !Overlaps(b, w, c, w)) {
      for (; x + 16 <= width; x += 16) {
        const uint8x16x3_t in = vld3q_u8(s + 3 * x);
        vst1q_u8(a + x, in.val[0]);
        vst1q_u8(b + x, in.val[1]);
        vst1q_u8(c + x, in.val[2]);
      }
    }
    for (; x < width; ++x) {
      a[x] = s[3 * x];
      b[x] = s[3 * x + 1];
      c[x] = s[3 * x + 2];
    }
  }
}

void BinarizeAndCount(uint32_t* count, uint8_t* plane, int32_t width, int32_t height,
                      int32_t stride) {
  if (!count) return;
  *count = 0;
  if (!plane) return;
  for (int32_t row = 0; row < height; ++row) {
    uint8_t* p = RowAt(plane, row, stride);
    for (int32_t x = 0; x < width; ++x) {
      if (p[x]) {
        p[x] = 255;
        ++*count;
      }
    }
  }
}
