// guidedfilter_rows_simd.cpp: NEON rows of the guided filters (guidedfilter_internal.h).
// Coefficients: 4 columns per step, 1 / den from FRECPE refined by FRECPS (two steps for the 8-bit
// filter, one for the 16-bit one), the columns left over divide. Apply: 8 pixels per step, with
// (a * I + 1024) >> 11 formed as the doubling high half of (I << 7) * a and a rounding shift by 3
// (equal for every 8-bit I and int16 a), the offset added with saturation before the narrowing to
// 0..255; the 16-bit apply keeps a * I in 64 bits. 4x enlargement: 4 reduced columns give 16
// outputs; the vertical blend takes 8 columns per step.
#include <stdint.h>

#include <algorithm>

#include "base/simd.h"
#include "src/imgproc/guidedfilter_internal.h"

namespace {

// FRECPE then `steps` FRECPS refinements, as kazgf::RecipSteps lane by lane.
inline float32x4_t Recip(float32x4_t d, int steps) {
  float32x4_t r = kaz_vrecpeq_f32(d);
  for (int i = 0; i < steps; ++i) r = vmulq_f32(r, kaz_vrecpsq_f32(d, r));
  return r;
}

inline int16x4_t SatTrunc16(float32x4_t v) { return vqmovn_s32(kaz_vcvtq_s32_f32(v)); }

// (c0 * p + c1 * q + 4) >> 3 saturated to int16, four lanes.
inline int16x4_t Blend4(int16x4_t p, int16x4_t q, int16_t c0, int16_t c1) {
  return vqrshrn_n_s32(vmlal_n_s16(vmull_n_s16(p, c0), q, c1), 3);
}

inline int16x8_t Blend8(int16x8_t p, int16x8_t q, int16_t c0, int16_t c1) {
  return vcombine_s16(Blend4(vget_low_s16(p), vget_low_s16(q), c0, c1),
                      Blend4(vget_high_s16(p), vget_high_s16(q), c0, c1));
}

}  // namespace

void kazGuidedCoeffRow(const uint16_t* mI, const uint32_t* mII, const uint16_t* mP,
                       const uint32_t* mIP, int16_t* a, int16_t* b, int32_t w, float e128,
                       int32_t selfGuided) {
  const uint32x4_t round = vdupq_n_u32(64);
  const float32x4_t half = vdupq_n_f32(0.5f);
  int32_t x = 0;
  for (; x + 4 <= w; x += 4) {
    const uint32x4_t i = vmovl_u16(vld1_u16(mI + x));
    const uint32x4_t ii = vld1q_u32(mII + x);
    const int32x4_t var =
        vreinterpretq_s32_u32(vsubq_u32(ii, vshrq_n_u32(kazGfMulAddLo(round, i, i), 7)));
    int32x4_t cov = var;
    uint32x4_t p = i;
    if (!selfGuided) {
      p = vmovl_u16(vld1_u16(mP + x));
      cov = vreinterpretq_s32_u32(
          vsubq_u32(vld1q_u32(mIP + x), vshrq_n_u32(kazGfMulAddLo(round, i, p), 7)));
    }
    const float32x4_t den = vaddq_f32(vcvtq_f32_s32(var), vdupq_n_f32(e128));
    const float32x4_t num = vmulq_n_f32(vcvtq_f32_s32(cov), 2048.0f);
    const float32x4_t af = vmulq_f32(num, Recip(den, 2));
    vst1_s16(a + x, SatTrunc16(vaddq_f32(af, half)));
    const float32x4_t pm = vcvtq_f32_s32(vreinterpretq_s32_u32(vshlq_n_u32(p, 11)));
    const float32x4_t bf = vsubq_f32(pm, vmulq_f32(vcvtq_f32_u32(i), af));
    vst1_s16(b + x, SatTrunc16(vaddq_f32(vmulq_n_f32(bf, 1.0f / 262144.0f), half)));
  }
  for (; x < w; ++x)
    kazgf::Coeff8(mI[x], mII[x], selfGuided ? mI[x] : mP[x], selfGuided ? mII[x] : mIP[x], e128,
                  selfGuided, -1, a + x, b + x);
}

void kazGuidedApplyRow(const int16_t* a, const int16_t* b, const uint8_t* guide, uint8_t* out,
                       int32_t n) {
  int32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    const int16x8_t i7 = vreinterpretq_s16_u16(vshll_n_u8(vld1_u8(guide + x), 7));
    const int16x8_t t = vrshrq_n_s16(kaz_vqdmulhq_s16(i7, vld1q_s16(a + x)), 3);
    vst1_u8(out + x, vqmovun_s16(vqaddq_s16(vld1q_s16(b + x), t)));
  }
  for (; x < n; ++x) out[x] = kazgf::Apply8(a[x], b[x], guide[x]);
}

void kazGuidedUp4HRow(const int16_t* v, int16_t* out, int32_t w) {
  // Columns -1 and those whose right neighbour would pass w - 1 go one at a time.
  const auto one = [&](int32_t x) {
    static const int32_t kW[4] = {7, 5, 3, 1};
    const int32_t p = v[std::clamp(x, 0, w - 1)], q = v[std::clamp(x + 1, 0, w - 1)];
    for (int32_t j = 0; j < 4; ++j)
      out[4 * x + 2 + j] =
          static_cast<int16_t>(std::clamp((kW[j] * p + (8 - kW[j]) * q + 4) >> 3, -32768, 32767));
  };
  one(-1);
  int32_t x = 0;
  for (; x + 5 <= w; x += 4) {
    const int16x4_t p = vld1_s16(v + x), q = vld1_s16(v + x + 1);
    int16x4x4_t h;
    h.val[0] = Blend4(p, q, 7, 1);
    h.val[1] = Blend4(p, q, 5, 3);
    h.val[2] = Blend4(p, q, 3, 5);
    h.val[3] = Blend4(p, q, 1, 7);
    vst4_s16(out + 4 * x + 2, h);
  }
  for (; x < w; ++x) one(x);
}

void kazGuidedUp4VRows(int16_t* band, int32_t stride, int32_t n) {
  int16_t* r0 = band;
  int16_t* r1 = band + stride;
  int16_t* r2 = band + 2 * int64_t{stride};
  int16_t* r3 = band + 3 * int64_t{stride};
  int32_t c = 0;
  for (; c + 8 <= n; c += 8) {
    const int16x8_t h0 = vld1q_s16(r0 + c), h1 = vld1q_s16(r1 + c), h2 = vld1q_s16(r2 + c);
    vst1q_s16(r0 + c, Blend8(h0, h1, 3, 5));
    vst1q_s16(r1 + c, Blend8(h0, h1, 1, 7));
    vst1q_s16(r2 + c, Blend8(h1, h2, 7, 1));
    vst1q_s16(r3 + c, Blend8(h1, h2, 5, 3));
  }
  if (c < n) ref::kazGuidedUp4VRows(band + c, stride, n - c);
}

void kazGuidedCoeff16Row(const uint32_t* mI, const float* cII, const uint32_t* mP,
                         const float* cIP, int32_t* slope, int32_t* offset, int32_t w,
                         float eps) {
  const float e = eps * 128.0f;
  const float32x4_t ev = vdupq_n_f32(e);
  const uint64x2_t round = vdupq_n_u64(16384);
  // (x * y + 16384) >> 15 of four unsigned lanes in 64 bits, as floats.
  const auto corr = [&](uint32x4_t x, uint32x4_t y) {
    const uint64x2_t lo = vshrq_n_u64(vaddq_u64(vmull_u32(vget_low_u32(x), vget_low_u32(y)), round), 15);
    const uint64x2_t hi = vshrq_n_u64(vaddq_u64(vmull_u32(vget_high_u32(x), vget_high_u32(y)), round), 15);
    return vcombine_f32(vcvt_f32_f64(vcvtq_f64_u64(lo)), vcvt_f32_f64(vcvtq_f64_u64(hi)));
  };
  int32_t x = 0;
  for (; x + 4 <= w; x += 4) {
    const uint32x4_t i = vld1q_u32(mI + x), p = vld1q_u32(mP + x);
    const float32x4_t var = vsubq_f32(vld1q_f32(cII + x), corr(i, i));
    float32x4_t den = vaddq_f32(ev, var);
    den = vbslq_f32(vceqq_f32(den, vdupq_n_f32(0.0f)), ev, den);
    const float32x4_t cov = vsubq_f32(vld1q_f32(cIP + x), corr(i, p));
    const float32x4_t af = vmulq_f32(vmulq_n_f32(cov, 2048.0f), Recip(den, 1));
    const float32x4_t bf =
        vmulq_n_f32(vsubq_f32(vmulq_n_f32(vcvtq_f32_u32(p), 2048.0f),
                              vmulq_f32(vcvtq_f32_u32(i), af)),
                    1.0f / 4194304.0f);
    float av[4], bv[4];
    vst1q_f32(av, af);
    vst1q_f32(bv, bf);
    for (int k = 0; k < 4; ++k) {
      slope[x + k] = kazgf::SatTrunc32(static_cast<double>(av[k]) + 0.5);
      offset[x + k] = kazgf::SatTrunc32(static_cast<double>(bv[k]) + 0.5);
    }
  }
  for (; x < w; ++x)
    kazgf::Coeff16(mI[x], cII[x], mP[x], cIP[x], eps, -1, slope + x, offset + x);
}

void kazGuidedApply16Row(const int32_t* a, const int32_t* b, const uint16_t* guide, uint16_t* out,
                         int32_t n) {
  const int64x2_t round = vdupq_n_s64(1024);
  const int64x2_t bias = vdupq_n_s64(2047);
  // b + trunc((a * I + 1024) / 2048) for two lanes, in 64 bits.
  const auto two = [&](int32x2_t av, int32x2_t iv, int32x2_t bv) {
    const int64x2_t v = vaddq_s64(vmull_s32(av, iv), round);
    const int64x2_t neg = vandq_s64(vshrq_n_s64(v, 63), bias);
    return vqmovn_s64(vaddq_s64(vshrq_n_s64(vaddq_s64(v, neg), 11), vmovl_s32(bv)));
  };
  int32_t x = 0;
  for (; x + 4 <= n; x += 4) {
    const int32x4_t av = vld1q_s32(a + x), bv = vld1q_s32(b + x);
    const int32x4_t iv = vreinterpretq_s32_u32(vmovl_u16(vld1_u16(guide + x)));
    const int32x4_t s = vcombine_s32(two(vget_low_s32(av), vget_low_s32(iv), vget_low_s32(bv)),
                                     two(vget_high_s32(av), vget_high_s32(iv), vget_high_s32(bv)));
    vst1_u16(out + x, vqmovun_s32(s));
  }
  for (; x < n; ++x) out[x] = kazgf::Apply16(a[x], b[x], guide[x]);
}
