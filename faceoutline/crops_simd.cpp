// crops_simd.cpp: the Q14 group kernel, eight destination pixels per step.
// Positions: two int32x4 (x and y, Q14); taps are gathered per lane (NEON has no gather); the
// blend runs on int16x8: pixel * 128 times the Q14 weight with the rounded doubling multiply-high,
// row blends added, the same with the vertical weights, then >> 5. count is a multiple of 8; no
// tail code and no over-read beyond the two taps of each lane.
#include <stddef.h>

#include "base/simd.h"
#include "faceoutline/crops.h"

namespace {

// Left (upper) tap index per lane: reflect at the far edge, then the near one, clamp to 0..n-2.
inline int32x4_t GroupIndex(int32x4_t pos, int32_t n) {
  int32x4_t i = vshrq_n_s32(pos, 14);
  const int32x4_t last = vdupq_n_s32(n - 1);
  i = vbslq_s32(vcgtq_s32(i, last), vsubq_s32(vdupq_n_s32(2 * (n - 1)), i), i);
  i = vbslq_s32(vcltq_s32(i, vdupq_n_s32(0)), vsubq_s32(vdupq_n_s32(-1), i), i);
  i = vmaxq_s32(i, vdupq_n_s32(0));
  return vminq_s32(i, vdupq_n_s32(n - 2));
}

}  // namespace

void kazfoQ14GroupRow(const uint8_t* src, int32_t stride, int32_t w, int32_t h, int32_t x,
                      int32_t y, int32_t sx, int32_t sy, int32_t count, uint8_t* out) {
  const int32_t lanes[4] = {0, 1, 2, 3};
  const int32x4_t lane = vld1q_s32(lanes);
  const int32x4_t stepX = vdupq_n_s32(sx), stepY = vdupq_n_s32(sy);
  int32x4_t xa = vaddq_s32(vdupq_n_s32(x), vmulq_s32(lane, stepX));
  int32x4_t ya = vaddq_s32(vdupq_n_s32(y), vmulq_s32(lane, stepY));
  int32x4_t xb = vaddq_s32(xa, vshlq_n_s32(stepX, 2));
  int32x4_t yb = vaddq_s32(ya, vshlq_n_s32(stepY, 2));
  const int32x4_t step8X = vshlq_n_s32(stepX, 3), step8Y = vshlq_n_s32(stepY, 3);
  const int32x4_t fracMask = vdupq_n_s32(0x3FFF);
  const int16x8_t one = vdupq_n_s16(16384);
  for (int32_t k = 0; k < count; k += 8) {
    int32_t cols[8], rows[8];
    vst1q_s32(cols, GroupIndex(xa, w));
    vst1q_s32(cols + 4, GroupIndex(xb, w));
    vst1q_s32(rows, GroupIndex(ya, h));
    vst1q_s32(rows + 4, GroupIndex(yb, h));
    int16_t t00[8], t01[8], t10[8], t11[8];
    for (int l = 0; l < 8; ++l) {
      const uint8_t* top = src + ptrdiff_t(rows[l]) * stride + cols[l];
      t00[l] = top[0];
      t01[l] = top[1];
      t10[l] = top[stride];
      t11[l] = top[stride + 1];
    }
    const int16x8_t fx = vcombine_s16(vmovn_s32(vandq_s32(xa, fracMask)),
                                      vmovn_s32(vandq_s32(xb, fracMask)));
    const int16x8_t fy = vcombine_s16(vmovn_s32(vandq_s32(ya, fracMask)),
                                      vmovn_s32(vandq_s32(yb, fracMask)));
    const int16x8_t gx = vsubq_s16(one, fx), gy = vsubq_s16(one, fy);
    const int16x8_t h0 = vaddq_s16(kaz_vqrdmulhq_s16(vshlq_n_s16(vld1q_s16(t00), 7), gx),
                                   kaz_vqrdmulhq_s16(vshlq_n_s16(vld1q_s16(t01), 7), fx));
    const int16x8_t h1 = vaddq_s16(kaz_vqrdmulhq_s16(vshlq_n_s16(vld1q_s16(t10), 7), gx),
                                   kaz_vqrdmulhq_s16(vshlq_n_s16(vld1q_s16(t11), 7), fx));
    const int16x8_t v =
        vshrq_n_s16(vaddq_s16(kaz_vqrdmulhq_s16(h0, gy), kaz_vqrdmulhq_s16(h1, fy)), 5);
    vst1_u8(out + k, vqmovun_s16(v));
    xa = vaddq_s32(xa, step8X);
    xb = vaddq_s32(xb, step8X);
    ya = vaddq_s32(ya, step8Y);
    yb = vaddq_s32(yb, step8Y);
  }
}
