// feather_rows.cpp: row kernels of the feather effect in eight- and sixteen-lane groups with
// scalar tails, and their one-byte-at-a-time references.
#include "base/simd.h"
#include "refocus/effects_internal.h"
#include "refocus/feather.h"

namespace feather {
namespace {

using effects::Pull;
using effects::Pull16;
using effects::Pull8;

constexpr float kRescale = 1.554878f;  // 255 / 164, the single-precision constant of the rule

inline uint8_t RescaleVectorForm(uint8_t a) {
  const uint32_t v = static_cast<uint32_t>(static_cast<float>(a) * kRescale);
  return static_cast<uint8_t>(v > 255 ? 255 : v);
}

inline uint8_t RescaleIntegerForm(uint8_t a) {
  const int32_t t = a * 255;
  return static_cast<uint8_t>((t >> 10) > 40 ? 255 : t / 164);
}

inline uint8_t Stretch(uint8_t s) {
  const int32_t t = (s * 255) >> 7;
  return static_cast<uint8_t>(t > 255 ? 255 : t);
}

}  // namespace

void RescaleMaskRow(const uint8_t* a, uint8_t* b, int32_t w) {
  const int32_t vectorEnd = (w - 1) & ~7;
  int32_t x = 0;
  for (; x < vectorEnd; x += 8) {
    const uint16x8_t a16 = vmovl_u8(vld1_u8(a + x));
    const float32x4_t lo = vmulq_n_f32(vcvtq_f32_u32(vmovl_u16(vget_low_u16(a16))), kRescale);
    const float32x4_t hi = vmulq_n_f32(vcvtq_f32_u32(vmovl_u16(vget_high_u16(a16))), kRescale);
    // Products lie in 0 .. 396.5, where the signed truncating conversion is exact everywhere.
    const uint16x8_t r = vcombine_u16(vqmovun_s32(vcvtq_s32_f32(lo)),
                                      vqmovun_s32(vcvtq_s32_f32(hi)));
    vst1_u8(b + x, vqmovn_u16(r));
  }
  for (; x < w; ++x) b[x] = RescaleIntegerForm(a[x]);
}

void StretchMaskRow(uint8_t* s, int32_t w) {
  int32_t x = 0;
  for (; x + 8 <= w; x += 8)
    vst1_u8(s + x, vqmovn_u16(vshrq_n_u16(vmull_u8(vld1_u8(s + x), vdup_n_u8(255)), 7)));
  for (; x < w; ++x) s[x] = Stretch(s[x]);
}

void PullRow(const uint8_t* src, const uint8_t* m, uint8_t* dst, int32_t n, uint8_t level) {
  const uint8x8_t target = vdup_n_u8(level);
  int32_t x = 0;
  for (; x + 16 <= n; x += 16) vst1q_u8(dst + x, Pull16(vld1q_u8(src + x), vld1q_u8(m + x), target));
  for (; x < n; ++x) dst[x] = Pull(src[x], m[x], level);
}

void PullPairsRow(const uint8_t* src, const uint8_t* m, uint8_t* dst, int32_t pairs, bool swap) {
  const uint8x8_t target = vdup_n_u8(128);
  const int32_t n = 2 * pairs;
  int32_t x = 0;
  for (; x + 16 <= n; x += 16) {
    const uint8x16_t even = vld1q_u8(m + x);
    uint8x16_t v = vld1q_u8(src + x);
    if (swap) v = vrev16q_u8(v);
    vst1q_u8(dst + x, Pull16(v, vtrn1q_u8(even, even), target));
  }
  for (; x < n; x += 2) {
    const uint8_t c0 = src[x + (swap ? 1 : 0)], c1 = src[x + (swap ? 0 : 1)];
    dst[x] = Pull(c0, m[x], 128);
    dst[x + 1] = Pull(c1, m[x], 128);
  }
}

void PullPlanarRow(const uint8_t* src, const uint8_t* m, uint8_t* dst, int32_t n) {
  const uint8x8_t target = vdup_n_u8(128);
  int32_t x = 0;
  for (; x + 8 <= n; x += 8) vst1_u8(dst + x, Pull8(vld1_u8(src + x), vld2_u8(m + 2 * x).val[0], target));
  for (; x < n; ++x) dst[x] = Pull(src[x], m[2 * x], 128);
}

namespace ref {

void RescaleMaskRow(const uint8_t* a, uint8_t* b, int32_t w) {
  const int32_t vectorEnd = (w - 1) & ~7;
  for (int32_t x = 0; x < w; ++x)
    b[x] = x < vectorEnd ? RescaleVectorForm(a[x]) : RescaleIntegerForm(a[x]);
}

void StretchMaskRow(uint8_t* s, int32_t w) {
  for (int32_t x = 0; x < w; ++x) s[x] = Stretch(s[x]);
}

void PullRow(const uint8_t* src, const uint8_t* m, uint8_t* dst, int32_t n, uint8_t level) {
  for (int32_t x = 0; x < n; ++x) dst[x] = Pull(src[x], m[x], level);
}

void PullPairsRow(const uint8_t* src, const uint8_t* m, uint8_t* dst, int32_t pairs, bool swap) {
  for (int32_t x = 0; x < pairs; ++x) {
    const uint8_t first = src[2 * x], second = src[2 * x + 1];
    dst[2 * x] = Pull(swap ? second : first, m[2 * x], 128);
    dst[2 * x + 1] = Pull(swap ? first : second, m[2 * x], 128);
  }
}

void PullPlanarRow(const uint8_t* src, const uint8_t* m, uint8_t* dst, int32_t n) {
  for (int32_t x = 0; x < n; ++x) dst[x] = Pull(src[x], m[2 * x], 128);
}

}  // namespace ref
}  // namespace feather
