// qopt_requant.h: the integer requantisation arithmetic of the 8-bit kernels: the Q31 multiplier
// and shift of a layer, the high multiply and the two rounding shifts of an accumulator, the
// affine (A, B, k) form and the fused-activation step, the multiplier-bit coefficients of the
// element-wise kernels, and the NEON forms of the per-element steps.
// The scalar functions are the definition; every vector form names the scalar one it equals,
// lane for lane, for every input (the tests check this on the INT32 corners).
#ifndef KAZ_IMPL_QOPT_QOPT_REQUANT_H
#define KAZ_IMPL_QOPT_QOPT_REQUANT_H

#include <stdint.h>

#include "base/simd.h"
#include "znrt/znrt_helpers.h"  // gemm_quantize_multiplier_smaller_than_one

class _vtensor_;

// ---- Scalar forms ----------------------------------------------------------------------------

inline int32_t qopt_clamp_u8(int64_t v) {
  return v < 0 ? 0 : (v > 255 ? 255 : static_cast<int32_t>(v));
}

// 32-bit two's-complement multiply-add B + A * q (wraps, as the vector multiply-accumulate does).
inline int32_t qopt_wrap_madd(int32_t b, int32_t a, int32_t q) {
  return static_cast<int32_t>(static_cast<uint32_t>(b) +
                              static_cast<uint32_t>(a) * static_cast<uint32_t>(q));
}

// h = (acc * q + 2^30) >> 31, the 64-bit product floored: the saturating rounding doubling high
// multiply (SQRDMULH). Only acc = q = INT32_MIN saturates, and q never is INT32_MIN for a valid M.
inline int32_t qopt_high_mul(int32_t acc, int32_t q) {
  if (acc == INT32_MIN && q == INT32_MIN) return INT32_MAX;
  return static_cast<int32_t>((static_cast<int64_t>(acc) * q + (int64_t{1} << 30)) >> 31);
}

// Right shift by s (0..31) rounding half away from zero: mask / threshold form.
inline int32_t qopt_rshift_away(int32_t h, int32_t s) {
  const int32_t m = static_cast<int32_t>((int64_t{1} << s) - 1);
  const int32_t rem = h & m;
  const int32_t thr = (m >> 1) + (h < 0 ? 1 : 0);
  return (h >> s) + (rem > thr ? 1 : 0);
}

// Right shift by s (0..31) rounding half up: (h + 2^(s-1)) >> s without intermediate overflow.
inline int32_t qopt_rshift_up(int32_t h, int32_t s) {
  if (s == 0) return h;
  return static_cast<int32_t>((static_cast<int64_t>(h) + (int64_t{1} << (s - 1))) >> s);
}

// Accumulator (bias included) to an output byte: high multiply, rounding shift, + z, clamp.
// The zero-point addition cannot wrap (it is clamped as a 64-bit sum; the vectors saturate).
inline int32_t qopt_requantize_away(int32_t acc, int32_t q, int32_t s, int32_t z) {
  return qopt_clamp_u8(static_cast<int64_t>(qopt_rshift_away(qopt_high_mul(acc, q), s)) + z);
}
inline int32_t qopt_requantize_up(int32_t acc, int32_t q, int32_t s, int32_t z) {
  return qopt_clamp_u8(static_cast<int64_t>(qopt_rshift_up(qopt_high_mul(acc, q), s)) + z);
}

// The result shift of a divisor D: the smallest n >= 1 with 2^n >= D, minus one (so that
// 2^shift < D <= 2^(shift + 1)); 0 when D <= 1.
inline int32_t qopt_shift_below(int32_t D) {
  if (D <= 1) return 0;
  int32_t n = 1;
  while ((int64_t{1} << n) < D) ++n;
  return n - 1;
}

// Round to nearest, halves away from zero, saturated to int32 (NaN gives 0): every "round to
// the nearest int32" of the coefficient derivations.
int32_t qopt_round_sat(double v);

// Affine requantisation triple: out = clamp((B + A * q) >> k, 0, 255), 0 <= k <= 21.
struct qopt_affine {
  int32_t A = 0, B = 0, k = 0;
};

// Steps 3-8 of the affine derivation from the input factor a = s_i * alpha and the offset G,
// both single precision as each use sums them; s_o the output scale.
qopt_affine qopt_affine_derive(float a, float G, float s_o);
// The ReLU and fused-activation use (alpha 1, no mean): G = s_o * z_o + (0.5 * s_o - s_i * z_i).
qopt_affine qopt_affine_relu(float s_i, int32_t z_i, float s_o, int32_t z_o);
// The data-layer use: G = ((0.5 * s_o + s_o * z_o) - mu * alpha) - (s_i * z_i) * alpha.
qopt_affine qopt_affine_data(float s_i, int32_t z_i, float s_o, int32_t z_o, float alpha, float mu);
// The uses whose offset is G = (0.5 * s_o - s_i * z_i) + s_o * z_o with a = s_i (max pooling,
// concat).
qopt_affine qopt_affine_plain(float s_i, int32_t z_i, float s_o, int32_t z_o);

inline int32_t qopt_affine_apply(const qopt_affine& f, int32_t q) {
  return qopt_clamp_u8(qopt_wrap_madd(f.B, f.A, q) >> f.k);
}

// The fused activation a convolution applies when its output carries a recorded ReLU: the
// fields copied from the output tensor and the affine map derived from them once.
struct qopt_act {
  int32_t enabled = 0;
  int32_t in_zp = 0;   // zero point of the convolution's result (the ReLU's input)
  int32_t out_zp = 0;  // the ReLU's output zero point
  float in_scale = 0.0f, out_scale = 0.0f;
  qopt_affine map;  // used only when in_zp != out_zp
};
// Copies the fusion fields of out and derives the map (nothing when the fusion is not enabled).
qopt_act qopt_act_of(const _vtensor_* out);

// Fused-activation step on a byte x already clamped to 0..255: max(x, zA); when zA != zB the
// affine map; clamp. Equal zero points skip the map whatever the scales, as the separate ReLU
// does, so a fused layer gives the bytes of an unfused one.
// zA takes part as its low byte, as the byte-wise maximum of the vector form does.
inline int32_t qopt_act_apply(const qopt_act& act, int32_t x) {
  const int32_t za = static_cast<uint8_t>(act.in_zp);  // the zero point as a byte
  if (x < za) x = za;
  if (act.in_zp != act.out_zp) return qopt_affine_apply(act.map, x);
  return qopt_clamp_u8(x);
}
// The convolution's last step: the activation when the output carries it, else x unchanged.
inline int32_t qopt_act_finish(const qopt_act& act, int32_t x) {
  return act.enabled ? qopt_act_apply(act, x) : x;
}

// Multiplier-bit coefficients of the element-wise kernels (single precision): pre-shift P from a
// bound V (halving from 30, never below 0), D = round(so * 2^P), Q with 2^Q < D <= 2^(Q+1)
// (0 when D <= 1, no cap), r = 2^Q / D. count_from_31 gives the same P but reports through
// count_underflow that the count from 31 fell below 1 (the kernels that count so log it).
struct qopt_mbit {
  int32_t P = 0, D = 0, Q = 0;
  float r = 1.0f;
  bool count_underflow = false;
  int32_t count = 0;  // the count from 31 after every halving (what the kernels log)
};
qopt_mbit qopt_mbit_derive(float V, float so, bool count_from_31);
// Integer coefficient round(c * 2^P * r), single precision, saturated.
int32_t qopt_mbit_coef(float c, const qopt_mbit& m);

// ---- Vector forms (4 lanes of int32, 16 of uint8) ---------------------------------------------

// Lane-wise qopt_wrap_madd(a, b, c) and a - b * c, wrapping as MLA / MLS do.
inline int32x4_t qopt_vmla_wrap(int32x4_t a, int32x4_t b, int32x4_t c) {
  return kaz_vmlaq_s32(a, b, c);
}
inline int32x4_t qopt_vmls_wrap(int32x4_t a, int32x4_t b, int32x4_t c) {
  return kaz_vmlsq_s32(a, b, c);
}

// Lane-wise qopt_high_mul(acc, q).
inline int32x4_t qopt_high_mul_v(int32x4_t acc, int32_t q) { return kaz_vqrdmulhq_n_s32(acc, q); }

// Lane-wise qopt_rshift_away(h, s): a saturating -1 on negative lanes (only INT32_MIN saturates,
// and there both forms give -2^(31-s)), then the rounding shift.
// Off Arm the mask / threshold form itself, which needs no saturating add there.
inline int32x4_t qopt_rshift_away_v(int32x4_t h, int32_t s) {
#if KAZ_HAVE_NEON
  if (s > 0) h = vqaddq_s32(h, vshrq_n_s32(h, 31));
  return kaz_vrshlq_s32(h, vdupq_n_s32(-s));
#else
  const int32_t m = static_cast<int32_t>((int64_t{1} << s) - 1);
  const int32x4_t rem = vandq_s32(h, vdupq_n_s32(m));
  const int32x4_t thr = vsubq_s32(vdupq_n_s32(m >> 1), vshrq_n_s32(h, 31));
  return vsubq_s32(kaz_vshlq_dup_s32(h, -s), vreinterpretq_s32_u32(vcgtq_s32(rem, thr)));
#endif
}

// Lane-wise qopt_rshift_up(h, s).
inline int32x4_t qopt_rshift_up_v(int32x4_t h, int32_t s) { return kaz_vrshlq_dup_s32(h, -s); }

// Lane-wise qopt_clamp_u8(a + z) for four quads, narrowed into 16 bytes (saturating add, then
// signed saturation to 16 bits and unsigned saturation to 8 bits: the same clamp).
// Off Arm, where a saturating 32-bit add takes several instructions, z goes in after the
// narrowing to 16 bits with a saturating 16-bit add when -32512 <= z <= 32767: a lane beyond the
// int16 range then stays beyond 0..255 after the add, so the clamp gives the same byte.
inline bool qopt_add_after_narrow(int32_t z) {
#if KAZ_HAVE_NEON
  (void)z;
  return false;
#else
  return z >= -32512 && z <= 32767;
#endif
}
inline uint8x16_t qopt_add_narrow_v(int32x4_t a0, int32x4_t a1, int32x4_t a2, int32x4_t a3,
                                    int32_t z) {
  if (qopt_add_after_narrow(z)) {
    const int16x8_t vz = vdupq_n_s16(static_cast<int16_t>(z));
    return kaz_vqmovun_pair_s16(vqaddq_s16(kaz_vqmovn_pair_s32(a0, a1), vz),
                                vqaddq_s16(kaz_vqmovn_pair_s32(a2, a3), vz));
  }
  if (z != 0) {
    const int32x4_t vz = vdupq_n_s32(z);
    a0 = vqaddq_s32(a0, vz), a1 = vqaddq_s32(a1, vz);
    a2 = vqaddq_s32(a2, vz), a3 = vqaddq_s32(a3, vz);
  }
  return kaz_vqmovun_pair_s16(kaz_vqmovn_pair_s32(a0, a1), kaz_vqmovn_pair_s32(a2, a3));
}
// The same for two quads into 8 bytes.
inline uint8x8_t qopt_add_narrow8_v(int32x4_t a0, int32x4_t a1, int32_t z) {
  if (qopt_add_after_narrow(z))
    return kaz_vqmovun_s16(
        vqaddq_s16(kaz_vqmovn_pair_s32(a0, a1), vdupq_n_s16(static_cast<int16_t>(z))));
  if (z != 0) {
    const int32x4_t vz = vdupq_n_s32(z);
    a0 = vqaddq_s32(a0, vz), a1 = vqaddq_s32(a1, vz);
  }
  return kaz_vqmovun_s16(kaz_vqmovn_pair_s32(a0, a1));
}

// Lane-wise qopt_wrap_madd(B, A, q) >> k (arithmetic, not rounding) on four quads, then
// qopt_clamp_u8: qopt_affine_apply on 16 bytes.
inline int32x4_t qopt_affine_quad_v(int32x4_t q, const qopt_affine& f) {
  return kaz_vshlq_dup_s32(qopt_vmla_wrap(vdupq_n_s32(f.B), q, vdupq_n_s32(f.A)), -f.k);
}
inline uint8x16_t qopt_affine_apply_v(uint8x16_t q, const qopt_affine& f) {
  const uint16x8_t lo = vmovl_u8(vget_low_u8(q)), hi = vmovl_u8(vget_high_u8(q));
  const int32x4_t r0 = qopt_affine_quad_v(vreinterpretq_s32_u32(vmovl_u16(vget_low_u16(lo))), f);
  const int32x4_t r1 = qopt_affine_quad_v(vreinterpretq_s32_u32(vmovl_u16(vget_high_u16(lo))), f);
  const int32x4_t r2 = qopt_affine_quad_v(vreinterpretq_s32_u32(vmovl_u16(vget_low_u16(hi))), f);
  const int32x4_t r3 = qopt_affine_quad_v(vreinterpretq_s32_u32(vmovl_u16(vget_high_u16(hi))), f);
  return qopt_add_narrow_v(r0, r1, r2, r3, 0);
}

// qopt_act_apply on 16 bytes.
inline uint8x16_t qopt_act_apply_v(uint8x16_t x, const qopt_act& act) {
  x = vmaxq_u8(x, vdupq_n_u8(static_cast<uint8_t>(act.in_zp)));
  if (act.in_zp != act.out_zp) return qopt_affine_apply_v(x, act.map);
  return x;
}

#endif
