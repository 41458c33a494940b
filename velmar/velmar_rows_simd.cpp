// velmar_rows_simd.cpp: NEON row kernels (velmar_rows.h).
//   detailTransferRow: 16 bytes a step; src - blur widened to int16 (vsubl), dst added, narrowed
//     with unsigned saturation (vqmovun), which is the clamp to 0..255.
//   maskedSumRow: 8 bytes a step; lanes whose mask exceeds the threshold keep their grey value
//     (vcgt, vand) and add into uint16 lanes, flushed to 64 bits every 256 steps before they can
//     overflow (256 x 255 < 65536).
//   skinLookupRow: 8 pixels a step; the table indices are computed in two uint32x4 halves
//     ((y >> 4) << 14 | (u >> 1) << 7 | v >> 1), then the 8 bytes are read from the table (a
//     gather, which NEON has not).
#include "velmar/velmar_rows.h"

#include "base/simd.h"

namespace velmar {

void detailTransferRow(const uint8_t* src, const uint8_t* blur, uint8_t* dst, int32_t n) {
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const uint8x16_t s = vld1q_u8(src + i);
    const uint8x16_t b = vld1q_u8(blur + i);
    const uint8x16_t d = vld1q_u8(dst + i);
    const int16x8_t lo = vaddq_s16(vreinterpretq_s16_u16(vsubl_u8(vget_low_u8(s), vget_low_u8(b))),
                                   vreinterpretq_s16_u16(vmovl_u8(vget_low_u8(d))));
    const int16x8_t hi =
        vaddq_s16(vreinterpretq_s16_u16(vsubl_u8(vget_high_u8(s), vget_high_u8(b))),
                  vreinterpretq_s16_u16(vmovl_u8(vget_high_u8(d))));
    vst1q_u8(dst + i, vcombine_u8(vqmovun_s16(lo), vqmovun_s16(hi)));
  }
  ref::detailTransferRow(src + i, blur + i, dst + i, n - i);
}

void maskedSumRow(const uint8_t* grey, const uint8_t* mask, int32_t n, uint8_t threshold,
                  uint64_t* sum, uint64_t* count) {
  const uint8x8_t t = vdup_n_u8(threshold);
  int32_t i = 0;
  while (i + 8 <= n) {
    uint16x8_t s16 = vdupq_n_u16(0), c16 = vdupq_n_u16(0);
    for (int32_t step = 0; step < 256 && i + 8 <= n; ++step, i += 8) {
      const uint8x8_t sel = vcgt_u8(vld1_u8(mask + i), t);
      s16 = vaddw_u8(s16, vand_u8(vld1_u8(grey + i), sel));
      c16 = vaddw_u8(c16, vshr_n_u8(sel, 7));
    }
    const uint64x2_t s64 = vpaddlq_u32(vpaddlq_u16(s16));
    const uint64x2_t c64 = vpaddlq_u32(vpaddlq_u16(c16));
    *sum += vgetq_lane_u64(s64, 0) + vgetq_lane_u64(s64, 1);
    *count += vgetq_lane_u64(c64, 0) + vgetq_lane_u64(c64, 1);
  }
  ref::maskedSumRow(grey + i, mask + i, n - i, threshold, sum, count);
}

void skinLookupRow(const uint8_t* y, const uint8_t* u, const uint8_t* v, const uint8_t* lut,
                   uint8_t* out, int32_t n) {
  int32_t i = 0;
  uint32_t idx[8];
  for (; i + 8 <= n; i += 8) {
    const uint16x8_t yy = vmovl_u8(vshr_n_u8(vld1_u8(y + i), 4));
    const uint16x8_t uu = vmovl_u8(vshr_n_u8(vld1_u8(u + i), 1));
    const uint16x8_t vv = vmovl_u8(vshr_n_u8(vld1_u8(v + i), 1));
    // (u << 7) | v fits 14 bits: combine in 16 bits, then add y << 14 in 32 bits.
    const uint16x8_t uv = vorrq_u16(vshlq_n_u16(uu, 7), vv);
    const uint32x4_t lo = vorrq_u32(vshlq_n_u32(vmovl_u16(vget_low_u16(yy)), 14),
                                    vmovl_u16(vget_low_u16(uv)));
    const uint32x4_t hi = vorrq_u32(vshlq_n_u32(vmovl_u16(vget_high_u16(yy)), 14),
                                    vmovl_u16(vget_high_u16(uv)));
    vst1q_u32(idx, lo);
    vst1q_u32(idx + 4, hi);
    for (int32_t k = 0; k < 8; ++k) out[i + k] = lut[idx[k]];
  }
  ref::skinLookupRow(y + i, u + i, v + i, lut, out + i, n - i);
}

}  // namespace velmar
