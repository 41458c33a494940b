// descriptors_simd.cpp: vector forms of the descriptor kernels.
//   kazfoGradientRow: eight pixels per step (central differences and table indices in lanes; the
//     two look-ups per pixel are scalar loads, as NEON has no gather), then the scalar twin for
//     the last x1 - x0 mod 8 pixels.
//   kazfoDotS16: int16 pairs eight at a time into two int32x4 sums (wrapping, as the scalar form).
//   kazfoDotS16Wide: four products per step into int64x2 sums (exact).
#include "base/simd.h"
#include "faceoutline/descriptors.h"

void kazfoGradientRow(const uint8_t* up, const uint8_t* mid, const uint8_t* down, int16_t* mag,
                      int16_t* ori, int32_t x0, int32_t x1) {
  const KazfoGradientTables& t = kazfoGradientTables();
  int32_t x = x0;
  const int16x8_t k360 = vdupq_n_s16(360), zero = vdupq_n_s16(0);
  for (; x + 8 <= x1; x += 8) {
    const int16x8_t dx =
        vreinterpretq_s16_u16(vsubl_u8(vld1_u8(mid + x + 1), vld1_u8(mid + x - 1)));
    const int16x8_t dy = vreinterpretq_s16_u16(vsubl_u8(vld1_u8(down + x), vld1_u8(up + x)));
    const uint16x8_t ady = vreinterpretq_u16_s16(vabsq_s16(dy));
    // |dx| + 256 |dy| fits 16 bits; (dx + 255) + 511 |dy| needs 32.
    uint16_t magIdx[8];
    vst1q_u16(magIdx, vaddq_u16(vreinterpretq_u16_s16(vabsq_s16(dx)), vshlq_n_u16(ady, 8)));
    const int32x4_t base = vdupq_n_s32(255);
    const int32x4_t oriLo = vmlaq_n_s32(vaddq_s32(vmovl_s16(vget_low_s16(dx)), base),
                                        vreinterpretq_s32_u32(vmovl_u16(vget_low_u16(ady))), 511);
    const int32x4_t oriHi = vmlaq_n_s32(vaddq_s32(vmovl_s16(vget_high_s16(dx)), base),
                                        vreinterpretq_s32_u32(vmovl_u16(vget_high_u16(ady))), 511);
    int32_t oriIdx[8];
    vst1q_s32(oriIdx, oriLo);
    vst1q_s32(oriIdx + 4, oriHi);
    int16_t m[8], a[8];
    for (int l = 0; l < 8; ++l) {
      m[l] = int16_t(t.magnitude[magIdx[l]]);
      a[l] = int16_t(t.orientation[oriIdx[l]]);
    }
    const int16x8_t av = vld1q_s16(a);
    // 360 - a where dy < 0 and a != 0.
    const uint16x8_t flip = vandq_u16(vcltq_s16(dy, zero), vmvnq_u16(vceqq_s16(av, zero)));
    vst1q_s16(mag + x, vld1q_s16(m));
    vst1q_s16(ori + x, vbslq_s16(flip, vsubq_s16(k360, av), av));
  }
  ref::kazfoGradientRow(up, mid, down, mag, ori, x, x1);
}

int32_t kazfoDotS16(const int16_t* a, const int16_t* b, int32_t n) {
  int32x4_t acc0 = vdupq_n_s32(0), acc1 = vdupq_n_s32(0);
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const int16x8_t va = vld1q_s16(a + i), vb = vld1q_s16(b + i);
    acc0 = vmlal_s16(acc0, vget_low_s16(va), vget_low_s16(vb));
    acc1 = vmlal_s16(acc1, vget_high_s16(va), vget_high_s16(vb));
  }
  int32_t lanes[4];
  vst1q_s32(lanes, vaddq_s32(acc0, acc1));
  uint32_t sum = uint32_t(lanes[0]) + uint32_t(lanes[1]) + uint32_t(lanes[2]) + uint32_t(lanes[3]);
  sum += uint32_t(ref::kazfoDotS16(a + i, b + i, n - i));
  return int32_t(sum);
}

int64_t kazfoDotS16Wide(const int16_t* a, const int16_t* b, int32_t n) {
  int64x2_t acc = vdupq_n_s64(0);
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) acc = vpadalq_s32(acc, vmull_s16(vld1_s16(a + i), vld1_s16(b + i)));
  int64_t lanes[2];
  vst1q_s64(lanes, acc);
  return lanes[0] + lanes[1] + ref::kazfoDotS16Wide(a + i, b + i, n - i);
}
