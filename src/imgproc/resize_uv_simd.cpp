// resize_uv_simd.cpp: NEON forms of the chroma row resize passes. Horizontal: 8 destination pairs
// per step, the source pairs gathered into a 16-byte block and split into channels with vld2.
// Vertical: 16 bytes per step, then 8, then the scalar tail. Both give the scalar values exactly.
#include <string.h>

#include "base/simd.h"
#include "src/imgproc/kaz_resize_uv.h"

void kazBilinearRowUV(const uint8_t* src, uint16_t* out, int32_t dstW, const uint16_t* x0,
                      const uint16_t* x1, const uint16_t* w, int32_t shift) {
  const uint16x8_t unit = vdupq_n_u16(static_cast<uint16_t>(1u << shift));
  int32_t i = 0;
  for (; i + 8 <= dstW; i += 8) {
    uint8_t left[16], right[16];
    for (int k = 0; k < 8; ++k) {
      memcpy(left + 2 * k, src + x0[i + k], 2);
      memcpy(right + 2 * k, src + x1[i + k], 2);
    }
    const uint8x8x2_t l = vld2_u8(left);  // val[0] first channel, val[1] second
    const uint8x8x2_t r = vld2_u8(right);
    const uint16x8_t wr = vld1q_u16(w + i);
    const uint16x8_t wl = vsubq_u16(unit, wr);
    // At most 255 * 256: the sum of the two products fits 16 bits.
    uint16x8x2_t o;
    o.val[0] = vmlaq_u16(vmulq_u16(vmovl_u8(l.val[0]), wl), vmovl_u8(r.val[0]), wr);
    o.val[1] = vmlaq_u16(vmulq_u16(vmovl_u8(l.val[1]), wl), vmovl_u8(r.val[1]), wr);
    vst2q_u16(out + 2 * i, o);
  }
  ref::kazBilinearRowUV(src, out + 2 * i, dstW - i, x0 + i, x1 + i, w + i, shift);
}

namespace {

inline uint8x8_t Combine8(const uint16_t* a, const uint16_t* b, uint16x4_t wa, uint16x4_t wb) {
  const uint16x8_t va = vld1q_u16(a);
  const uint16x8_t vb = vld1q_u16(b);
  const uint32x4_t half = vdupq_n_u32(32768);
  uint32x4_t lo = vmlal_u16(vmull_u16(vget_low_u16(va), wa), vget_low_u16(vb), wb);
  uint32x4_t hi = vmlal_u16(vmull_u16(vget_high_u16(va), wa), vget_high_u16(vb), wb);
  lo = vaddq_u32(lo, half);
  hi = vaddq_u32(hi, half);
  return vmovn_u16(vcombine_u16(vshrn_n_u32(lo, 16), vshrn_n_u32(hi, 16)));
}

}  // namespace

void kazBilinearCombineRows(const uint16_t* a, const uint16_t* b, uint8_t* out, int32_t n,
                            int32_t wy) {
  const uint16x4_t wb = vdup_n_u16(static_cast<uint16_t>(wy));
  const uint16x4_t wa = vdup_n_u16(static_cast<uint16_t>(256 - wy));
  int32_t k = 0;
  for (; k + 16 <= n; k += 16) {
    vst1q_u8(out + k,
             vcombine_u8(Combine8(a + k, b + k, wa, wb), Combine8(a + k + 8, b + k + 8, wa, wb)));
  }
  if (k + 8 <= n) {
    vst1_u8(out + k, Combine8(a + k, b + k, wa, wb));
    k += 8;
  }
  ref::kazBilinearCombineRows(a + k, b + k, out + k, n - k, wy);
}
