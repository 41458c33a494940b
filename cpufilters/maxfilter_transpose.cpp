// maxfilter_transpose.cpp: NEON forms of the 3x3 maximum filter (16 bytes per step, byte tails),
// the 8x8 byte-block plane transpose (byte, 16-bit and 32-bit interleaving steps) and the small
// register-block transposes and running sums.
#include "cpufilters/maxfilter_transpose.h"

#include <stddef.h>

#include <algorithm>

#include "cpufilters/mat.h"

namespace {

inline const uint8_t* RowAt(const uint8_t* p, int32_t y, int32_t stride) {
  return p + static_cast<ptrdiff_t>(y) * stride;
}

// t = max(a, b[, c]) over width bytes.
void VerticalMax(uint8_t* t, const uint8_t* a, const uint8_t* b, const uint8_t* c,
                 int32_t width) {
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    uint8x16_t m = vmaxq_u8(vld1q_u8(a + x), vld1q_u8(b + x));
    if (c) m = vmaxq_u8(m, vld1q_u8(c + x));
    vst1q_u8(t + x, m);
  }
  for (; x < width; ++x) t[x] = std::max(std::max(a[x], b[x]), c ? c[x] : uint8_t{0});
}

// o(x) = max(t(x-1), t(x), t(x+1)) clipped at both ends; 16 outputs per step from three
// overlapping loads, which stay inside t.
void HorizontalMax(uint8_t* o, const uint8_t* t, int32_t width) {
  o[0] = std::max(t[0], t[1]);
  int32_t x = 1;
  for (; x + 17 <= width; x += 16) {
    vst1q_u8(o + x, vmaxq_u8(vmaxq_u8(vld1q_u8(t + x - 1), vld1q_u8(t + x)), vld1q_u8(t + x + 1)));
  }
  for (; x <= width - 2; ++x) o[x] = std::max(std::max(t[x - 1], t[x]), t[x + 1]);
  o[width - 1] = std::max(t[width - 2], t[width - 1]);
}

// The four pairs of one row become 32-bit lanes: (x[0], x[4]), (x[1], x[5]), ...
inline uint32x4_t PairsOf(uint16x8_t x) {
  const uint16x4x2_t z = vzip_u16(vget_low_u16(x), vget_high_u16(x));
  return vreinterpretq_u32_u16(vcombine_u16(z.val[0], z.val[1]));
}

// Columns of a 4x4 block of u32 rows.
inline void Transpose4x4(uint32x4_t& r0, uint32x4_t& r1, uint32x4_t& r2, uint32x4_t& r3) {
  const uint32x4x2_t t01 = vtrnq_u32(r0, r1);
  const uint32x4x2_t t23 = vtrnq_u32(r2, r3);
  r0 = vcombine_u32(vget_low_u32(t01.val[0]), vget_low_u32(t23.val[0]));
  r1 = vcombine_u32(vget_low_u32(t01.val[1]), vget_low_u32(t23.val[1]));
  r2 = vcombine_u32(vget_high_u32(t01.val[0]), vget_high_u32(t23.val[0]));
  r3 = vcombine_u32(vget_high_u32(t01.val[1]), vget_high_u32(t23.val[1]));
}

// Running sums over the lanes: x[i] = x[0] + ... + x[i].
inline uint16x8_t Prefix8(uint16x8_t x) {
  const uint16x8_t z = vdupq_n_u16(0);
  x = vaddq_u16(x, vextq_u16(z, x, 7));
  x = vaddq_u16(x, vextq_u16(z, x, 6));
  return vaddq_u16(x, vextq_u16(z, x, 4));
}
inline uint32x4_t Prefix4(uint32x4_t x) {
  const uint32x4_t z = vdupq_n_u32(0);
  x = vaddq_u32(x, vextq_u32(z, x, 3));
  return vaddq_u32(x, vextq_u32(z, x, 2));
}

// Running sums of the 8 products a[c] x b[c] (each below 2^16) as two u32 halves.
inline void ProductPrefix(uint8x8_t a, uint8x8_t b, uint32x4_t* lo, uint32x4_t* hi) {
  const uint16x8_t p = vmull_u8(a, b);
  *lo = Prefix4(vmovl_u16(vget_low_u16(p)));
  *hi = vaddq_u32(Prefix4(vmovl_u16(vget_high_u16(p))), vdupq_n_u32(vgetq_lane_u32(*lo, 3)));
}

// Adds the carry, stores one table row of 8 and keeps its last value as the new carry.
inline void StoreWithCarry(uint32_t* row, uint32_t* carry, uint32x4_t lo, uint32x4_t hi) {
  const uint32x4_t c = vdupq_n_u32(*carry);
  lo = vaddq_u32(lo, c);
  hi = vaddq_u32(hi, c);
  vst1q_u32(row, lo);
  vst1q_u32(row + 4, hi);
  *carry = vgetq_lane_u32(hi, 3);
}

}  // namespace

int32_t MaxFilter3x3(const uint8_t* src, int32_t width, int32_t height, int32_t srcStride,
                     uint8_t* dst, int32_t dstWidth, int32_t dstHeight, int32_t dstStride) {
  (void)dstWidth;
  if (!src || !dst || width < 2 || height < 2 || dstHeight < height - 1) return -1;
  uint8_t* t = static_cast<uint8_t*>(AlignedMalloc(static_cast<size_t>(width), 64));
  if (!t) return -1;
  auto out = [&](int32_t y) { return dst + static_cast<ptrdiff_t>(y) * dstStride; };
  VerticalMax(t, RowAt(src, 0, srcStride), RowAt(src, 1, srcStride), nullptr, width);
  HorizontalMax(out(0), t, width);
  for (int32_t y = 1; y <= height - 2; ++y) {
    VerticalMax(t, RowAt(src, y - 1, srcStride), RowAt(src, y, srcStride),
                RowAt(src, y + 1, srcStride), width);
    HorizontalMax(out(y), t, width);
  }
  VerticalMax(t, RowAt(src, height - 2, srcStride), RowAt(src, height - 1, srcStride), nullptr,
              width);
  HorizontalMax(out(dstHeight - 1), t, width);
  AlignedFree(t);
  return 0;
}

// Register roles: r0..r7 the block's rows; after the byte step tXY hold rows X and Y with their
// even / odd bytes paired, after the 16-bit step uXY hold four-row columns, the 32-bit step joins
// the two halves into eight-byte columns.
void TransposePlaneU8(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height,
                      int32_t srcStride, int32_t dstStride) {
  if (!dst || !src) return;
  for (int32_t b = 0; 8 * b < height; ++b) {
    for (int32_t k = 0; 8 * k < width; ++k) {
      uint8x8_t r[8];
      for (int32_t i = 0; i < 8; ++i) r[i] = vld1_u8(RowAt(src, 8 * b + i, srcStride) + 8 * k);
      const uint8x8x2_t t01 = vtrn_u8(r[0], r[1]);
      const uint8x8x2_t t23 = vtrn_u8(r[2], r[3]);
      const uint8x8x2_t t45 = vtrn_u8(r[4], r[5]);
      const uint8x8x2_t t67 = vtrn_u8(r[6], r[7]);
      const uint16x4x2_t u02 =
          vtrn_u16(vreinterpret_u16_u8(t01.val[0]), vreinterpret_u16_u8(t23.val[0]));
      const uint16x4x2_t u13 =
          vtrn_u16(vreinterpret_u16_u8(t01.val[1]), vreinterpret_u16_u8(t23.val[1]));
      const uint16x4x2_t u46 =
          vtrn_u16(vreinterpret_u16_u8(t45.val[0]), vreinterpret_u16_u8(t67.val[0]));
      const uint16x4x2_t u57 =
          vtrn_u16(vreinterpret_u16_u8(t45.val[1]), vreinterpret_u16_u8(t67.val[1]));
      const uint32x2x2_t v04 =
          vtrn_u32(vreinterpret_u32_u16(u02.val[0]), vreinterpret_u32_u16(u46.val[0]));
      const uint32x2x2_t v26 =
          vtrn_u32(vreinterpret_u32_u16(u02.val[1]), vreinterpret_u32_u16(u46.val[1]));
      const uint32x2x2_t v15 =
          vtrn_u32(vreinterpret_u32_u16(u13.val[0]), vreinterpret_u32_u16(u57.val[0]));
      const uint32x2x2_t v37 =
          vtrn_u32(vreinterpret_u32_u16(u13.val[1]), vreinterpret_u32_u16(u57.val[1]));
      const uint32x2_t cols[8] = {v04.val[0], v15.val[0], v26.val[0], v37.val[0],
                                  v04.val[1], v15.val[1], v26.val[1], v37.val[1]};
      for (int32_t j = 0; j < 8; ++j) {
        uint8_t* d = dst + static_cast<ptrdiff_t>(8 * k + j) * dstStride + 8 * b;
        vst1_u8(d, vreinterpret_u8_u32(cols[j]));
      }
    }
  }
}

void TransposePlaneU8Twin(uint8_t* dst, const uint8_t* src, int32_t width, int32_t ignored,
                          int32_t height, int32_t srcStride, int32_t dstStride) {
  (void)ignored;
  TransposePlaneU8(dst, src, width, height, srcStride, dstStride);
}

void Transpose4x4PairsU16(uint16_t* a, uint16_t* b, uint16_t* c, uint16_t* d) {
  uint32x4_t ra = PairsOf(vld1q_u16(a)), rb = PairsOf(vld1q_u16(b));
  uint32x4_t rc = PairsOf(vld1q_u16(c)), rd = PairsOf(vld1q_u16(d));
  Transpose4x4(ra, rb, rc, rd);
  vst1q_u16(a, vreinterpretq_u16_u32(ra));
  vst1q_u16(b, vreinterpretq_u16_u32(rb));
  vst1q_u16(c, vreinterpretq_u16_u32(rc));
  vst1q_u16(d, vreinterpretq_u16_u32(rd));
}

void Transpose4x8U8(uint8_t* p, uint8_t* q) {
  const uint8x16_t P = vld1q_u8(p), Q = vld1q_u8(q);
  const uint8x8x2_t z01 = vzip_u8(vget_low_u8(P), vget_high_u8(P));
  const uint8x8x2_t z23 = vzip_u8(vget_low_u8(Q), vget_high_u8(Q));
  const uint16x4x2_t lo = vzip_u16(vreinterpret_u16_u8(z01.val[0]), vreinterpret_u16_u8(z23.val[0]));
  const uint16x4x2_t hi = vzip_u16(vreinterpret_u16_u8(z01.val[1]), vreinterpret_u16_u8(z23.val[1]));
  vst1q_u8(p, vreinterpretq_u8_u16(vcombine_u16(lo.val[0], lo.val[1])));
  vst1q_u8(q, vreinterpretq_u8_u16(vcombine_u16(hi.val[0], hi.val[1])));
}

void RowPrefixSums4x8U16(uint8x8_t r0, uint8x8_t r1, uint8x8_t r2, uint8x8_t r3, uint16_t* out0,
                         uint16_t* out1, uint16_t* out2, uint16_t* out3) {
  const uint16x8x2_t z01 = vzipq_u16(Prefix8(vmovl_u8(r0)), Prefix8(vmovl_u8(r1)));
  const uint16x8x2_t z23 = vzipq_u16(Prefix8(vmovl_u8(r2)), Prefix8(vmovl_u8(r3)));
  const uint32x4x2_t lo =
      vzipq_u32(vreinterpretq_u32_u16(z01.val[0]), vreinterpretq_u32_u16(z23.val[0]));
  const uint32x4x2_t hi =
      vzipq_u32(vreinterpretq_u32_u16(z01.val[1]), vreinterpretq_u32_u16(z23.val[1]));
  vst1q_u16(out0, vreinterpretq_u16_u32(lo.val[0]));
  vst1q_u16(out1, vreinterpretq_u16_u32(lo.val[1]));
  vst1q_u16(out2, vreinterpretq_u16_u32(hi.val[0]));
  vst1q_u16(out3, vreinterpretq_u16_u32(hi.val[1]));
}

void RowPrefixSums4x8U32(uint32_t* table, int32_t stride, uint32_t* carry, uint8x8_t r0,
                         uint8x8_t r1, uint8x8_t r2, uint8x8_t r3) {
  const uint8x8_t rows[4] = {r0, r1, r2, r3};
  for (int32_t r = 0; r < 4; ++r) {
    const uint16x8_t s = Prefix8(vmovl_u8(rows[r]));
    StoreWithCarry(table + static_cast<ptrdiff_t>(r) * stride, carry + r,
                   vmovl_u16(vget_low_u16(s)), vmovl_u16(vget_high_u16(s)));
  }
}

void RowProductPrefix4x8U32(uint32_t* out0, uint32_t* out1, uint32_t* out2, uint32_t* out3,
                            uint32_t* out4, uint32_t* out5, uint32_t* out6, uint32_t* out7,
                            uint8x8_t a0, uint8x8_t a1, uint8x8_t a2, uint8x8_t a3, uint8x8_t b0,
                            uint8x8_t b1, uint8x8_t b2, uint8x8_t b3) {
  uint32x4_t lo[4], hi[4];
  ProductPrefix(a0, b0, &lo[0], &hi[0]);
  ProductPrefix(a1, b1, &lo[1], &hi[1]);
  ProductPrefix(a2, b2, &lo[2], &hi[2]);
  ProductPrefix(a3, b3, &lo[3], &hi[3]);
  Transpose4x4(lo[0], lo[1], lo[2], lo[3]);
  Transpose4x4(hi[0], hi[1], hi[2], hi[3]);
  vst1q_u32(out0, lo[0]);
  vst1q_u32(out1, lo[1]);
  vst1q_u32(out2, lo[2]);
  vst1q_u32(out3, lo[3]);
  vst1q_u32(out4, hi[0]);
  vst1q_u32(out5, hi[1]);
  vst1q_u32(out6, hi[2]);
  vst1q_u32(out7, hi[3]);
}

void Transpose8x4U32(uint32_t* p0, uint32_t* p1, uint32_t* p2, uint32_t* p3, uint32_t* p4,
                     uint32_t* p5, uint32_t* p6, uint32_t* p7) {
  uint32x4_t u0 = vld1q_u32(p0), u1 = vld1q_u32(p1), u2 = vld1q_u32(p2), u3 = vld1q_u32(p3);
  uint32x4_t l0 = vld1q_u32(p4), l1 = vld1q_u32(p5), l2 = vld1q_u32(p6), l3 = vld1q_u32(p7);
  Transpose4x4(u0, u1, u2, u3);
  Transpose4x4(l0, l1, l2, l3);
  vst1q_u32(p0, u0);
  vst1q_u32(p1, l0);
  vst1q_u32(p2, u2);
  vst1q_u32(p3, l2);
  vst1q_u32(p4, u1);
  vst1q_u32(p5, l1);
  vst1q_u32(p6, u3);
  vst1q_u32(p7, l3);
}

void RowProductPrefixSums4x8U32(uint32_t* table, int32_t stride, uint32_t* carry, uint8x8_t a0,
                                uint8x8_t a1, uint8x8_t a2, uint8x8_t a3, uint8x8_t b0,
                                uint8x8_t b1, uint8x8_t b2, uint8x8_t b3) {
  // Table rows 1 and 2 take the pairs 2 and 1.
  const uint8x8_t a[4] = {a0, a2, a1, a3};
  const uint8x8_t b[4] = {b0, b2, b1, b3};
  for (int32_t r = 0; r < 4; ++r) {
    uint32x4_t lo, hi;
    ProductPrefix(a[r], b[r], &lo, &hi);
    StoreWithCarry(table + static_cast<ptrdiff_t>(r) * stride, carry + r, lo, hi);
  }
}
