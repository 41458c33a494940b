// guidedfilter_rows_simd.cpp: NEON rows of the guided filters (guidedfilter_internal.h).
// Coefficients: 4 columns per step, 1 / den from FRECPE refined by FRECPS (two steps for the 8-bit
// filters, one for the 16-bit one) and the columns left over divide; the single-thread 8-bit,
// float and colour rows divide (or take the exact reciprocal) in every column. Apply: 8 pixels per step, with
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

// v with NaN lanes set to 0 and clamped to lo .. hi. Converting that with the plain truncating
// conversion gives what FCVTZS and a saturating narrow give, and is cheap where NEON is emulated.
inline float32x4_t SanitizeF(float32x4_t v, float lo, float hi) {
  v = vbslq_f32(vceqq_f32(v, v), v, vdupq_n_f32(0.0f));
  return vminq_f32(vmaxq_f32(v, vdupq_n_f32(lo)), vdupq_n_f32(hi));
}

// Truncation toward zero saturated to int16, NaN 0.
inline int16x4_t SatTrunc16(float32x4_t v) {
  return vmovn_s32(vcvtq_s32_f32(SanitizeF(v, -32768.0f, 32767.0f)));
}

// (c0 * p + c1 * q + 4) >> 3 saturated to int16, four lanes.
inline int16x4_t Blend4(int16x4_t p, int16x4_t q, int16_t c0, int16_t c1) {
  return vqrshrn_n_s32(vmlal_n_s16(vmull_n_s16(p, c0), q, c1), 3);
}

inline int16x8_t Blend8(int16x8_t p, int16x8_t q, int16_t c0, int16_t c1) {
  return vcombine_s16(Blend4(vget_low_s16(p), vget_low_s16(q), c0, c1),
                      Blend4(vget_high_s16(p), vget_high_s16(q), c0, c1));
}

// Four columns per step; the quotient by the estimate refined twice, or by division.
template <bool kDivide>
void CoeffRow8(const uint16_t* mI, const uint32_t* mII, const uint16_t* mP, const uint32_t* mIP,
               int16_t* a, int16_t* b, int32_t w, float e128, int32_t selfGuided) {
  const uint32x4_t round = vdupq_n_u32(64);
  const float32x4_t half = vdupq_n_f32(0.5f);
  int32_t x = 0;
  for (; x + 4 <= w; x += 4) {
    const uint32x4_t i = vmovl_u16(vld1_u16(mI + x));
    const int32x4_t var = vreinterpretq_s32_u32(
        vsubq_u32(vld1q_u32(mII + x), vshrq_n_u32(kazGfMulAddLo(round, i, i), 7)));
    int32x4_t cov = var;
    uint32x4_t p = i;
    if (!selfGuided) {
      p = vmovl_u16(vld1_u16(mP + x));
      cov = vreinterpretq_s32_u32(
          vsubq_u32(vld1q_u32(mIP + x), vshrq_n_u32(kazGfMulAddLo(round, i, p), 7)));
    }
    const float32x4_t den = vaddq_f32(vcvtq_f32_s32(var), vdupq_n_f32(e128));
    const float32x4_t num = vmulq_n_f32(vcvtq_f32_s32(cov), 2048.0f);
    const float32x4_t af = kDivide ? kazGfDivq(num, den) : vmulq_f32(num, Recip(den, 2));
    vst1_s16(a + x, SatTrunc16(vaddq_f32(af, half)));
    const float32x4_t pm = vcvtq_f32_s32(vreinterpretq_s32_u32(vshlq_n_u32(p, 11)));
    const float32x4_t bf = vsubq_f32(pm, vmulq_f32(vcvtq_f32_u32(i), af));
    vst1_s16(b + x, SatTrunc16(vaddq_f32(vmulq_n_f32(bf, 1.0f / 262144.0f), half)));
  }
  for (; x < w; ++x)
    kazgf::Coeff8(mI[x], mII[x], selfGuided ? mI[x] : mP[x], selfGuided ? mII[x] : mIP[x], e128,
                  selfGuided, -1, a + x, b + x);
}

}  // namespace

void kazGuidedCoeffRow(const uint16_t* mI, const uint32_t* mII, const uint16_t* mP,
                       const uint32_t* mIP, int16_t* a, int16_t* b, int32_t w, float e128,
                       int32_t selfGuided) {
  CoeffRow8<false>(mI, mII, mP, mIP, a, b, w, e128, selfGuided);
}

void kazGuidedCoeffRowDivide(const uint16_t* mI, const uint32_t* mII, const uint16_t* mP,
                             const uint32_t* mIP, int16_t* a, int16_t* b, int32_t w, float e128,
                             int32_t selfGuided) {
  CoeffRow8<true>(mI, mII, mP, mIP, a, b, w, e128, selfGuided);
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

// Float filter: four columns per step in the scalar order of operations, the exact reciprocal in
// every column, so no value depends on its column's place.
void kazGuidedFloatCoeffRow(const int32_t* SI, const int32_t* SII, const int32_t* Sp,
                            const int32_t* SIp, float* a, float* b, int32_t w, float c0,
                            float c1) {
  const float32x4_t vc1 = vdupq_n_f32(c1);
  int32_t x = 0;
  for (; x + 4 <= w; x += 4) {
    const float32x4_t fi = vcvtq_f32_s32(vld1q_s32(SI + x)), fp = vcvtq_f32_s32(vld1q_s32(Sp + x));
    const float32x4_t fic = vmulq_n_f32(fi, c0);
    const float32x4_t den =
        vsubq_f32(vaddq_f32(vcvtq_f32_s32(vld1q_s32(SII + x)), vc1), vmulq_f32(fi, fic));
    const float32x4_t num = vsubq_f32(vcvtq_f32_s32(vld1q_s32(SIp + x)), vmulq_f32(fic, fp));
    const float32x4_t av = vmulq_f32(num, kazGfDivq(vdupq_n_f32(1.0f), den));
    vst1q_f32(a + x, av);
    vst1q_f32(b + x, vsubq_f32(fp, vmulq_f32(fi, av)));
  }
  for (; x < w; ++x) kazgf::CoeffF(SI[x], SII[x], Sp[x], SIp[x], c0, c1, a + x, b + x);
}

void kazGuidedFloatApplyRow(const float* a, const float* b, const uint8_t* guide, uint8_t* out,
                            int32_t n) {
  const float32x4_t half = vdupq_n_f32(0.5f);
  // trunc(a I + b + 0.5) of four lanes, saturated to 0 .. 255 (NaN gives 0).
  const auto four = [&](int32_t x, uint16x4_t I) {
    const float32x4_t v = vaddq_f32(
        vaddq_f32(vmulq_f32(vld1q_f32(a + x), vcvtq_f32_u32(vmovl_u16(I))), vld1q_f32(b + x)),
        half);
    return vmovn_u32(vreinterpretq_u32_s32(vcvtq_s32_f32(SanitizeF(v, 0.0f, 255.0f))));
  };
  int32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    const uint16x8_t I = vmovl_u8(vld1_u8(guide + x));
    vst1_u8(out + x, vqmovn_u16(vcombine_u16(four(x, vget_low_u16(I)), four(x + 4, vget_high_u16(I)))));
  }
  for (; x < n; ++x) out[x] = kazgf::ApplyF(a[x], b[x], guide[x]);
}

void kazGuidedBlendRowF32(const float* t0, const float* t1, float g0, float g1, float* out,
                          int32_t n) {
  int32_t x = 0;
  for (; x + 4 <= n; x += 4)
    vst1q_f32(out + x, vaddq_f32(vmulq_n_f32(vld1q_f32(t0 + x), g0), vmulq_n_f32(vld1q_f32(t1 + x), g1)));
  for (; x < n; ++x) out[x] = t0[x] * g0 + t1[x] * g1;
}

// Colour filter: four columns per step in the scalar order of operations.
void kazGuidedColorCoeffRow(const int32_t* const sums[13], int16_t* a0, int16_t* a1, int16_t* a2,
                            int16_t* bq, int32_t w, float c0, float c1, float bScale) {
  const float32x4_t vc1 = vdupq_n_f32(c1);
  int32_t x = 0;
  for (; x + 4 <= w; x += 4) {
    const auto S = [&](int k) { return vcvtq_f32_s32(vld1q_s32(sums[k] + x)); };
    const float32x4_t s0 = S(0), s1 = S(3), s2 = S(6), sp = S(9);
    const auto var = [&](int k, float32x4_t sk) {
      return vsubq_f32(vaddq_f32(S(k), vc1), vmulq_f32(sk, vmulq_n_f32(sk, c0)));
    };
    const auto cov = [&](int k, float32x4_t u, float32x4_t v) {
      return vsubq_f32(S(k), vmulq_f32(vmulq_n_f32(u, c0), v));
    };
    const float32x4_t V00 = var(1, s0), V11 = var(4, s1), V22 = var(7, s2);
    const float32x4_t C01 = cov(2, s0, s1), C12 = cov(5, s1, s2), C20 = cov(8, s2, s0);
    const float32x4_t Cp0 = cov(10, sp, s0), Cp1 = cov(11, sp, s1), Cp2 = cov(12, sp, s2);
    const auto det2 = [](float32x4_t p, float32x4_t q, float32x4_t u, float32x4_t v) {
      return vsubq_f32(vmulq_f32(p, q), vmulq_f32(u, v));
    };
    const float32x4_t K00 = det2(V11, V22, C12, C12), K11 = det2(V00, V22, C20, C20);
    const float32x4_t K22 = det2(V00, V11, C01, C01), K01 = det2(C20, C12, C01, V22);
    const float32x4_t K02 = det2(C01, C12, C20, V11), K12 = det2(C01, C20, V00, C12);
    const float32x4_t D =
        vaddq_f32(vaddq_f32(vmulq_f32(V00, K00), vmulq_f32(C01, K01)), vmulq_f32(C20, K02));
    const float32x4_t r = vmulq_n_f32(kazGfDivq(vdupq_n_f32(1.0f), D), 1024.0f);
    const auto dot = [](float32x4_t p, float32x4_t q, float32x4_t u, float32x4_t v, float32x4_t m,
                        float32x4_t n2) {
      return vaddq_f32(vaddq_f32(vmulq_f32(p, q), vmulq_f32(u, v)), vmulq_f32(m, n2));
    };
    const float32x4_t x0 = vmulq_f32(r, dot(K00, Cp0, K01, Cp1, K02, Cp2));
    const float32x4_t x1 = vmulq_f32(r, dot(K01, Cp0, K11, Cp1, K12, Cp2));
    const float32x4_t x2 = vmulq_f32(r, dot(K02, Cp0, K12, Cp1, K22, Cp2));
    const float32x4_t b = vmulq_n_f32(
        vsubq_f32(vsubq_f32(vsubq_f32(vmulq_n_f32(sp, 1024.0f), vmulq_f32(x0, s0)),
                            vmulq_f32(x1, s1)),
                  vmulq_f32(x2, s2)),
        bScale);
    vst1_s16(a0 + x, SatTrunc16(x0));
    vst1_s16(a1 + x, SatTrunc16(x1));
    vst1_s16(a2 + x, SatTrunc16(x2));
    vst1_s16(bq + x, SatTrunc16(b));
  }
  for (; x < w; ++x) kazgf::CoeffColorAt(sums, x, c0, c1, bScale, a0, a1, a2, bq);
}

void kazGuidedColorApplyRow(const int16_t* a0, const int16_t* a1, const int16_t* a2,
                            const int16_t* b, const uint8_t* i0, const uint8_t* i1,
                            const uint8_t* i2, uint8_t* out, int32_t n) {
  const int32x4_t round = vdupq_n_s32(512);
  int32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    const int16x8_t A0 = vld1q_s16(a0 + x), A1 = vld1q_s16(a1 + x), A2 = vld1q_s16(a2 + x);
    const int16x8_t B = vld1q_s16(b + x);
    const int16x8_t I0 = vreinterpretq_s16_u16(vmovl_u8(vld1_u8(i0 + x)));
    const int16x8_t I1 = vreinterpretq_s16_u16(vmovl_u8(vld1_u8(i1 + x)));
    const int16x8_t I2 = vreinterpretq_s16_u16(vmovl_u8(vld1_u8(i2 + x)));
    int32x4_t lo = vaddq_s32(vmull_n_s16(vget_low_s16(B), 256), round);
    int32x4_t hi = vaddq_s32(vmull_n_s16(vget_high_s16(B), 256), round);
    lo = vmlal_s16(vmlal_s16(vmlal_s16(lo, vget_low_s16(A0), vget_low_s16(I0)), vget_low_s16(A1),
                             vget_low_s16(I1)),
                   vget_low_s16(A2), vget_low_s16(I2));
    hi = vmlal_s16(vmlal_s16(vmlal_s16(hi, vget_high_s16(A0), vget_high_s16(I0)),
                             vget_high_s16(A1), vget_high_s16(I1)),
                   vget_high_s16(A2), vget_high_s16(I2));
    const uint16x8_t v = vcombine_u16(vqmovun_s32(vshrq_n_s32(lo, 10)), vqmovun_s32(vshrq_n_s32(hi, 10)));
    vst1_u8(out + x, vqmovn_u16(v));
  }
  for (; x < n; ++x) out[x] = kazgf::ApplyColor(a0[x], a1[x], a2[x], b[x], i0[x], i1[x], i2[x]);
}
